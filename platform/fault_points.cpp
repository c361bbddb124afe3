/*
 * Looks up a kind and point in the environment's list and decides whether this pass strikes. Both
 * public functions share that decision and differ only in the kind they ask for and in what
 * follows.
 */
#include "platform/fault_points.h"

#include <signal.h>
#include <stdlib.h>

#include <map>
#include <string>

namespace korvalis {
namespace {

// The pass at which an entry "kind:point#k" strikes; -1 for "kind:point"
// (every pass); 0 when the point is not listed for the kind.
int ListedPass(std::string_view kind, std::string_view point) {
  const char* value = ::getenv(kFaultEnvironment);
  if (value == nullptr || *value == '\0') return 0;
  const std::string wanted = std::string(kind) + ":" + std::string(point);
  std::string_view rest(value);
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view entry = rest.substr(0, comma);
    if (entry == wanted) return -1;
    // Requiring "#" right after the name keeps a longer point name with the same beginning from
    // matching.
    if (entry.size() > wanted.size() + 1 && entry.substr(0, wanted.size()) == wanted && entry[wanted.size()] == '#')
      return std::atoi(std::string(entry.substr(wanted.size() + 1)).c_str());
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return 0;
}

bool Strikes(std::string_view kind, std::string_view point) {
  const int pass = ListedPass(kind, point);
  if (pass < 0) return true;
  if (pass == 0) return false;
  static std::map<std::string, int> passes;
  // Counted per kind and point, and only for entries with a number: with "#2" the first call gives
  // 1 and does not strike, the second does.
  return ++passes[std::string(kind) + ":" + std::string(point)] == pass;
}

}  // namespace

bool FaultFails(std::string_view point) { return Strikes("fail", point); }

void FaultKillPoint(std::string_view point) {
  if (Strikes("kill", point)) ::raise(SIGKILL);
}

}  // namespace korvalis
