#include "platform/fault_points.h"

#include <signal.h>
#include <stdlib.h>

#include <string>

namespace korvalis {
namespace {

bool Listed(std::string_view kind, std::string_view point) {
  const char* value = ::getenv(kFaultEnvironment);
  if (value == nullptr || *value == '\0') return false;
  const std::string wanted = std::string(kind) + ":" + std::string(point);
  std::string_view rest(value);
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    if (rest.substr(0, comma) == wanted) return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

bool FaultFails(std::string_view point) { return Listed("fail", point); }

void FaultKillPoint(std::string_view point) {
  if (Listed("kill", point)) ::raise(SIGKILL);
}

}  // namespace korvalis
