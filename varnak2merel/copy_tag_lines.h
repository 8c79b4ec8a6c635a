#pragma once
// The copy pass: the reference lines of the tag SNPs, in tag order, byte for byte.

#include <cstdint>
#include <span>

#include "forward_reader.h"
#include "output_file.h"

// Writes the reference data line of every tag in `tag_index` (0-based, strictly increasing) to
// `output`, as read: leading blanks, tabs, a carriage return and the newline included.
void copy_tag_lines(ForwardReader& reference, std::span<const int32_t> tag_index, OutputFile& output);
