// The packet files as the satellite writes them: both contents written ahead
// under temporary names, the name under the registry lock, then the pair
// complete on the disk: the raw bytes under .ty, the packet file, the move of
// .ty to .tx, whose appearance completes the pair for the master. A store
// that fails leaves nothing of the pair, is reported without a box and
// refuses new messages until a write works again.
#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/fault_points.h"
#include "platform/files.h"
#include "platform/services.h"
#include "satellite/packet_files.h"
#include "satellite/satellite.h"
#include "toolkit/data_dir.h"
#include "toolkit/packet_naming.h"
#include "toolkit/registry_lock.h"

namespace korvalis {
namespace {

// A packet this big gives its memory back to the system afterwards.
constexpr std::size_t kBigPacketBytes = 1024 * 1024;

std::string MonthText(const DateTime& now) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d", now.year % 10000, now.month % 100);
  return text;
}

}  // namespace

std::string Satellite::TakePacketName() {
  const std::string owner = SatelliteLockOwner(number_);
  // Said in the log, not in a box: the analyser waits for its reply meanwhile.
  if (!LockFiles(owner, settings_.RegistryFreeMode)) LogLine(kLockProblemText);
  PacketNaming naming;
  naming.dataDir = dataDir_;
  naming.packetNumber = number_;
  naming.registryFreeMode = settings_.RegistryFreeMode;
  const std::string base = NextPacketName(naming);
  if (!UnlockFiles(owner, settings_.RegistryFreeMode)) LogLine(kUnlockProblemText);
  if (base.empty()) return "";
  currentPacketName_ = dataDir_ + base + ".rd" + std::to_string(number_);
  return currentPacketName_;
}

std::string Satellite::PairPath(const std::string& packetPath, const char* ext) const {
  const std::string n = std::to_string(number_);
  return packetPath.substr(0, packetPath.size() - (3 + n.size())) + ext + n;
}

bool Satellite::StorePair(const std::vector<std::string>& lines, const std::string& raw, const char* finalExt,
                          std::string& packetPath) {
  packetPath.clear();
  // Both contents are written ahead, so their way to the disk runs while the
  // lock is taken; a store that cannot even begin uses up no name.
  StagedFile rawFile;
  StagedFile packetFile;
  if (FaultFails("satellite-reference") || !rawFile.Write(dataDir_, raw) || FaultFails("satellite-packet") ||
      !packetFile.Write(dataDir_, CrLfText(lines)))
    return false;
  packetPath = TakePacketName();
  if (packetPath.empty()) return false;
  const std::string temp = PairPath(packetPath, ".ty");
  const std::string final = PairPath(packetPath, finalExt);
  // The raw bytes first: a .rd beside its .ty is a pair that only lacks the
  // move, which the next start completes; a .ty alone was never acknowledged.
  // Both contents are on the disk before the first name; one sync of the
  // folder then makes the three names durable in their order.
  bool ok = rawFile.Sync() && packetFile.Sync() && rawFile.Place(temp, false);
  FaultKillPoint("satellite-reference-written");
  ok = ok && packetFile.Place(packetPath, true);  // over the empty claim of the name
  FaultKillPoint("satellite-packet-written");
  // Until its reply has gone out, a killed satellite's successor takes this
  // message sent again for what it is (a process's end, not a power loss).
  if (ok && ResendsWithoutReply()) WriteFileAtomic(UnacknowledgedNotePath(), packetPath);
  ok = ok && MoveFile(temp, final) && SyncFolder(dataDir_);
  if (!ok) {
    DeleteFile(UnacknowledgedNotePath());
    DeleteFile(temp);
    DeleteFile(packetPath);  // the packet file, or the empty claim of the name
    return false;
  }
  FaultKillPoint("satellite-pair-written");
  storageBlocked_ = false;
  pairWritten_ = true;
  return true;
}

bool Satellite::ResendsWithoutReply() const { return IsClass("ASTM") || IsClass("ASTM2"); }

std::string Satellite::UnacknowledgedNotePath() const { return dataDir_ + ".pendrel" + std::to_string(number_) + "-reply"; }

bool Satellite::SavePacketFile(const std::vector<std::string>& body) {
  // The first message after a start that completed an unacknowledged pair of
  // the same lines is that message sent again: it is in the data folder
  // already. Only where a missing ACK makes the analyser send again; other
  // classes may well send the same lines twice.
  std::vector<std::vector<std::string>> unacknowledged;
  unacknowledged.swap(unacknowledgedBodies_);
  if (!ResendsWithoutReply()) unacknowledged.clear();
  for (const auto& earlier : unacknowledged) {
    if (earlier == body) {
      LogLine("Nachricht nach Neustart erneut empfangen, schon abgelegt");
      packetLineList_.clear();
      packetLineList_.push_back(PacketDateTimeText(GetClock().Now()));
      packetLineList_.insert(packetLineList_.end(), body.begin(), body.end());
      pairWritten_ = true;
      return true;
    }
  }
  packetLineList_.clear();
  packetLineList_.push_back(PacketDateTimeText(GetClock().Now()));
  packetLineList_.insert(packetLineList_.end(), body.begin(), body.end());
  const std::string raw = ReferenceFileBytes(receiveBuffer_, receiveLength_);
  std::string path;
  const bool stored = StorePair(packetLineList_, raw, kind_.test ? ".ts" : ".tx", path);
  if (!stored) StoreFailed("Fehler beim Schreiben der Paketdatei " + (path.empty() ? dataDir_ : path));
  ReleaseBigBuffers(raw.size());
  return stored;
}

void Satellite::ReleaseBigBuffers(std::size_t packetBytes) {
  if (packetBytes < kBigPacketBytes) return;
  std::vector<std::string>().swap(timingLog_);
  // Keeps the lines K-1000's reply reads; their room is small beside the bytes.
  packetLineList_.shrink_to_fit();
  ::malloc_trim(0);
}

void Satellite::StoreFailed(const std::string& text) {
  // Said on the lamp and in the log, never in a box: the receive loop must go
  // on answering (NAK) while the disk is full.
  storageBlocked_ = true;
  PostStatus(kStatusError);
  LogLine(text);
  ArchiveRawBytes("nicht gespeichert");
  Pump();
}

bool Satellite::StorageReady() {
  if (!storageBlocked_) return true;
  const std::string probe = dataDir_ + ".pendrel" + std::to_string(number_) + "-probe";
  // A store of some size, as a packet needs; a nearly full disk refuses it.
  const bool ok = !FaultFails("satellite-packet") && WriteFileDurable(probe, std::string(64 * 1024, '\0'));
  DeleteFile(probe);
  if (ok) {
    storageBlocked_ = false;
    LogLine("Datenordner " + dataDir_ + " wieder beschreibbar");
  }
  return ok;
}

void Satellite::LogLine(const std::string& text) {
  const DateTime now = GetClock().Now();
  const std::string line = PacketDateTimeText(now) + "  " + Title() + ": " + text;
  std::cerr << line << '\n';
  AppendFileBytes(dataDir_ + "ZQ" + MonthText(now) + ".log", line + "\r\n");
}

void Satellite::ArchiveRawBytes(const std::string& label) {
  if (receiveLength_ == 0) return;
  const DateTime now = GetClock().Now();
  const std::string folder = RawDirOf(dataDir_);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  AppendFileBytes(folder + "RB" + MonthText(now) + ".buf",
                  "<" + Title() + " " + PacketDateTimeText(now) + " " + label + ">" + std::string(StoredBytes()));
}

void Satellite::ReportCutMessage(const std::string& why) {
  PostStatus(kStatusRestarted);
  LogLine("Nachricht " + why + " abgebrochen, nicht abgelegt (Rohdaten in " + RawDirOf(dataDir_) + ")");
  ArchiveRawBytes("abgebrochen");
  Pump();
}

void Satellite::ReportRefusedMessage(const std::string& why) {
  PostStatus(kStatusError);
  LogLine(why);
  Pump();
}

void Satellite::WriteTimedPacket() {
  if (!IsTimedClass()) return;
  const bool test = kind_.test;
  // A TEST cycle that received nothing leaves no file and uses up no number.
  if (!(test && NothingStored())) {
    std::vector<std::string> body;
    const std::string marker = "<" + settings_.ProtocolClass + ">";
    body.push_back(marker);
    if (test) {
      const std::vector<std::string> dump = TestHexDump(StoredBytes());
      body.insert(body.end(), dump.begin(), dump.end());
    } else if (kind_.nycocard) {
      body.push_back(NycocardLine(StoredBytes()));
    } else {
      body.push_back(SpezialLine(StoredBytes()));
    }
    body.push_back(marker);
    if (!SavePacketFile(body)) {
      // Nothing to answer here: the bytes are kept in the raw archive.
      if (test || kind_.nycocard) {
        CloseAndEndLoop();
        return;
      }
      StopPacketTimer();
      inPacket_ = false;
      receiveLength_ = 0;
      return;
    }
  }
  if (test || kind_.nycocard) {
    PostStatus(kStatusOk);
    PostStatus(kStatusTimeout);
    EndPauseAfterSend();
    port_.PurgeReceive();
    WriteReferenceFile();
    if (!endLoop_) CloseAndEndLoop();
    return;
  }
  PostStatus(kStatusOk);
  StopPacketTimer();
  packetDone_ = true;
}

bool Satellite::WriteReferenceFile() {
  // Every packet's reference file is written with its packet file; here only
  // a cycle that ended without one is reported.
  if (pairWritten_) return true;
  if (kind_.test) return true;
  if (settings_.MasterWindow != 0 && host_.IsWindow(settings_.MasterWindow)) PostStatus(kStatusNothingToWrite);
  return true;
}

}  // namespace korvalis
