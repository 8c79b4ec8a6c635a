#pragma once
// The environment that preloads the fault shim (tests/shim/io_faults.cpp) into a program under
// test, with the settings of the faults it is to stage.

#include <string>
#include <vector>

inline std::vector<std::string> with_fault_shim(std::vector<std::string> settings) {
  // The sanitizers would refuse a library loaded ahead of their own runtime.
  settings.insert(settings.begin(), {"LD_PRELOAD=" IO_FAULTS_SHIM, "ASAN_OPTIONS=verify_asan_link_order=0"});
  return settings;
}
