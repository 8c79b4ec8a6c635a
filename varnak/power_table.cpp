/*
 * Formats the hit counters as power percentages and writes them to standard output.
 * format_power_table builds the whole text first, a header with one label per RR set and then one
 * row per study size. print_power_table then hands that text to write_all in one piece and fails
 * if the write fails.
 */
#include "power_table.h"

#include <cmath>
#include <cstdio>
#include <unistd.h>

#include "failure.h"
#include "file_helpers.h"

namespace {
template <typename... Args>
void append_format(std::string& text, const char* format, Args... args) {
  char field[64];
  const int length = std::snprintf(field, sizeof field, format, args...);
  text.append(field, static_cast<size_t>(length));
}
}  // namespace

std::string format_power_table(std::span<const int32_t> hit_counters, std::span<const int32_t> controls,
                               std::span<const int32_t> cases, int32_t rr_sets, int32_t samplings) {
  std::string text = "#################### Power in percentage (stdev) ######################\n";
  append_format(text, "%-10s%-10s ", "#controls", "#cases");
  text += "     ";
  for (int32_t m = 1; m <= rr_sets; ++m) {
    char label[32];
    std::snprintf(label, sizeof label, "RR_set #%d", m);
    append_format(text, "%-22s", label);
  }
  text += '\n';
  const double runs = static_cast<double>(samplings);
  const size_t study_sizes = controls.size();
  for (size_t k = 0; k < study_sizes; ++k) {
    append_format(text, "%-10d%-10d", controls[k], cases[k]);
    for (int32_t m = 0; m < rr_sets; ++m) {
      // The counter of RR set m and study size k sits at m * NP + k, as zero_hit_counters lays
      // them out.
      const double x = static_cast<double>(hit_counters[static_cast<size_t>(m) * study_sizes + k]) / runs;
      // Binomial standard error in percent: 300 hits of 1000 samplings give x = 0.3 and sqrt(0.21
      // / 1000) * 100 ≈ 1.449.
      const double se = std::sqrt(((1.0 - x) * x) / runs) * 100.0;
      char error_text[32];
      std::snprintf(error_text, sizeof error_text, "(%.5lf)", se);
      append_format(text, "%11.5lf %-10s", x * 100.0, error_text);
    }
    text += '\n';
  }
  return text;
}

void print_power_table(std::span<const int32_t> hit_counters, std::span<const int32_t> controls,
                       std::span<const int32_t> cases, int32_t rr_sets, int32_t samplings) {
  const std::string text = format_power_table(hit_counters, controls, cases, rr_sets, samplings);
  if (!write_all(STDOUT_FILENO, text.data(), text.size())) {
    fail("Cannot write the power table\n");
  }
}
