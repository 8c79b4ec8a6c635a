#pragma once
// The N file: per data line one study size, its number of controls and of cases.

#include <cstdint>
#include <span>

#include "input_file.h"

// Checks that every data line has exactly two columns, each at least 1, adding up to at most
// 2147483647; returns NP, the number of data lines.
int32_t check_n_file(InputFile& file);

void read_study_sizes(InputFile& file, std::span<int32_t> controls, std::span<int32_t> cases);
