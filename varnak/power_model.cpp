/*
 * Scores one sample into the hit counters. From the causal '1' count it takes the frequency p, and
 * for each RR set it derives the standardised case-control difference d. For each study size it
 * scales d into a non-centrality value, and it counts a hit when any window tag's statistic
 * reaches the critical value.
 */
#include "power_model.h"

#include <cmath>

std::vector<int32_t> zero_hit_counters(int32_t rr_sets, int32_t study_sizes) {
  return std::vector<int32_t>(static_cast<size_t>(rr_sets) * static_cast<size_t>(study_sizes), 0);
}

double standardised_difference(double p, double relative_risk, double prevalence, double one_minus_prevalence) {
  // Frequency among cases under a multiplicative risk: p = 0.2 and RR = 2 give 0.4 / 1.2 ≈ 0.333.
  const double p1 = (p * relative_risk) / (((relative_risk - 1.0) * p) + 1.0);  // '1' among cases
  const double p0 = (p - (prevalence * p1)) / one_minus_prevalence;           // '1' among controls
  const double pm = (p1 + p0) * 0.5;
  // A pooled frequency of 0 or 1 makes the divisor zero, and NaN fails this test too; d = 0 then
  // leaves only the noise.
  if (!(0.0 < pm && pm < 1.0)) return 0.0;
  return (p1 - p0) / std::sqrt((pm + pm) * (1.0 - pm));
}

bool any_tag_reaches(double ncp, double critical_value, std::span<const double> causal_tag_r,
                     std::span<const double> tag_noise) {
  // No early exit: the loop stays branch-free and vectorises; a NaN never compares as reaching.
  bool reached = false;
  for (size_t t = 0; t < causal_tag_r.size(); ++t) {
    const double x = (causal_tag_r[t] * ncp) + tag_noise[t];
    reached |= critical_value <= std::fabs(x);
  }
  return reached;
}

void score_sample(const PowerModel& model, int32_t causal_count, std::span<const double> relative_risk,
                  std::span<const double> causal_tag_r, std::span<const double> tag_noise,
                  std::span<int32_t> hit_counters) {
  const double p = static_cast<double>(causal_count) / static_cast<double>(model.haplotypes);
  const double one_minus_prevalence = 1.0 - model.prevalence;
  const size_t study_sizes = model.controls.size();
  for (size_t m = 0; m < relative_risk.size(); ++m) {
    const double d = standardised_difference(p, relative_risk[m], model.prevalence, one_minus_prevalence);
    for (size_t k = 0; k < study_sizes; ++k) {
      const int32_t controls = model.controls[k];
      const int32_t cases = model.cases[k];
      const int32_t total = cases + controls;
      // sqrt(4 * cases * controls / total) times d: 1000 cases and 1000 controls give sqrt(2000) ≈
      // 44.7 times d.
      const double ncp = std::sqrt(((static_cast<double>(cases) * 4.0) * static_cast<double>(controls)) /
                                   static_cast<double>(total)) * d;
      if (any_tag_reaches(ncp, model.critical_value, causal_tag_r, tag_noise)) {
        ++hit_counters[m * study_sizes + k];
      }
    }
  }
}
