/*
 * Keeps one process-wide pointer to the installed patient dialog. It never deletes the object, so
 * the installer keeps ownership and must keep it alive while installed.
 */
#include "evaluation/patient_dialog.h"

#include <cstdio>
#include <cstdlib>

namespace korvalis {
namespace {

PatientDialog* g_dialog = nullptr;

}  // namespace

PatientDialog& GetPatientDialog() {
  if (g_dialog == nullptr) {
    std::fputs("korvalis: no patient dialog installed\n", stderr);
    std::abort();
  }
  return *g_dialog;
}

void InstallPatientDialog(PatientDialog* dialog) { g_dialog = dialog; }
PatientDialog* InstalledPatientDialog() { return g_dialog; }

}  // namespace korvalis
