// Runs the built qvstore program with an argument vector (no shell) and collects its exit code
// and output, for the scenario tests.
#pragma once

#include <string>
#include <vector>

namespace qv::testing {

struct ProgramResult {
  int exitCode = -1;  // -1: the program could not be run or did not exit normally
  std::string out;
  std::string err;
};

// Runs build/bin/qvstore with `arguments`, in this process's environment (its QV_HOME).
ProgramResult RunQvstore(const std::vector<std::string>& arguments);

}  // namespace qv::testing
