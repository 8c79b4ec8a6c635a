#pragma once
// Failures travel up to main as exceptions; main writes the message and ends the run with status 255.

#include <exception>
#include <new>
#include <string>

struct Failure {
  std::string message;  // written to standard error exactly as it stands
};

[[noreturn]] void fail(std::string message);

// fail() with a printf-style message, for the few messages that carry a value.
[[noreturn]] void fail_format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Fails for an input file that no longer holds the data lines an earlier pass counted in it.
[[noreturn]] void fail_changed_file(const char* path);

// Fails with "Cannot read file <path>".
[[noreturn]] void fail_read(const char* path);

// Fails with "Cannot write to file <path>".
[[noreturn]] void fail_write(const char* path);

// Writes the failure to standard error and gives the exit status of a failed run.
int report_failure(const Failure& failure);

inline constexpr int kFailureStatus = 255;

// Runs a program's work and turns how it ended into the exit status: 0, or 255 with a message on
// standard error, whatever was thrown.
template <typename Work>
int run_reporting_failures(Work&& work) {
  try {
    work();
  } catch (const Failure& failure) {
    return report_failure(failure);
  } catch (const std::bad_alloc&) {
    return report_failure(Failure{"Not enough memory\n"});
  } catch (const std::exception& error) {
    return report_failure(Failure{std::string("Unexpected failure: ") + error.what() + "\n"});
  } catch (...) {
    return report_failure(Failure{"Unexpected failure\n"});
  }
  return 0;
}
