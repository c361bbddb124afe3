#pragma once
// The receive loop in miniature for the harnesses: the test fake, with the
// "read one more byte" of a class taken from the same byte stream.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "tests/support/protocol_fakes.h"

namespace korvalis::fuzz {

class StreamContext : public test::FakeReceiveContext {
 public:
  PortRead ReadMore(std::uint8_t& byte) override {
    if (pos_ >= stream_.size()) return PortRead::NoByte;
    byte = static_cast<std::uint8_t>(stream_[pos_++]);
    return PortRead::Byte;
  }

  // Every byte to the handler as the loop's passes do, a new cycle after
  // every finished packet.
  void Run(ProtocolHandler& handler, std::string_view bytes) {
    stream_ = bytes;
    pos_ = 0;
    while (pos_ < stream_.size()) {
      if (packetDone) NextCycle(handler);
      std::uint8_t b = static_cast<std::uint8_t>(stream_[pos_++]);
      if (handler.HandleByte(*this, b) == ByteVerdict::Store) Store(b);
    }
    if (packetDone) NextCycle(handler);
  }

 private:
  std::string_view stream_;
  std::size_t pos_ = 0;
};

// Every line of a packet file is a line of its own when the master reads it back.
inline bool LinesSurviveTheFile(const std::vector<std::string>& lines) {
  std::string file;
  for (const auto& line : lines) {
    if (line.find('\r') != std::string::npos || line.find('\n') != std::string::npos) return false;
    file += line + "\r\n";
  }
  return SplitPacketLines(file) == lines;
}

}  // namespace korvalis::fuzz
