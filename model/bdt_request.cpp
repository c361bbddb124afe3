#include "model/bdt_request.h"

#include "toolkit/ini.h"

namespace korvalis {

void ClearBdtRequestPatient(TBdtRequest& request) { request = TBdtRequest{}; }

void ImportBdtRequest(const std::string& requestFile, const std::string& iniFileName, const std::string& dataDir,
                      TBdtRequest& request) {
  // Not read yet: the request leaves the patient empty.
  (void)requestFile;
  (void)dataDir;
  (void)request;
  IniFileName = iniFileName;
}

}  // namespace korvalis
