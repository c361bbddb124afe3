#include "satellite/protocol_handler.h"

namespace korvalis {

std::unique_ptr<ProtocolHandler> CreateProtocolHandler(const std::string& protocolClass) {
  (void)protocolClass;
  return nullptr;
}

}  // namespace korvalis
