#pragma once
// The reference file (one line of haplotype alleles per SNP) and the tag file (one SNP index per
// tag), as both programs read and check them.

#include <cstdint>
#include <span>
#include <vector>

#include "input_file.h"

struct ReferenceShape {
  int32_t haplotypes = 0;  // K: tokens on every data line
  int64_t snps = 0;        // data lines, the largest valid SNP index
};

// Checks that every data line holds only 0/1 alleles, the same number on each, and that there
// is at least one data line. When `line_offsets` is given, it receives the byte offset of every
// data line, so that later readers can jump to the lines they need: the start of its line, or
// of its own piece when an earlier piece of that line holds a data line too. When
// `shared_line_snps` is given, it receives, in order, the 0-based SNP index of every data line
// that shares its line with another (a line longer than one read holds several).
ReferenceShape check_reference_file(InputFile& file, std::vector<uint64_t>* line_offsets = nullptr,
                                    std::vector<int64_t>* shared_line_snps = nullptr);

// The number of data lines of the tag file (NT), at least 1.
int32_t count_tags(InputFile& file);

// Fills tag_index with each tag's 0-based SNP index, checking that the indices increase and lie
// within the reference file's SNPs.
void read_tag_indices(InputFile& file, int64_t snps, std::span<int32_t> tag_index);

enum class IndexOrder { kIncreasing, kNonDecreasing };

// Fills `indices` with the 0-based SNP index of each data line's first token, failing with
// `message` when an index lies outside 1..snps or breaks the order.
void read_snp_indices(InputFile& file, int64_t snps, IndexOrder order, const char* message,
                      std::span<int32_t> indices);
