#pragma once
// The copy pass: the reference lines of the tag SNPs, in tag order, byte for byte.

#include <cstdint>
#include <span>

#include "forward_reader.h"
#include "output_file.h"

// A line longer than one read holds several data lines; none of them can be written as a line of
// its own, so such a tag fails the run before the output is touched. `shared_line_snps` is sorted.
void refuse_shared_tag_lines(std::span<const int32_t> tag_index, std::span<const int64_t> shared_line_snps);

// Writes the reference line of every tag in `tag_index` (0-based, strictly increasing) to
// `output`, whole and as read: leading blanks, tabs, a carriage return and the newline included.
// `reference` must hold the data lines' offsets. Each line must still be one data line of
// `haplotypes` alleles, as the check found it; otherwise the file changed since.
void copy_tag_lines(ForwardReader& reference, std::span<const int32_t> tag_index, int32_t haplotypes,
                    OutputFile& output);
