#include "cholesky.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double kSentinel = -12345.5;  // marks the strictly upper triangle, which must stay as is

// Column-major order x order matrix: lower triangle from `lower` (row i >= column j), sentinel above.
std::vector<double> lower_with_sentinel(int order, const std::vector<std::vector<double>>& lower) {
  std::vector<double> matrix(static_cast<std::size_t>(order) * order, kSentinel);
  for (int i = 0; i < order; ++i) {
    for (int j = 0; j <= i; ++j) matrix[i + j * order] = lower[i][j];
  }
  return matrix;
}

void expect_upper_untouched(const std::vector<double>& matrix, int order) {
  for (int j = 0; j < order; ++j) {
    for (int i = 0; i < j; ++i) EXPECT_EQ(matrix[i + j * order], kSentinel) << "(" << i << "," << j << ")";
  }
}

TEST(CholeskyLower, OrderOneIsTheSquareRoot) {
  std::vector<double> matrix = {1.0000000001};
  ASSERT_EQ(cholesky_lower(matrix.data(), 1), 0);
  EXPECT_EQ(matrix[0], std::sqrt(1.0000000001));
}

TEST(CholeskyLower, TwoByTwoFactorAndUpperTriangleLeftAlone) {
  const double d = 1.0000000001;
  const double r = 1.0 / std::sqrt(3.0);
  std::vector<double> matrix = lower_with_sentinel(2, {{d}, {r, d}});
  ASSERT_EQ(cholesky_lower(matrix.data(), 2), 0);
  const double l00 = std::sqrt(d);
  const double l10 = r / l00;
  EXPECT_DOUBLE_EQ(matrix[0], l00);
  EXPECT_DOUBLE_EQ(matrix[1], l10);
  EXPECT_DOUBLE_EQ(matrix[3], std::sqrt(d - l10 * l10));
  expect_upper_untouched(matrix, 2);
}

// An order large enough for blocked LAPACK paths (block size 64 in reference LAPACK); the factor
// times its transpose must give back the matrix, and the sentinel must survive everywhere above.
TEST(CholeskyLower, LargeOrderReproducesMatrix) {
  const int order = 150;
  std::vector<std::vector<double>> lower(order);
  for (int i = 0; i < order; ++i) {
    for (int j = 0; j <= i; ++j) lower[i].push_back(i == j ? 1.0000000001 : std::pow(0.9, i - j));
  }
  std::vector<double> matrix = lower_with_sentinel(order, lower);
  ASSERT_EQ(cholesky_lower(matrix.data(), order), 0);
  expect_upper_untouched(matrix, order);
  for (int i = 0; i < order; ++i) {
    for (int j = 0; j <= i; ++j) {
      double product = 0.0;
      for (int k = 0; k <= j; ++k) product += matrix[i + k * order] * matrix[j + k * order];
      EXPECT_NEAR(product, lower[i][j], 1e-12) << "(" << i << "," << j << ")";
    }
  }
}

// info names the first leading minor that is not positive definite; every case is exact in
// binary, so a zero pivot really is zero.
TEST(CholeskyLower, NotPositiveDefiniteReportsTheFailingMinor) {
  struct Case {
    const char* name;
    int order;
    std::vector<std::vector<double>> lower;
    int info;
  };
  const Case kCases[] = {
      {"negative diagonal", 1, {{-1.0}}, 1},
      {"two identical tags", 2, {{1.0}, {1.0, 1.0}}, 2},
      {"correlation above one", 2, {{1.0}, {2.0, 1.0}}, 2},
      {"third row dependent on the first two", 3, {{4.0}, {2.0, 2.0}, {2.0, 2.0, 2.0}}, 3},
  };
  for (const Case& c : kCases) {
    std::vector<double> matrix = lower_with_sentinel(c.order, c.lower);
    EXPECT_EQ(cholesky_lower(matrix.data(), c.order), c.info) << c.name;
    expect_upper_untouched(matrix, c.order);
  }
}

TEST(LimitMathThreads, IsHarmlessWithAnyLibrary) {
  limit_math_threads();
  std::vector<double> matrix = {4.0};
  EXPECT_EQ(cholesky_lower(matrix.data(), 1), 0);
  EXPECT_EQ(matrix[0], 2.0);
}

}  // namespace
