// The packet files as the satellite writes them: the name under the registry
// lock, the packet file, and the reference file whose appearance completes the
// pair for the master.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/services.h"
#include "satellite/packet_files.h"
#include "satellite/satellite.h"
#include "toolkit/packet_naming.h"
#include "toolkit/registry_lock.h"

namespace korvalis {
namespace {

constexpr int kReferenceWriteTries = 3;
constexpr int kReferenceRetryMs = 100;

}  // namespace

std::string Satellite::TakePacketName() {
  const std::string owner = SatelliteLockOwner(number_);
  if (!LockFiles(owner, settings_.RegistryFreeMode)) ShowMessage(MessageKind::Warning, kLockProblemText);
  PacketNaming naming;
  naming.dataDir = dataDir_;
  naming.packetNumber = number_;
  naming.registryFreeMode = settings_.RegistryFreeMode;
  const std::string base = NextPacketName(naming);
  if (!UnlockFiles(owner, settings_.RegistryFreeMode)) ShowMessage(MessageKind::Warning, kUnlockProblemText);
  if (base.empty()) return "";
  currentPacketName_ = dataDir_ + base + ".rd" + std::to_string(number_);
  return currentPacketName_;
}

bool Satellite::SavePacketFile(const std::vector<std::string>& body) {
  const std::string path = TakePacketName();
  if (path.empty()) return false;
  packetLineList_.clear();
  packetLineList_.push_back(PacketDateTimeText(GetClock().Now()));
  packetLineList_.insert(packetLineList_.end(), body.begin(), body.end());
  if (!SaveLines(path, packetLineList_)) {
    DeleteFile(path);  // the empty claim of the name
    return false;
  }
  packetFileWritten_ = true;
  return true;
}

void Satellite::PacketFileFailed() {
  // Said on the lamp and in a box; the master starts the satellite again.
  PostStatus(kStatusError);
  Pump();
  GetUi().Beep();
  const std::string name = currentPacketName_ == "nil" ? dataDir_ : currentPacketName_;
  ShowMessage(MessageKind::Error, "Fehler beim Schreiben der Paketdatei\r\n" + name + " !!!");
  CloseAndEndLoop();
}

void Satellite::WriteTimedPacket() {
  if (!IsTimedClass()) return;
  const bool test = IsClass("TEST");
  // A TEST cycle that received nothing leaves no file and uses up no number.
  if (!(test && NothingStored())) {
    std::vector<std::string> body;
    const std::string marker = "<" + settings_.ProtocolClass + ">";
    body.push_back(marker);
    if (test) {
      const std::vector<std::string> dump = TestHexDump(StoredBytes());
      body.insert(body.end(), dump.begin(), dump.end());
    } else if (IsClass("NYCOCARD")) {
      body.push_back(NycocardLine(StoredBytes()));
    } else {
      body.push_back(SpezialLine(StoredBytes()));
    }
    body.push_back(marker);
    if (!SavePacketFile(body)) {
      PacketFileFailed();
      return;
    }
  }
  if (test || IsClass("NYCOCARD")) {
    PostStatus(kStatusOk);
    PostStatus(kStatusTimeout);
    port_.PurgeReceive();
    WriteReferenceFile();
    if (!endLoop_) CloseAndEndLoop();
    return;
  }
  PostStatus(kStatusOk);
  StopPacketTimer();
  packetDone_ = true;
}

void Satellite::ReferenceFileFailed(const std::string& text) {
  PostStatus(kStatusError);
  Pump();
  GetUi().Beep();
  ShowMessage(MessageKind::Error, text);
  CloseAndEndLoop();
}

bool Satellite::WriteReferenceFile() {
  const bool test = IsClass("TEST");
  if (test) {
    if (NothingStored()) return true;
  } else if (!packetFileWritten_ || receiveLength_ == 0) {
    if (settings_.MasterWindow != 0 && host_.IsWindow(settings_.MasterWindow)) PostStatus(kStatusNothingToWrite);
    return true;
  }
  const std::string n = std::to_string(number_);
  const std::string base = currentPacketName_.substr(0, currentPacketName_.size() - (3 + n.size()));
  const std::string temp = base + ".ty" + n;
  const std::string final = base + (test ? ".ts" : ".tx") + n;
  const std::string bytes = ReferenceFileBytes(receiveBuffer_, receiveLength_);

  bool written = false;
  for (int attempt = 0; attempt < kReferenceWriteTries && !written; ++attempt) {
    if (attempt > 0) Delay(kReferenceRetryMs);
    written = WriteFileBytes(temp, bytes);
  }
  if (!written) {
    // Keep the raw bytes where they can be found; without them the packet file is never evaluated.
    DeleteFile(temp);
    const std::string rescue = archiveDir_ + std::filesystem::path(temp).filename().string();
    std::string text = "Fehler beim Schreiben der Referenz-Datei\r\n" + temp + " !!!";
    if (WriteFileBytes(rescue, bytes)) text += "\r\nDaten gesichert in " + rescue;
    ReferenceFileFailed(text);
    return false;
  }
  if (!MoveFile(temp, final)) {
    ReferenceFileFailed("Fehler beim Umbenennen der Referenz-Datei\r\n" + temp + ">>" + final + " !!!");
    return false;
  }
  return true;
}

}  // namespace korvalis
