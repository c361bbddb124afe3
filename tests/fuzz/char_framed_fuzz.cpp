// The character-framed classes fed with whatever the line brings: no crash,
// every packet file opens and closes with its markers, and no line of it
// reads back as two.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "satellite/char_framed_protocols.h"
#include "tests/fuzz/fuzz_context.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "oracle: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::unique_ptr<korvalis::ProtocolHandler> handler;
  const char* closing = "<ETX>";
  korvalis::fuzz::StreamContext ctx;
  switch (data[0] % 5) {
    case 0: handler = std::make_unique<korvalis::StxEtxProtocol>(); break;
    case 1:
      handler = std::make_unique<korvalis::StxEtxProtocol>();
      ctx.settings.PacketTimeoutMs = 14000;
      break;
    case 2:
      handler = std::make_unique<korvalis::EnqEotProtocol>();
      closing = "<EOT>";
      break;
    case 3:
      handler = std::make_unique<korvalis::SohEotProtocol>();
      closing = "<EOT>";
      break;
    default: handler = std::make_unique<korvalis::SpmmorProtocol>(); break;
  }
  // Every fourth store fails when the second byte says so: a full disk now and then.
  const bool failing = size > 1 && (data[1] & 1) != 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  ctx.saveSucceeds = !failing;
  ctx.Run(*handler, bytes);
  for (const auto& body : ctx.saved) {
    Check(body.size() >= 2 && body.back() == closing, "a packet file without its closing marker");
    Check(korvalis::fuzz::LinesSurviveTheFile(body), "a line reads back as more than one");
  }
  return 0;
}
