#pragma once
// The setup dialog's work without its widgets: filling the controls when the
// dialog is shown, the port line editor, the standard settings and the save
// when it closes. The Qt form (master/forms/setup_form.*) copies its controls
// into a SetupFormState, calls these and shows the state again.
#include <string>
#include <vector>

#include "evaluation/master_state.h"
#include "master/main_window.h"
#include "master/supervision.h"

namespace korvalis {

// The items of the choice controls, in list order.
const std::vector<std::string>& SetupBaudRates();       // boxbaud1: what the supervision accepts
const std::vector<std::string>& SetupParityItems();     // boxpari1
const std::vector<std::string>& SetupDataBitsItems();   // boxbit1
const std::vector<std::string>& SetupStopBitsItems();   // boxstopp1
const std::vector<std::string>& SetupHandshakeItems();  // boxtype1
const std::vector<std::string>& SetupDateOrderItems();  // rfdatum, the empty item first

inline constexpr int kSetupPageAllgemeines = 0;
inline constexpr int kSetupPageSchnittstelle = 1;
inline constexpr int kSetupPageBdtTexte = 2;
inline constexpr int kSetupPageNormwerte = 3;

// Every control of the dialog as text or tick. A choice control holds the text
// of its chosen item; the empty text means no item is chosen (rfdatum: its
// empty item and no item save the same).
struct SetupFormState {
  // Allgemeines
  std::string Edit0201, Edit0203, Edit0205, Edit0215, Edit0216, Edit8300, Edit0101, Edit8312;
  std::string EditDateiAlter;
  std::string Anzeige9211, Anzeige9106, AnzeigeLogDatei, AnzeigePfadDaten, AnzeigePfadLDT;
  bool isbeidessenden = false, isautonummer = false;
  bool _isIgnoreAlert = false, _istreshold = false, _isCRC = false;
  bool _is8411 = false, _is8480 = false, _is8490 = false, _is8490a = false;

  // Schnittstelle
  bool iscom1 = true;
  int PortCom = 1;
  std::string boxbaud1, boxpari1, boxbit1, boxstopp1, boxtype1;
  std::string boxgeraeteklasse1;  // editable: as typed
  std::string EditXTimeout1, EditTimeoutTotal1;
  std::string Label1;  // the port line that the save stores
  std::vector<std::string> lg1Items;
  std::string lg1;  // the chosen device class
  std::string rfdatum;
  bool isF1 = false, isDE1 = false, isLDT1 = false, isbdt1 = false, isform1 = false;
  // iscom1, isform1, isDE1, isF1, isLDT1, isbdt1, lg1, LabelLG1, TF1, Label1, rfdatum
  bool portControlsEnabled = true;

  // BDT-Vor-/Nachtext
  std::string eingabevortext, eingabenachtext;

  // Normwerte
  bool isNormwerteSenden = false, isNormwerteAbhaengig = false;
  bool isNormwerteAbhaengigEnabled = true;
  int alterkind = 16;
  bool PanelKindVisible = false;

  bool RestartNeededFlag = false;
  // The page shown; the form keeps it between openings.
  int page = kSetupPageSchnittstelle;
};

// The main program's state the dialog reads and changes.
struct SetupContext {
  MasterState& master;
  SupervisionState& supervision;
  MainWindowState& window;  // _iscom1 (iscomPresent[1]), the labels, the state of "Port1"
  std::string iniFileName;
};

// Whole number 13, 14 or 15 to 1000: the total time-outs the satellite can use.
bool IsValidTotalTimeout(const std::string& text, int& seconds);

class SetupDialogLogic {
 public:
  explicit SetupDialogLogic(SetupContext context) : c_(context) {}

  // Fills every control; runs once per showing.
  void FormActivate(SetupFormState& s);
  // Asks, validates and saves; the dialog closes whatever it returns.
  // True when the values were saved.
  bool FormCloseQuery(SetupFormState& s);

  void TasteSetClick(SetupFormState& s);
  void TasteStandardClick(SetupFormState& s);
  void isNormwerteSendenClick(SetupFormState& s);
  void isNormwerteAbhaengigClick(SetupFormState& s);

  // The text Anzeige9106 shows for a stored 8220/9106.
  static std::string CharacterSetText(const std::string& stored);

 private:
  SetupContext c_;
  std::string lineAtOpening_;
};

}  // namespace korvalis
