/*
 * Compares the reached point with the one named in the environment and exits without cleanup on
 * the wanted pass.
 */
#include "platform/fault_point.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace korvalis {

void FaultPoint(const char* name) {
  const char* armed = std::getenv(kFaultPointVariable);
  if (armed == nullptr || *armed == '\0') return;
  const char* hash = std::strchr(armed, '#');
  const std::size_t length = hash ? static_cast<std::size_t>(hash - armed) : std::strlen(armed);
  if (std::strlen(name) != length || std::strncmp(name, armed, length) != 0) return;
  static std::map<std::string, int> passes;
  // Only passes of the armed point are counted; without "#k" the first one ends the process.
  const int pass = ++passes[name];
  const int wanted = hash ? std::atoi(hash + 1) : 1;
  if (pass == wanted) ::_exit(kFaultPointExitCode);
}

}  // namespace korvalis
