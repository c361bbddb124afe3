/*
 * Changes the shared MasterState in place: event lines, the evaluation timer, the start-up request
 * and the folder paths. Where the window is told, the state is written first and the hook, if one
 * is set, runs afterwards, so a view that reads the state sees the new value.
 */
#include "evaluation/master_state.h"

#include <cstdio>

namespace korvalis {

void NotifyViewChanged(MasterState& state) {
  if (state.hooks.ViewChanged) state.hooks.ViewChanged();
}

void AddEventLine(MasterState& state, const std::string& line) {
  state.Memo1.push_back(line);
  NotifyViewChanged(state);
}

void SetEvaluationTimer(MasterState& state, bool on) {
  state.TimerAuswertungOn = on;
  if (state.hooks.SetEvaluationTimer) state.hooks.SetEvaluationTimer(on);
}

void TakeBdtRequest(MasterState& state, const TBdtRequest& request) {
  state.BdtRequestMode = request.BdtRequestMode;
  state.BdtPatientNumber = request.BdtPatientNumber;
  state.BdtRequestPatientId = request.BdtRequestPatientId;
  state.BdtSurname = request.BdtSurname;
  state.BdtFirstName = request.BdtFirstName;
  state.BdtSex = request.BdtSex;
  state.BdtRequestCaption = request.BdtRequestCaption;
  // Cleared first, so that a request without a birth date does not keep an earlier one.
  state.BdtBirthDate.clear();
  if (request.BdtBirthDate) {
    char text[48];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", request.BdtBirthDate->day, request.BdtBirthDate->month,
                  request.BdtBirthDate->year);
    state.BdtBirthDate = text;
  }
}

void SetDataFolders(MasterState& state, const std::string& dataDir) {
  std::string dir = dataDir;
  // "/srv/lab" and "/srv/lab/" both give RawDir "/srv/lab/data/"; an empty dataDir stays empty and
  // gives the relative "data/".
  if (!dir.empty() && dir.back() != '/') dir += '/';
  state.DataDir = dir;
  state.RawDir = dir + "data/";
  state.ArchiveDir = dir + "ablage/";
  state.ErrorDir = dir + "error/";
  state.NoTestDir = dir + "notest/";
}

}  // namespace korvalis
