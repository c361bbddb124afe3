#pragma once
// The practice software's BDT (or GDT) request: the patient to be measured,
// read once at start-up. The import itself comes later; until then the
// start-up calls it and nothing is read.
#include <optional>
#include <string>

#include "platform/clock.h"

namespace korvalis {

struct TBdtRequest {
  int BdtPatientNumber = -1;
  std::string BdtRequestPatientId;
  std::string BdtSurname;
  std::string BdtFirstName;
  std::optional<DateTime> BdtBirthDate;  // none when missing
  std::string BdtSex;                    // "M", "W", "U" or empty
  std::string DoctorNumber;              // field 0201 of the request
  std::string DoctorName;                // field 0203 of the request
  bool BdtRequestMode = false;
  std::string BdtRequestCaption;
};

// Patient number -1, all texts empty, no birth date, no request mode.
void ClearBdtRequestPatient(TBdtRequest& request);

// Reads the request file into `request` and may write cd3200.sen into the
// data folder. Sets IniFileName to iniFileName before it reads a setting.
// Never stops the start: a failure leaves what was read so far.
void ImportBdtRequest(const std::string& requestFile, const std::string& iniFileName, const std::string& dataDir,
                      TBdtRequest& request);

}  // namespace korvalis
