/*
 * Edits the list of laboratory tests row by row and asks on closing whether to keep the result.
 * Changes go straight into the shared state_.TestList, while the Para1 tick waits in a member
 * until the user agrees to save. modified_ decides whether FormClose asks at all, so an editing
 * method has to set it. TestListIniFileName names the file in use: FormCreate points it at the
 * list in the data folder, loading a base list redirects it, and FormClose points it back before
 * saving or reloading. Row numbers count from 1, so vector positions are always row - 1.
 */
#include "master/test_list_editor.h"

#include <utility>

#include "master/rtf_text.h"
#include "platform/files.h"
#include "platform/services.h"
#include "toolkit/choice.h"
#include "toolkit/dates.h"
#include "toolkit/ini.h"
#include "toolkit/latin1.h"
#include "toolkit/text.h"

namespace korvalis {
namespace {

constexpr int kClearedRows = 10;

// Any answer other than OK counts as a refusal, and the callers then leave the list untouched.
bool Confirmed(MessageKind kind, const std::string& text) {
  const std::string title = Latin1(kind == MessageKind::Warning ? "Warnung" : "Bestätigung");
  return GetUi().ShowMessage(kind, title, text, MessageButtons::OkNo) == MessageResult::Ok;
}

void Notice(const std::string& text) { ShowChoiceDialog(text, "", "Abbruch", ChoiceRight); }

}  // namespace

const std::string& TestListHelpText() {
  static const std::string text = Latin1(
      "Hinweise zur Test-Liste\n"
      "\n"
      "Alle mit X markierten Tests werden unter ihrem Alias-Namen weitergegeben.\n"
      "\n"
      "Ein Doppelklick ändert die Auswahl.\n"
      "\n"
      "Die Reihenfolge lässt sich durch Ziehen in der grauen Spalte ändern.\n"
      "\n"
      "Um die anderen Spalten zu ändern, muss der Editor eingeschaltet sein.\n"
      "\n"
      "Bei nummerierten Tests darf die Spalte \"Test\" nicht geändert werden.\n"
      "\n"
      "Die Spalte \"Einheit\" ist für Geräte gedacht, die Tests ohne Einheit senden.\n"
      "\n"
      "Dort kann auch eine Umrechnung angegeben werden, zum Beispiel [3/1.613]mmol/l: "
      "das erste Zeichen in der Klammer ist die Anzahl der Nachkommastellen (0 bis 9), "
      "das zweite der Operator (+, -, * oder /), der Rest der Faktor (eine Zahl mit "
      "Dezimalpunkt, ohne Tausender-Trennzeichen). [3/1.613]mmol/l teilt den Wert durch "
      "1.613, rundet ihn auf 3 Nachkommastellen und sendet die Einheit mmol/l.\n"
      "\n"
      "Die Spalte \"Normwerte\" enthält Grenzwerte, die mit der LDT-Ausgabe gesendet werden: "
      "Zahlen mit Dezimalpunkt, durch \";\" getrennt, paarweise, der untere Wert zuerst. "
      "Ein unterer Wert kann durch das Wort \"ab\" oder \"bis\" ersetzt werden, dem ein "
      "Leerzeichen folgen muss (das \";\" danach kann dann entfallen). Drei Paare gelten "
      "für Kind, Frau und Mann, in dieser Reihenfolge. Beispiele: 0;4.5;0;6;0;7.3   "
      "bis 4.5;bis 6;bis 7.3   ab 20\n"
      "\n"
      "Ein einzelnes Paar gilt unabhängig von Alter und Geschlecht.");
  return text;
}

TestListEditor::TestListEditor(MasterState& state, std::string programFolder, TestListPrompts& prompts)
    : state_(state), programFolder_(std::move(programFolder)), prompts_(prompts), helpText_(TestListHelpText()) {}

// Built from DataDir at each call, so it follows the folder valid at that moment.
std::string TestListEditor::TestListFile() const { return JoinPath(state_.DataDir, kTestListFileName); }

std::string TestListEditor::Label2() const { return std::to_string(state_.TestList.TestListCount()) + " Tests"; }

// Replaces the whole list in memory, so unsaved edits are gone afterwards.
void TestListEditor::Load() { state_.TestList = LoadTestList(); }

void TestListEditor::FormCreate() {
  // The file is named before it is first read.
  TestListIniFileName = TestListFile();
  Load();
  para1Checked_ = state_.settings.Para1;
}

// Begins a new round of editing: the tick is taken from the settings again, which drops one the
// user declined to save, and earlier changes no longer count. The list itself is not reloaded
// here.
void TestListEditor::FormShow() {
  para1Checked_ = state_.settings.Para1;
  modified_ = false;
  const std::optional<std::string> rtf = ReadFileBytes(JoinPath(state_.DataDir, "filter.rtf"));
  // When the file is missing or cannot be converted, the help text held so far stays, at first the
  // built-in one.
  if (rtf) {
    if (const std::optional<std::string> text = RtfToPlainText(*rtf)) helpText_ = *text;
  }
}

void TestListEditor::FormClose() {
  // Done before the early return, so the editor is off at the next opening even when nothing was
  // changed.
  editorDown_ = false;
  if (!modified_) return;
  // A base list just loaded is never written back to itself.
  TestListIniFileName = TestListFile();
  GetUi().Beep();
  const MessageResult answer =
      GetUi().ShowMessage(MessageKind::Question, Latin1("Bestätigung"), "Setup sichern ?", MessageButtons::YesNo);
  if (answer != MessageResult::Yes) {
    // Reads the list in the data folder again, which undoes the edits and also drops a base list
    // loaded in the meantime. The Para1 setting keeps its old value.
    Load();
    return;
  }
  // The list stays as edited when it cannot be written, so nothing is lost.
  if (!SaveTestList(state_.TestList)) {
    Notice("Die Test-Liste konnte nicht gespeichert werden:\r\n" + TestListIniFileName);
  }
  // Taken over even when the list could not be written, since the user did agree to save.
  state_.settings.Para1 = para1Checked_;
}

// Offers the cell's present text for editing and writes to the cell only when the answer is
// accepted. Entering "mg|dl" gives a notice and false, and the old text stays.
bool TestListEditor::Ask(const std::string& caption, const std::string& prompt, std::string& cell) {
  const std::string answer = prompts_.InputBox(caption, prompt, cell);
  // A "|" would split the record field the text goes into.
  if (answer.find('|') != std::string::npos) {
    Notice("Das Zeichen \"|\" ist in der Test-Liste nicht erlaubt !");
    return false;
  }
  cell = answer;
  return true;
}

void TestListEditor::gitterDblClick(int row, int column) {
  modified_ = true;
  if (!ValidRow(row)) return;
  // With the editor switched off, a double click in any column toggles the mark, so the texts
  // cannot be changed by accident.
  if (!editorDown_) column = 1;
  TTestListEntry& entry = Row(row);
  switch (column) {
    case 1:
      Zeilemarkieren1Click(row);
      break;
    case 2:
      // The alias is filled only after an accepted entry and only while it is empty: entering
      // "GLU" for a new row makes the alias "GLU" too, but an alias already chosen is kept.
      if (Ask(Latin1("Eingabe Laborgerät-Testident"), "genaue Bezeichnung angeben (Leerzeichen trennt)", entry.ident) &&
          entry.alias.empty()) {
        entry.alias = entry.ident;
      }
      break;
    case 3:
      Ask("Eingabe Alias-Name", "Test: " + entry.ident, entry.alias);
      break;
    case 4:
      Ask("Eingabe Einheit", "Test: " + entry.ident, entry.unit);
      break;
    case 5: {
      // A copy is edited so that the cell stays as it was when the entry is refused for a "|".
      std::string value = entry.norm;
      if (!Ask("Eingabe Normwerte", "Test: " + entry.ident + " (Hinweise im Infofeld beachten)", value)) break;
      // Stored in lower case, so "BIS 4.5" becomes "bis 4.5" before the check. A range that fails
      // the check stays in the cell and is only reported.
      entry.norm = AsciiLower(value);
      if (!IsValidNormRange(entry.norm)) Notice(Latin1("Angabe Normwerte ungültig !"));
      break;
    }
    default:
      break;
  }
}

void TestListEditor::Zeilemarkieren1Click(int row) {
  modified_ = true;
  if (!ValidRow(row)) return;
  std::string& mark = Row(row).mark;
  // Blanks and case do not matter when reading the mark: " x " counts as set and becomes "-".
  // Anything else, an empty mark included, becomes "X".
  mark = AsciiUpper(TrimSpaces(mark)) == "X" ? "-" : "X";
}

void TestListEditor::Zeileeinfgen1Click(int row) {
  if (!Confirmed(MessageKind::Question, Latin1("Sie möchten eine Zeile einfügen ?"))) return;
  std::vector<TTestListEntry>& rows = state_.TestList.rows;
  // Without a current row the new one comes last.
  const int at = ValidRow(row) ? row : state_.TestList.TestListCount() + 1;
  // The position is turned into an offset from 0: row 2 inserts before the present second row, and
  // with five rows and no current one, 6 gives offset 5, the end of the list.
  rows.insert(rows.begin() + (at - 1), TTestListEntry{});
  modified_ = true;
}

void TestListEditor::Zeilelschen1Click(int row) {
  if (!Confirmed(MessageKind::Question, Latin1("Sie möchten diese Zeile löschen ?"))) return;
  if (!Confirmed(MessageKind::Warning, Latin1("Sie möchten diese Zeile wirklich löschen ?"))) return;
  // An offset outside the list must not reach erase, where it would be undefined behaviour.
  if (!ValidRow(row)) return;
  state_.TestList.rows.erase(state_.TestList.rows.begin() + (row - 1));
  modified_ = true;
}

void TestListEditor::Tabellelschen1Click() {
  // Leaves ten empty rows carrying "-", the same mark that Zeilemarkieren1Click gives a deselected
  // row. The file is unchanged until the close is answered with yes.
  state_.TestList.rows.assign(kClearedRows, TTestListEntry{"-", "", "", "", ""});
  modified_ = true;
}

void TestListEditor::OriginalWerteladen1Click() {
  if (!Confirmed(MessageKind::Warning,
                 Latin1("Original-Testtabelle wiederherstellen !\r\nBetätigen Sie dazu den OK-Button."))) {
    return;
  }
  const std::string file = prompts_.OpenFileName("Basisliste Laborwerte (BL) laden ...", programFolder_, "*.bl", "bl");
  if (file.empty()) return;
  // Load reads whatever file is named here, so the name must be set first. Setting modified_ makes
  // sure that FormClose does not return early and leave the base list as the current file.
  TestListIniFileName = file;
  modified_ = true;
  Load();
}

void TestListEditor::TasteEditorClick(bool down) { editorDown_ = down; }

void TestListEditor::Para1Click(bool checked) {
  // Only remembered here; the settings receive it in FormClose after a yes.
  para1Checked_ = checked;
  modified_ = true;
}

void TestListEditor::gitterRowMoved(int fromRow, int toRow) {
  if (!ValidRow(fromRow) || !ValidRow(toRow) || fromRow == toRow) return;
  std::vector<TTestListEntry>& rows = state_.TestList.rows;
  TTestListEntry moved = std::move(rows[static_cast<size_t>(fromRow - 1)]);
  rows.erase(rows.begin() + (fromRow - 1));
  // toRow is the row's final place, so no correction is needed after the erase. Moving row 1 to 3
  // in A B C D leaves B C D, and offset 2 gives B C A D; moving row 4 to 2 gives A D B C.
  rows.insert(rows.begin() + (toRow - 1), std::move(moved));
  modified_ = true;
}

}  // namespace korvalis
