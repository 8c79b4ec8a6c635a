// How a run ends: whatever its work throws becomes a message on standard error and status 255,
// never an abort.

#include "failure.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

namespace {

// Each case runs its work through run_reporting_failures with standard error captured and checks
// both the exact text and the status; the finished case shows that work which throws nothing
// prints nothing and gives 0.
TEST(RunReportingFailures, EveryExceptionIsAMessageAndStatus255) {
  const struct {
    const char* name;
    std::function<void()> work;
    int status;
    // The whole expected error text, line end included; the system_error case builds its text from
    // the same error code's message, so it holds however the library words an I/O error.
    std::string err;
  } cases[] = {
      {"finished", [] {}, 0, ""},
      {"failure", [] { fail("Reference file empty\n"); }, 255, "Reference file empty\n"},
      {"bad_alloc", [] { throw std::bad_alloc(); }, 255, "Not enough memory\n"},
      {"length_error", [] { throw std::length_error("vector::reserve"); }, 255,
       "Unexpected failure: vector::reserve\n"},
      {"system_error", [] { throw std::system_error(std::make_error_code(std::errc::io_error), "flush"); }, 255,
       "Unexpected failure: flush: " + std::make_error_code(std::errc::io_error).message() + "\n"},
      {"not_an_exception", [] { throw 42; }, 255, "Unexpected failure\n"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    const int status = run_reporting_failures(c.work);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.name;
    EXPECT_EQ(status, c.status) << c.name;
  }
}

}  // namespace
