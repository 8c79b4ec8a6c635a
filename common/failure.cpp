/*
 * Every failure becomes a thrown Failure holding its finished message; fail_format builds that
 * message from a printf format, and report_failure writes it to standard error and returns status
 * 255.
 */
#include "failure.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

void fail(std::string message) { throw Failure{std::move(message)}; }

void fail_format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The arguments are read twice, once to measure the text and once to write it, so a copy is
  // taken before the first read uses them up.
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::vector<char> text(length > 0 ? static_cast<size_t>(length) + 1 : 1);
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  fail(std::string(text.data(), length > 0 ? static_cast<size_t>(length) : 0));
}

void fail_changed_file(const char* path) { fail_format("Input file %s changed while being read\n", path); }

void fail_read(const char* path) { fail_format("Cannot read file %s\n", path); }

void fail_write(const char* path) { fail_format("Cannot write to file %s\n", path); }

int report_failure(const Failure& failure) {
  std::fwrite(failure.message.data(), 1, failure.message.size(), stderr);
  std::fflush(stderr);
  return kFailureStatus;
}
