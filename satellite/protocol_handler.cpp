/*
 * Picks the byte handler by exact, case-sensitive class name and gives the caller sole ownership
 * of it.
 */
#include "satellite/protocol_handler.h"

#include "satellite/astm_protocol.h"
#include "satellite/char_framed_protocols.h"

namespace korvalis {

std::unique_ptr<ProtocolHandler> CreateProtocolHandler(const std::string& protocolClass) {
  // Satellite::ResendsWithoutReply tests for the same two names; keep both in step.
  if (protocolClass == "ASTM") return std::make_unique<AstmProtocol>(false);
  if (protocolClass == "ASTM2") return std::make_unique<AstmProtocol>(true);
  if (protocolClass == "STXETX") return std::make_unique<StxEtxProtocol>();
  if (protocolClass == "ENQEOT") return std::make_unique<EnqEotProtocol>();
  if (protocolClass == "SOHEOT") return std::make_unique<SohEotProtocol>();
  if (protocolClass == "SPMMOR") return std::make_unique<SpmmorProtocol>();
  // Unknown names end here too: without a handler, HandleReadByte keeps its default verdict,
  // Store.
  return nullptr;
}

}  // namespace korvalis
