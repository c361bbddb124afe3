#pragma once
// A receive loop in miniature for driving a protocol handler directly: it
// records what the handler sends, stores and posts, and plays the bytes that
// a "read one more byte" finds.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "satellite/protocol_handler.h"

namespace korvalis::test {

class FakeReceiveContext : public ReceiveContext {
 public:
  FakeReceiveContext() { settings.PacketTimeoutMs = 30000; }

  const SatelliteSettings& Settings() const override { return settings; }
  int PacketTimeoutMs() const override { return settings.PacketTimeoutMs; }
  bool InPacket() const override { return inPacket; }
  void SetInPacket(bool on) override { inPacket = on; }
  void StartPacketTimer() override {
    timerRunning = true;
    ++timerStarts;
  }
  void StopPacketTimer() override { timerRunning = false; }
  void SetPacketDone() override { packetDone = true; }
  void Store(std::uint8_t byte) override { buffer += static_cast<char>(byte); }
  void ResetReceiveLength() override { buffer.clear(); }
  std::uint32_t ReceiveLength() const override { return static_cast<std::uint32_t>(buffer.size()); }
  std::string_view StoredBytes() const override { return buffer; }
  void SendByte(std::uint8_t byte) override { sent += static_cast<char>(byte); }
  PortRead ReadMore(std::uint8_t& byte) override {
    ++readMores;
    if (more.empty()) return PortRead::NoByte;
    const int next = more.front();
    more.pop_front();
    if (next < 0) {
      loopEnded = true;
      return PortRead::Failed;
    }
    byte = static_cast<std::uint8_t>(next);
    return PortRead::Byte;
  }
  void PostStatus(int code) override { codes.push_back(code); }
  void Delay(int ms) override { delays.push_back(ms); }
  bool SavePacketFile(const std::vector<std::string>& body) override {
    ++saveAttempts;
    if (!saveSucceeds) {
      ++fileFailures;
      storageReady = false;
      return false;
    }
    saved.push_back(body);
    savedRaw.push_back(buffer);
    return true;
  }
  bool StorageReady() override {
    ++readinessChecks;
    if (!storageReady && saveSucceeds) storageReady = true;
    return storageReady;
  }
  void ReportCutMessage(const std::string& why) override {
    cut.push_back(why);
    cutRaw.push_back(buffer);
    codes.push_back(kStatusRestarted);
  }
  void ReportRefusedMessage(const std::string& why) override {
    refused.push_back(why);
    codes.push_back(kStatusError);
  }
  std::size_t MaxMessageBytes() const override { return maxMessageBytes; }

  // Hands every byte to the handler as the loop's pass does, storing what it
  // keeps; stops where the loop would: at a finished packet or an ended loop.
  // The bytes not yet handed over are returned.
  std::string Feed(ProtocolHandler& handler, std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (packetDone || loopEnded) return std::string(bytes.substr(i));
      std::uint8_t b = static_cast<std::uint8_t>(bytes[i]);
      const ByteVerdict verdict = handler.HandleByte(*this, b);
      if (verdict == ByteVerdict::EndLoop) {
        loopEnded = true;
        return std::string(bytes.substr(i + 1));
      }
      if (verdict == ByteVerdict::Store) Store(b);
    }
    return "";
  }
  // The next cycle as the loop starts it.
  void NextCycle(ProtocolHandler& handler) {
    handler.StartCycle();
    inPacket = false;
    packetDone = false;
    buffer.clear();
  }

  SatelliteSettings settings;
  bool inPacket = false;
  bool timerRunning = false;
  int timerStarts = 0;
  bool packetDone = false;
  bool loopEnded = false;
  bool saveSucceeds = true;   // false: every store fails (a full disk) until set again
  bool storageReady = true;
  int readinessChecks = 0;
  std::size_t maxMessageBytes = 16 * 1024 * 1024;
  std::vector<std::string> cut;      // why each cut message was reported
  std::vector<std::string> cutRaw;   // its stored bytes
  std::vector<std::string> refused;
  std::vector<std::string> savedRaw;  // the stored bytes of each saved pair
  int saveAttempts = 0;
  int fileFailures = 0;
  int readMores = 0;
  std::string buffer;
  std::string sent;
  std::vector<int> codes;
  std::vector<int> delays;
  std::vector<std::vector<std::string>> saved;
  // Bytes found by ReadMore in order; -1 is a failed read. Empty: no byte.
  std::deque<int> more;
};

}  // namespace korvalis::test
