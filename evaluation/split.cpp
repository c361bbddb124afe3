#include "evaluation/split.h"

#include <cerrno>
#include <optional>

#include "evaluation/archives.h"
#include "evaluation/conversion_frame.h"
#include "evaluation/delivery.h"
#include "evaluation/packet_state.h"
#include "evaluation/result_record.h"
#include "platform/fault_points.h"
#include "platform/files.h"
#include "platform/services.h"
#include "toolkit/choice.h"
#include "toolkit/packet_naming.h"
#include "toolkit/registry_lock.h"

namespace korvalis {
namespace {

char TypeOf(const std::string& line) { return line.empty() ? ' ' : line[0]; }

struct Collecting {
  std::vector<std::string> lines;
  int sample = -1;
  bool hasPatient = false;
  bool hasData = false;             // O or R records
  std::optional<bool> lastSampleOk;  // IsSampleId of the last O record
};

void Finish(Collecting& part, const std::string& tail, std::vector<SplitPart>& parts) {
  if (!part.hasPatient && !part.hasData) return;  // only H or L records: no patient, nothing lost
  SplitPart out;
  out.lines = std::move(part.lines);
  out.lines.push_back(tail);
  out.sample = part.sample;
  if (!part.hasPatient || !part.lastSampleOk) {
    out.writable = false;
    out.rejectText = "Fehler im Datenaufbau";
  } else if (!*part.lastSampleOk) {
    out.writable = false;
    out.rejectText = "kein Test !";
  }
  parts.push_back(std::move(out));
}

void ShowStandardMessage(const std::string& text) {
  GetUi().ShowMessage(MessageKind::Information, "", text, MessageButtons::Ok);
}

std::string DeleteFailedText(const std::string& path) {
  return "Fehler bei L\xF6schen von\r\n" + path + "\r\nnach Verarbeitung";
}

}  // namespace

std::vector<SplitPart> CutIntoParts(const std::vector<std::string>& resultLines) {
  std::vector<SplitPart> parts;
  if (resultLines.size() < 2) return parts;
  const std::string& head = resultLines.front();
  std::string tail = resultLines.back();
  for (auto it = resultLines.rbegin(); it != resultLines.rend(); ++it) {
    if (TypeOf(*it) == 'L') {
      tail = *it;
      break;
    }
  }

  Collecting part;
  part.lines.push_back(head);
  bool beforeFirstBoundary = true;
  int samples = 0;
  for (std::size_t i = 1; i < resultLines.size(); ++i) {
    const std::string& line = resultLines[i];
    const char type = TypeOf(line);
    if (type == 'P' || type == 'L') {
      if (!(type == 'P' && beforeFirstBoundary)) {
        Finish(part, tail, parts);
        part = Collecting{};
        part.lines.push_back(head);
      }
      beforeFirstBoundary = false;
      if (type == 'L') continue;  // every part gets the tail instead
      part.hasPatient = true;
      part.sample = samples++;
    } else if (type == 'O') {
      part.hasData = true;
      part.lastSampleOk = IsSampleId(GetField(line, 4));
    } else if (type == 'R') {
      part.hasData = true;
    }
    part.lines.push_back(line);
  }
  Finish(part, tail, parts);
  return parts;
}

StageResult SplitByPatient(MasterState& st) {
  const std::vector<SplitPart> parts = CutIntoParts(st.ergebnisse);
  const std::string n = std::to_string(st.PacketNumber);
  const std::string owner = MasterLockOwner(st.PacketNumber);
  const bool registryFree = st.settings.RegistryFreeMode;

  PacketNaming naming;
  naming.dataDir = st.DataDir;
  naming.packetNumber = st.PacketNumber;
  naming.registryFreeMode = registryFree;
  naming.highestLdtNumber = st.HighestLdtNumber;

  struct Rejected {
    std::string packetPath, referencePath, text;
  };
  std::vector<Rejected> rejected;

  // The names of the parts: those written down by a split of this packet that
  // a crash cut short (it rewrites the same parts), else new ones, written
  // down before any part exists.
  std::vector<std::string> names;
  // A split that cannot complete removes every part, their names' claims and
  // its journal, so that the packet, still in place, is split afresh under
  // names no one else can have taken meanwhile.
  const auto abandon = [&] {
    for (const std::string& name : names)
      for (const char* ext : {".rd", ".tx"}) DeleteFile(st.DataDir + name + ext + n);
    DeleteFile(SplitJournalPath(st.PacketPath));
  };
  if (const auto journal = ReadSplitJournal(st.PacketPath); journal && journal->size() == parts.size()) {
    names = *journal;
  } else {
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (!LockFiles(owner, registryFree)) {
        ShowStandardMessage(kLockProblemText);
        abandon();
        return StageResult::Stop;
      }
      const std::string name = NextPacketName(naming);
      GetPump().ProcessMessages();
      if (!UnlockFiles(owner, registryFree)) ShowStandardMessage(kUnlockProblemText);
      GetPump().ProcessMessages();
      if (name.empty()) {
        abandon();
        ShowChoiceDialog("Fehler beim Schreiben von\r\n" + st.DataDir, "", "Abbruch");
        return StageResult::Stop;
      }
      names.push_back(name);
    }
    if (!WriteSplitJournal(st.PacketPath, names)) {
      const int failure = errno;
      abandon();
      ReportWriteFailure(st, SplitJournalPath(st.PacketPath), failure);
      return StageResult::Stop;
    }
  }

  FaultKillPoint("split-journal-written");
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const SplitPart& part = parts[i];
    const std::string& name = names[i];
    const std::string packetPath = st.DataDir + name + ".rd" + n;
    const std::string referencePath = st.DataDir + name + ".tx" + n;
    std::vector<std::string> lines = part.lines;
    const std::string carry = QcCarryLineOfSample(st.packet, part.sample);
    if (!carry.empty()) lines.push_back(carry);
    // On the disk before the original goes: the parts replace it.
    bool ok = SaveLinesDurable(packetPath, lines);
    FaultKillPoint("split-part-packet-written");
    if (ok) ok = SaveLinesDurable(referencePath, lines);
    if (!ok) {
      const int failure = errno;
      abandon();
      ReportWriteFailure(st, packetPath, failure);
      return StageResult::Stop;
    }
    if (!part.writable) rejected.push_back({packetPath, referencePath, part.rejectText});
    FaultKillPoint("split-part-written");
  }

  // The reference file marks the packet as complete: once it is gone the
  // packet is never split again, whatever happens to its packet file.
  if (!DeleteFile(st.ReferencePath)) {
    abandon();
    ShowChoiceDialog(DeleteFailedText(st.ReferencePath), "", "Abbruch");
    return StageResult::Stop;
  }
  FaultKillPoint("split-reference-deleted");
  for (const Rejected& r : rejected)
    if (!RejectPacket(st, r.packetPath, r.referencePath, r.text)) return StageResult::Stop;
  st.SampleOkFlag = rejected.empty();
  if (!DeleteFile(st.PacketPath)) {
    ShowChoiceDialog(DeleteFailedText(st.PacketPath), "", "Abbruch");
    return StageResult::Stop;
  }
  FaultKillPoint("split-packet-deleted");
  DeleteFile(SplitJournalPath(st.PacketPath));
  return StageResult::PacketDone;
}

}  // namespace korvalis
