#pragma once
// The power model and the detection rule: for every RR set and study size, whether some tag of
// the window reaches the critical value in this sample.

#include <cstdint>
#include <span>
#include <vector>

struct PowerModel {
  double prevalence;
  double critical_value;
  int32_t haplotypes;  // K
  std::span<const int32_t> controls;
  std::span<const int32_t> cases;
};

// One counter per RR set and study size, row m (RR set) at m * NP; all zero.
std::vector<int32_t> zero_hit_counters(int32_t rr_sets, int32_t study_sizes);

// Scores one sample: the causal '1' count, the sample's relative risks, and each window position's
// causal correlation and noise. Adds 1 to a counter when at least one position reaches.
void score_sample(const PowerModel& model, int32_t causal_count, std::span<const double> relative_risk,
                  std::span<const double> causal_tag_r, std::span<const double> tag_noise,
                  std::span<int32_t> hit_counters);

// The non-centrality factor d of the allele-frequency difference between cases and controls.
double standardised_difference(double p, double relative_risk, double prevalence, double one_minus_prevalence);

// Whether some position t reaches: critical_value <= |causal_tag_r[t] * ncp + tag_noise[t]|.
bool any_tag_reaches(double ncp, double critical_value, std::span<const double> causal_tag_r,
                     std::span<const double> tag_noise);
