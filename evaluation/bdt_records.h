#pragma once
// The BDT result records of a packet: appended to the request's answer in BDT
// request mode, or, in send-only mode, one record per packet saved as a file
// of its own for the practice software.
#include <string>
#include <vector>

#include "evaluation/master_state.h"

namespace korvalis {

// Appends the packet's result lines to state.BdtLineList (a fresh list with
// the record head in send-only mode). Sets TestCount in the formatted form.
bool WriteBdtRecords(MasterState& state);

// Send-only mode, before any output of the packet: the file name the record
// will get (".*" numbered), which must be free and in an existing folder.
// false after a notice: the evaluation stops with the packet in place, so no
// LDT file of the packet is written twice.
bool PrepareBdtOutput(MasterState& state);

// Send-only mode: completes the record length, saves the list under the name
// PrepareBdtOutput chose (never over an existing file) and logs it; false
// when it could not be saved.
bool FinishBdtOutput(MasterState& state);

// The text lines of the free-text form: the text cut after the last comma
// within its first 60 characters, again and again.
std::vector<std::string> CutFreeText(std::string text);

}  // namespace korvalis
