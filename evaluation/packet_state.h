#pragma once
// What the evaluation knows about the packet in hand: read from its result
// records by ParseRecords, preset by some conversions, changed by the patient
// assignment and read by the writers. All texts are latin-1.
#include <string>
#include <vector>

namespace korvalis {

struct TPacketState {
  // H.5: analyser name, second name, rest ("^" of the rest turned into "-")
  std::string DeviceName1;
  std::string DeviceName2;
  std::string DeviceName3;
  std::string HeaderDisplayTime;  // dd.mm.yyyy hh:mm:ss from H.14

  std::string PatientId;        // P.4; later the dialog's, the request's or an automatic id
  std::string DevicePatientId;  // P.4 as the device sent it
  std::string PatientName;      // P.6 up to the first "^"
  std::string PatientFirstName; // P.6 between the first and the second "^"
  std::string BirthDate;        // dd.mm.yyyy from P.8; ddmmyyyy after the dialog or the request
  std::string SexCode = "0";    // "0" unknown, "1" male, "2" female

  std::string SampleId;       // O.4 up to the first "^" ("QC" for an empty O.4 of a QC packet)
  std::string SampleIdPart2;  // O.4 after the first "^"
  std::string CollectionTime; // O.8
  std::string Measurement1;   // O.16 components 1..4
  std::string Measurement2;
  std::string Measurement3;
  std::string Measurement4;
  std::string Comment1;  // O.30..O.32
  std::string Comment2;
  std::string Comment3;

  std::string Operator;           // R.11 of the first R record that has one
  std::string ReportDate;         // ddmmyyyy
  std::string ReportTime;         // hhmm
  std::string ReportTimeSeconds;  // hhmmss

  // Quality control, set by the conversions of the classes that know QC packets.
  bool QcFlag = false;
  std::string QcBatch;
  std::string QcLevels;       // level digits, e.g. "13"
  std::string QcPatientText;  // report name of a QC packet
  // The same per sample (P record, in order) where a conversion knows it: a
  // packet of several controls is split, and each part keeps its own level
  // and batch.
  struct SampleQc {
    bool flag = false;
    std::string batch, levels, patientText;
  };
  std::vector<SampleQc> QcBySample;

  // K-1000: the RDW flag of the D1U record ("C" = RDW-CV), for the test list.
  std::string K1000RdwMark;

  int TestCount = 0;  // R records passed on to the writers
};

// Everything back to the state of a fresh packet. The tick calls it for every
// packet before the conversion, so nothing of the packet before (a patient, a
// QC mark) can leak into the next one.
void ResetPacketState(TPacketState& state);

// A part that the split by patient writes is converted again at its own tick,
// and the conversions that skip such parts cannot see that the packet was a QC
// measurement. The split therefore appends this line (no "|", so the validation
// passes over it) to the part of a QC packet; the conversion frame takes it out
// again and restores the QC state before the conversion runs.
// Empty when the state is no QC packet.
std::string QcCarryLine(const TPacketState& state);
// The line for the part of sample `index` (0-based P record): that sample's
// own state when the conversion recorded one, else the packet's.
std::string QcCarryLineOfSample(const TPacketState& state, int index);
// Finds the line in a packet whose first line is an H record, removes it and
// restores QcFlag, QcLevels, QcBatch and QcPatientText from it. true when found.
bool TakeQcCarryLine(std::vector<std::string>& lines, TPacketState& state);

}  // namespace korvalis
