#pragma once
// Validation of a converted packet into its result lines, and the rejection
// that follows it (two stages of the evaluation tick).
#include <string>
#include <string_view>

#include "evaluation/master_state.h"

namespace korvalis {

// Counted by the validation.
struct ValidationCounts {
  int P = 0;
  int O = 0;
  int R = 0;
  int L = 0;
};

inline constexpr std::string_view kFifteenBars = "|||||||||||||||";

// The validation: copies the records of the packet line list into the result lines
// (frame digit removed, comments attached, Para1 rewrite, customer checks),
// counts them and sets AbortFlag, StructureErrorFlag, SampleOkFlag and
// NoTestFlag. PacketDone when a check rejected the packet on the way
// ("Patienten-ID falsch !", "Falscher Barcode!", "Falsches Geschlecht!"),
// else Continue. `counts` (optional) receives the counters.
StageResult ValidatePacket(MasterState& state, ValidationCounts* counts = nullptr);

// After the archive copy: rejects the packet when a flag says so ("Fehler im Datenaufbau",
// else "Abbruch durch Analyseger\xE4t !", else "kein Test !"): PacketDone;
// otherwise Continue.
StageResult RejectAfterValidation(MasterState& state);

// Field 4 of a C record with every "^" replaced by " - ".
std::string CommentText(std::string_view commentRecord);

// Number of P records among the result lines as the validation counts them
// (a quality-control packet without one counts as one patient).
int PatientRecordCount(const MasterState& state);

}  // namespace korvalis
