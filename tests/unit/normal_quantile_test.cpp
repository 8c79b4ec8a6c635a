#include "normal_quantile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The two-sided critical value at a per-marker threshold, formed as the run forms it.
double critical_value(double threshold) { return 0.0 - inverse_normal_cdf(threshold * 0.5); }

TEST(InverseNormalCdf, CriticalValuesOfCommonThresholds) {
  struct Case {
    double threshold;
    double critical;
  };
  constexpr Case kCases[] = {{0.05, 1.959964}, {0.01, 2.575829}, {0.001, 3.290527}};
  for (const Case& c : kCases) {
    EXPECT_NEAR(critical_value(c.threshold), c.critical, 5e-7) << "threshold " << c.threshold;
  }
}

// Within an ulp or two of the quantile at the double nearest each probability, as a 50-digit
// evaluation gives it; the tail case guards against a cut-off or a float-precision path.
TEST(InverseNormalCdf, AccurateToDoublePrecision) {
  struct Case {
    double p;
    double quantile;
    double tolerance;
  };
  constexpr Case kCases[] = {
      {0.025, -1.95996398454005421177958419423, 5e-16},
      {0.0005, -3.29052673149189478736500009957, 9e-16},
      {1e-300, -37.0470962993611992365470425049, 2e-14},
  };
  for (const Case& c : kCases) {
    EXPECT_NEAR(inverse_normal_cdf(c.p), c.quantile, c.tolerance) << "p " << c.p;
  }
}

// A threshold of 0 or 2 reaches the ends of the distribution; beyond them there is no quantile.
// None of these may throw.
TEST(InverseNormalCdf, EndsAndOutOfRangeGiveInfinityOrNaN) {
  const double infinity = std::numeric_limits<double>::infinity();
  EXPECT_EQ(inverse_normal_cdf(0.0), -infinity);
  EXPECT_EQ(inverse_normal_cdf(1.0), infinity);
  EXPECT_TRUE(std::isnan(inverse_normal_cdf(-0.1)));
  EXPECT_TRUE(std::isnan(inverse_normal_cdf(1.5)));
  EXPECT_TRUE(std::isnan(inverse_normal_cdf(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_EQ(critical_value(0.0), infinity);
  EXPECT_EQ(critical_value(1.0), 0.0);
  EXPECT_FALSE(std::signbit(critical_value(1.0)));
}

// Every threshold the run accepts, from the smallest whose half is not 0 to the largest below 2,
// has a finite critical value.
TEST(InverseNormalCdf, AcceptedThresholdsGiveFiniteCriticalValues) {
  const double smallest = std::nextafter(std::numeric_limits<double>::denorm_min(), 1.0);
  ASSERT_EQ(std::numeric_limits<double>::denorm_min() * 0.5, 0.0);
  ASSERT_GT(smallest * 0.5, 0.0);
  for (const double threshold : {smallest, 1e-320, 1e-308, 0.5, 1.0, std::nextafter(2.0, 0.0)}) {
    EXPECT_TRUE(std::isfinite(critical_value(threshold))) << "threshold " << threshold;
  }
  EXPECT_GT(critical_value(smallest), 38.0);
}

}  // namespace
