#pragma once
// Named points in the write paths where a test can make the program end at
// once, as a kill would, or make a write fail, as on a full disk. Switched on
// by the environment variable KORVALIS_FAULT: a comma-separated list of
// "kill:<point>" and "fail:<point>", each optionally "#k" to strike at the
// k-th pass only. Without it every check is one getenv.
#include <string_view>

namespace korvalis {

inline constexpr const char* kFaultEnvironment = "KORVALIS_FAULT";

// true when the write at `point` is to fail.
bool FaultFails(std::string_view point);
// Ends the process at once (SIGKILL) when `point` is to kill.
void FaultKillPoint(std::string_view point);

}  // namespace korvalis
