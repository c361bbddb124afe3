#pragma once
// Crash points for the tests: when the environment variable
// KORVALIS_FAULT_POINT holds "name" (or "name#k", the k-th pass), the process
// ends at that point at once, without cleaning up, as a kill would. Without
// the variable a point costs one look at the environment.
namespace korvalis {

inline constexpr const char* kFaultPointVariable = "KORVALIS_FAULT_POINT";
inline constexpr int kFaultPointExitCode = 86;

void FaultPoint(const char* name);

}  // namespace korvalis
