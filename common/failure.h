#pragma once
// Failures travel up to main as exceptions; main writes the message and ends the run with status 255.

#include <string>

struct Failure {
  std::string message;  // written to standard error exactly as it stands
};

[[noreturn]] void fail(std::string message);

// fail() with a printf-style message, for the few messages that carry a value.
[[noreturn]] void fail_format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes the failure to standard error and gives the exit status of a failed run.
int report_failure(const Failure& failure);

inline constexpr int kFailureStatus = 255;
