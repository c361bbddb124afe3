#pragma once
// Crash points for the tests: when the environment variable
// KORVALIS_FAULT_POINT holds "name" (or "name#k", the k-th pass), the process
// ends at that point at once, without cleaning up, as a kill would. Without
// the variable a point costs one look at the environment.
#include <string>

namespace korvalis {

inline constexpr const char* kFaultPointVariable = "KORVALIS_FAULT_POINT";
inline constexpr int kFaultPointExitCode = 86;

void FaultPoint(const char* name);

// Write faults for the tests: when KORVALIS_FAULT_WRITE holds "errno:prefix"
// (for example "28:/tmp/x/export/"), every write of the platform to a path
// that starts with prefix fails with that errno (28: the disk is full).
// Returns the errno to fail with, or 0.
inline constexpr const char* kFaultWriteVariable = "KORVALIS_FAULT_WRITE";
int WriteFault(const std::string& path);

}  // namespace korvalis
