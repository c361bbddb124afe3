#pragma once
// The split of a packet with several patients into one new packet pair per
// patient (the tick's patient stage, more than one P record).
#include <string>
#include <vector>

#include "evaluation/master_state.h"

namespace korvalis {

// One part of a split packet: head, one P record with what follows it up to
// the next P or L record, tail.
struct SplitPart {
  std::vector<std::string> lines;
  bool writable = true;    // its last O record has a valid sample id
  std::string rejectText;  // why not: the rejection the part gets
  int sample = -1;         // 0-based number of its P record in the packet; -1 without one
};

// The parts of the result lines, restarting at every P and L record. Lines
// before the first P record go with the first part; a stretch after an L
// record that holds no P record is dropped when it holds no O or R record
// either, and rejected otherwise.
std::vector<SplitPart> CutIntoParts(const std::vector<std::string>& resultLines);

// Writes every part as a new packet pair under the lock, rejects the parts
// that cannot be evaluated into the error folder, and deletes the packet's
// own pair (PacketDone). All or nothing: when the lock cannot be taken, a part
// cannot be written or the packet's reference file cannot be deleted, the
// parts written so far are removed again, a message is shown and the
// evaluation stops with the packet in place (Stop).
StageResult SplitByPatient(MasterState& state);

}  // namespace korvalis
