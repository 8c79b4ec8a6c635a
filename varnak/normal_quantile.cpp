#include "normal_quantile.h"

#include <boost/math/distributions/normal.hpp>

namespace {

// Out-of-range probabilities give NaN and the ends 0 and 1 give -inf and +inf instead of
// exceptions. Double stays promoted to long double inside: it is one call per run, and the extra
// precision keeps the result within rounding of the true quantile.
using QuietPolicy = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::ignore_error>,
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::underflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::evaluation_error<boost::math::policies::ignore_error>>;

}  // namespace

double inverse_normal_cdf(double p) {
  const boost::math::normal_distribution<double, QuietPolicy> standard_normal(0.0, 1.0);
  return boost::math::quantile(standard_normal, p);
}
