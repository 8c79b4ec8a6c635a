#pragma once
// The result of a run: power in percent with its binomial standard error, one row per study size
// and one column per RR set.

#include <cstdint>
#include <span>
#include <string>

// The table's text, byte for byte.
std::string format_power_table(std::span<const int32_t> hit_counters, std::span<const int32_t> controls,
                               std::span<const int32_t> cases, int32_t rr_sets, int32_t samplings);

// Writes the table to standard output; fails when it cannot be written.
void print_power_table(std::span<const int32_t> hit_counters, std::span<const int32_t> controls,
                       std::span<const int32_t> cases, int32_t rr_sets, int32_t samplings);
