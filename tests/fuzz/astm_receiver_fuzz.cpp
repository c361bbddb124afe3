// The ASTM receiver fed byte by byte with whatever the line brings, then a
// correctly framed message: that message must arrive exactly once, whatever
// came before it, and no packet file may hold a line that reads back as two.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "satellite/astm_protocol.h"
#include "tests/fuzz/fuzz_context.h"

namespace {

using korvalis::AstmProtocol;

struct Variant {
  bool astm2;
  const char* device;
  int timeout;
  bool testB;  // ends with a bare "L|1"
};

constexpr Variant kVariants[] = {
    {false, "nil", 30000, false},   {true, "nil", 30000, false},    {true, "ACCESS", 30000, false},
    {true, "nil", 17000, false},    {true, "nil", 13000, true},     {true, "nil", 14000, true},
    {true, "GEM3000", 30000, true}, {false, "COBAS", 30000, false},
};

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "oracle: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Variant& v = kVariants[data[0] % (sizeof kVariants / sizeof kVariants[0])];
  const std::string noise(reinterpret_cast<const char*>(data) + 1, size - 1);

  korvalis::fuzz::StreamContext ctx;
  ctx.settings.DeviceClass = v.device;
  ctx.settings.PacketTimeoutMs = v.timeout;
  ctx.maxMessageBytes = 4096;
  AstmProtocol handler(v.astm2);
  ctx.Run(handler, noise);

  // A record the noise cannot hold: it names the noise's own hash.
  std::uint32_t hash = 2166136261u;
  for (char c : noise) hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619u;
  const std::string marker = "P|1||ORACLE" + std::to_string(hash);
  const std::size_t before = ctx.saved.size();
  // Whatever state the noise left: four bytes end any checksum, the EOT after them any message.
  std::string bytes = "\x04\x04\x04\x04\x04\x05";
  for (const std::string& f :
       korvalis::AstmMessageFrames({"H|\\^&", marker, "R|1|^^^GLU|95|mg/dL", v.testB ? "L|1" : "L|1|N"}))
    bytes += f;
  bytes += "\x04";
  ctx.Run(handler, bytes);

  int found = 0;
  for (std::size_t i = 0; i < ctx.saved.size(); ++i) {
    Check(korvalis::fuzz::LinesSurviveTheFile(ctx.saved[i]), "a line reads back as more than one");
    for (const std::string& line : ctx.saved[i]) {
      if (line.find(marker) != std::string::npos) {
        Check(i >= before, "the message was filed before it was sent");
        ++found;
      }
    }
  }
  Check(found == 1, "the framed message did not arrive exactly once");
  return 0;
}
