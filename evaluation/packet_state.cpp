/*
 * Resets the packet state and carries its QC part through one line of text. QcCarryLine joins
 * prefix, levels, batch and patient text with the 0x1F character, and TakeQcCarryLine cuts them
 * apart in the same order, so the two must be changed together.
 */
#include "evaluation/packet_state.h"

#include <algorithm>

namespace korvalis {

namespace {

constexpr char kCarrySeparator = '\x1F';
const std::string kCarryPrefix = std::string("#QC") + kCarrySeparator;

// Nothing in a carried text may end the line, open a field or split the line.
std::string CarrySafe(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c == '|' || c == '\r' || c == '\n' || c == kCarrySeparator) c = ' ';
  }
  return out;
}

}  // namespace

void ResetPacketState(TPacketState& state) { state = TPacketState{}; }

std::string QcCarryLine(const TPacketState& state) {
  if (!state.QcFlag) return {};
  return kCarryPrefix + CarrySafe(state.QcLevels) + kCarrySeparator + CarrySafe(state.QcBatch) + kCarrySeparator +
         CarrySafe(state.QcPatientText);
}

std::string QcCarryLineOfSample(const TPacketState& state, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= state.QcBySample.size()) return QcCarryLine(state);
  const TPacketState::SampleQc& qc = state.QcBySample[static_cast<std::size_t>(index)];
  // A sample with a false flag gives an empty line through this temporary state, even when the
  // packet as a whole is marked as QC.
  TPacketState one;
  one.QcFlag = qc.flag;
  one.QcBatch = qc.batch;
  one.QcLevels = qc.levels;
  one.QcPatientText = qc.patientText;
  return QcCarryLine(one);
}

bool TakeQcCarryLine(std::vector<std::string>& lines, TPacketState& state) {
  // Only the master writes packets that begin with their H record.
  if (lines.empty() || lines.front().rfind("H|", 0) != 0) return false;
  const auto it = std::find_if(lines.begin(), lines.end(),
                               [](const std::string& line) { return line.rfind(kCarryPrefix, 0) == 0; });
  if (it == lines.end()) return false;
  const std::string rest = it->substr(kCarryPrefix.size());
  lines.erase(it);
  const size_t first = rest.find(kCarrySeparator);
  const size_t second = first == std::string::npos ? std::string::npos : rest.find(kCarrySeparator, first + 1);
  state.QcFlag = true;
  state.QcLevels = rest.substr(0, first);
  // For "13", "B7" and "Control" the separators stand at 2 and 5, so the batch takes 5 - 2 - 1 = 2
  // characters. Without a second separator the length is far beyond the end and substr takes all
  // that is left.
  state.QcBatch = first == std::string::npos ? std::string() : rest.substr(first + 1, second - first - 1);
  state.QcPatientText = second == std::string::npos ? std::string() : rest.substr(second + 1);
  return true;
}

}  // namespace korvalis
