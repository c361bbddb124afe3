#pragma once
// The collective LDT file: every LDT file waiting in the export folder merged
// into one file at the path of [dir] ldtSD, for practice software that reads
// only one fixed name. The merged files are archived and deleted, so each
// result reaches the practice software once.
#include <string>
#include <vector>

#include "evaluation/master_state.h"

namespace korvalis {

// The lines of one collective file from the lines of the LDT files in the
// order given: the first file's header record, every record of the files
// except their 8220 and 8221 records, one trailer whose 9202 holds the bytes
// of the whole file.
std::vector<std::string> MergeLdtFiles(const std::vector<std::vector<std::string>>& files);

// The click on Label11: asks, merges, saves (under a temporary name, then
// renamed), archives and deletes the merged files, and reports.
void Label11Click(MasterState& state);

}  // namespace korvalis
