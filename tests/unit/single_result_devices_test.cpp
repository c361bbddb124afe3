// NYCOCARD, REFLOTRON, MiniVidas and the two file classes: small packets as
// the satellite stores them, through the conversion, lines compared exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/conversion_fixture.h"

namespace korvalis {
namespace {

using Lines = std::vector<std::string>;

// Sends small packets through Convert and compares state.PacketLines record by record. When
// Convert returns false, folder and flags tell the kind of failure: error/ with no flag set, or
// notest/ with NoTestFlag.
class SingleResultTest : public test::ConversionFixture {
 protected:
  // A silent move: error/, no dialog, no event line, but a log line naming
  // the reason.
  void ExpectSilentMove(const std::string& reason) {
    // The dialog check is left to the caller, because a REFLOTRON packet has already shown its
    // boxes when it is moved.
    EXPECT_TRUE(InError());
    EXPECT_FALSE(state.NoTestFlag);
    EXPECT_FALSE(state.AbortFlag);
    EXPECT_TRUE(state.Memo1.empty());
    EXPECT_NE(Log().find("X0100001.rd1 > error (" + reason), std::string::npos) << Log();
  }
};

// ---- NYCOCARD -------------------------------------------------------------------

Lines Nycocard(const std::string& line) { return {"12.03.2024 10:31:05", "<NYCOCARD>", line, "<NYCOCARD>"}; }

// Header and result time both come from the packet's first line, 12.03.2024 10:31:05 giving
// 20240312103105, so the result record alone differs between the cases.
Lines NycocardRecords(const std::string& result) {
  return {"H|\\^&|||NYCOCARD^|||||||||20240312103105", "P|1|||||", "O|1||Sample #^", result, "L|1|N"};
}

TEST_F(SingleResultTest, NycocardTests) {
  struct Case {
    const char* line;
    const char* result;
  };
  // Text before the marker is dropped, and the test name is what stands between marker and "=".
  // ">200" has no unit of its own and still gets mg/l. A missing value after "=" is accepted: the
  // record keeps an empty value field and ends in two bars instead of three.
  for (const Case& c : {
           Case{"NycoCard READER II..Me\xE2ung HbA1c = 5.6 %..",
                "R|1|^^^HbA1c|5.6|%||||F|||20240312103105|||"},
           Case{"..Me\xE2ung CRP mg/l = 12.5 ..", "R|1|^^^CRP mg/l|12.5|mg/l||||F|||20240312103105|||"},
           Case{"Me\xE2ung D-Dimer = 0.3mg/l", "R|1|^^^D-Dimer|0.3|mg/l||||F|||20240312103105|||"},
           // every occurrence of the marker is cut away
           Case{"Me\xE2ung 1 Me\xE2ung crp mg/l = 7", "R|1|^^^crp mg/l|7|mg/l||||F|||20240312103105|||"},
           Case{"Me\xE2ung CRP mg/l =", "R|1|^^^CRP mg/l||mg/l||||F|||20240312103105||"},
           // readings outside the measuring range keep their sign
           Case{"Me\xE2ung CRP mg/l = <8 ..", "R|1|^^^CRP mg/l|<8|mg/l||||F|||20240312103105|||"},
           Case{"Me\xE2ung D-Dimer = >200", "R|1|^^^D-Dimer|>200|mg/l||||F|||20240312103105|||"},
       }) {
    SCOPED_TRACE(c.line);
    // The class name is in lower case here and in capitals in the next test; both must reach the
    // same conversion.
    ASSERT_TRUE(Convert("nycocard", Nycocard(c.line)));
    EXPECT_EQ(state.PacketLines, NycocardRecords(c.result));
  }
}

TEST_F(SingleResultTest, NycocardSilentMovesAreLogged) {
  struct Case {
    Lines lines;
    const char* reason;
  };
  // A line without the marker gives the same reason as one without "=", although "Messung CRP =
  // 12.5" has the sign. "n.a." and a lone "<" fail for want of a digit, whereas nothing at all
  // after "=" passes in the test above.
  for (const Case& c : {
           Case{Nycocard("Me\xE2ung CRP 12.5"), "NYCOCARD: kein \"=\""},
           Case{Nycocard("Messung CRP = 12.5"), "NYCOCARD: kein \"=\""},
           Case{Nycocard("Me\xE2ung Glucose = 90"), "NYCOCARD: unbekannter Test Glucose"},
           Case{Nycocard("Me\xE2ung CRP = n.a."), "NYCOCARD: Wert ohne Zahl"},
           Case{Nycocard("Me\xE2ung CRP = <"), "NYCOCARD: Wert ohne Zahl"},
           Case{{"12.03.2024 10:31:05", "<NYCOCARD>"}, "NYCOCARD: keine Messzeile"},
       }) {
    SCOPED_TRACE(c.reason);
    EXPECT_FALSE(Convert("NYCOCARD", c.lines));
    ExpectSilentMove(c.reason);
    EXPECT_TRUE(ui.shown.empty());
  }
}

// ---- REFLOTRON --------------------------------------------------------------------

// One printed block of seven lines and its separator.
Lines ReflotronBlock(const std::string& date, const std::string& result) {
  // The date is the second line and the result the fourth. The mmol/l line has to be passed over:
  // the expected records carry 245.0 mg/dl and no 6.34.
  return {"REFLOTRON Plus", date, "Nr.      0012", result, "     6.34 mmol/l", "", "------------------", ""};
}

Lines Reflotron(const std::vector<Lines>& blocks) {
  Lines lines = {"12.03.2024 10:31:05", "<STX>"};
  for (const Lines& b : blocks) lines.insert(lines.end(), b.begin(), b.end());
  lines.push_back("<ETX>");
  return lines;
}

TEST_F(SingleResultTest, ReflotronOneBlockWithItsTwoBoxes) {
  const Lines packet = Reflotron({ReflotronBlock("12.03.24 10:25:13", "CHOL  245.0 mg/dl")});
  ASSERT_TRUE(Convert("REFLOTRON", packet));
  // The header does not take the packet's time, while the result takes the block's: 12.03.24
  // 10:25:13 becomes 20240312102513.
  EXPECT_EQ(state.PacketLines, (Lines{"H|\\^&|||REFLOTRON^|||||||||19991231235959", "P|1|||||", "O|1||Sample #^",
                                      "R|1|^^^CHOL|245.0|mg/dl||||F|||20240312102513|||", "L|1|N"}));
  ASSERT_EQ(ui.shown.size(), 2u);
  EXPECT_EQ(ui.shown[0].what, ScriptedUi::Shown::What::Message);
  EXPECT_EQ(ui.shown[0].buttons, MessageButtons::Ok);
  // The text is the date line, "X : ", the block's index counted from 0, and the date line again,
  // which runs into the index: "0" and "12.03.24" read as "012.03.24".
  EXPECT_EQ(ui.shown[0].text, "12.03.24 10:25:13X : 012.03.24 10:25:13");
  // the separator after the dashes is gone
  EXPECT_EQ(ui.shown[1].text,
            "<STX>\r\nREFLOTRON Plus\r\n12.03.24 10:25:13\r\nNr.      0012\r\nCHOL  245.0 mg/dl\r\n"
            "     6.34 mmol/l\r\n\r\n------------------\r\n<ETX>\r\n");
}

TEST_F(SingleResultTest, ReflotronLayoutByEachLinesTwelfthCharacter) {
  // In "CHOL  245.0 mg/dl" the twelfth character is a blank and the unit follows it. In the UREA
  // and CREA lines it is already the g of mg/dl, so the value ends at the tenth. CHEK has the
  // blank again, which shows that the choice is made anew for each block.
  const Lines packet = Reflotron({ReflotronBlock("12.03.24 10:25:13", "UREA 45.00mg/dl"),
                                  ReflotronBlock("12.03.24 10:27:00", "CREA 0.500mg/dl"),
                                  ReflotronBlock("12.03.24 10:29:59", "CHEK -12.00 U/l")});
  ASSERT_TRUE(Convert("REFLOTRON", packet));
  // One header and one L record enclose all blocks; each block brings its own P, O and R, and R
  // starts again at 1.
  EXPECT_EQ(state.PacketLines,
            (Lines{"H|\\^&|||REFLOTRON^|||||||||19991231235959", "P|1|||||", "O|1||Sample #^",
                   "R|1|^^^UREA|45.00|mg/dl||||F|||20240312102513|||", "P|1|||||", "O|1||Sample #^",
                   "R|1|^^^CREA|0.500|mg/dl||||F|||20240312102700|||", "P|1|||||", "O|1||Sample #^",
                   "R|1|^^^CHEK|-12.00|U/l||||F|||20240312102959|||", "L|1|N"}));
  EXPECT_EQ(ui.shown.size(), 6u);
  EXPECT_EQ(ui.shown[4].text, "12.03.24 10:29:59X : 212.03.24 10:29:59");
}

TEST_F(SingleResultTest, ReflotronFiveBlocksAreFiveResultsAndTheirPartsStay) {
  std::vector<Lines> blocks(5, ReflotronBlock("12.03.24 10:25:13", "CHOL  245.0 mg/dl"));
  ASSERT_TRUE(Convert("REFLOTRON", Reflotron(blocks)));
  int results = 0;
  // rfind from position 0 matches only at the front of the line, and the bool adds 0 or 1.
  // Identical blocks must not be merged.
  for (const std::string& line : state.PacketLines) results += line.rfind("R|", 0) == 0;
  EXPECT_EQ(results, 5);

  // A part written by the split is left as it is.
  const Lines part = {"H|\\^&|||REFLOTRON^|||||||||19991231235959", "P|1|||||", "O|1||Sample #^",
                      "R|1|^^^CHOL|245.0|mg/dl||||F|||20240312102513|||", "L|1|N"};
  // The first conversion left its boxes in the list; unless it is cleared, the check for no box
  // below would fail.
  ui.shown.clear();
  ASSERT_TRUE(Convert("REFLOTRON", part));
  EXPECT_EQ(state.PacketLines, part);
  EXPECT_TRUE(ui.shown.empty());
}

TEST_F(SingleResultTest, ReflotronSilentMoves) {
  struct Case {
    Lines packet;
    std::size_t boxes;
    const char* reason;
  };
  const Lines good = ReflotronBlock("12.03.24 10:25:13", "CHOL  245.0 mg/dl");
  // One bad block sends the whole packet to error/, even after a good one: the first case shows
  // two boxes for CHOL and two for GLU before GLU is refused. A missing colon and a four-digit
  // year both break the date line.
  for (const Case& c : {
           // the boxes of a block come before its checks
           Case{Reflotron({good, ReflotronBlock("12.03.24 10:27:00", "GLU   98.0 mg/dl")}), 4,
                "REFLOTRON: unbekannter Test GLU"},
           Case{Reflotron({ReflotronBlock("12.03.24 10:25 13", "CHOL  245.0 mg/dl")}), 2,
                "REFLOTRON: Datumszeile"},
           Case{Reflotron({ReflotronBlock("12.03.2024 10:25:13", "CHOL  245.0 mg/dl")}), 2,
                "REFLOTRON: Datumszeile"},
       }) {
    SCOPED_TRACE(c.reason);
    ui.shown.clear();
    EXPECT_FALSE(Convert("REFLOTRON", c.packet));
    ExpectSilentMove(c.reason);
    EXPECT_EQ(ui.shown.size(), c.boxes);
  }
}

// ---- MiniVidas ----------------------------------------------------------------------

Lines MiniVidas(const std::string& record) {
  // The literal is split because "\x021" would be read as a single hex escape.
  return {"12.03.2024 10:31:05", "<ENQ>", "\x02" "1", record, "<EOT>"};
}

TEST_F(SingleResultTest, MiniVidasTaggedRecord) {
  struct Case {
    const char* record;
    Lines expected;
  };
  // "ci 47-11" is reduced to 4711 and fills both P and O; when ci is empty or absent, P stays bare
  // and O gets 1000. The date has the month first, 03/12/24 giving 20240312, and the time gains
  // seconds 00. The order of td and tt does not matter.
  for (const Case& c : {
           // tags count only at a field's start: "pnMartin" holds "rt"
           Case{"\x1Emtrsl|pnMartin|ci 47-11|rtCRP |qn12.5 mg/l |td03/12/24|tt10:30|\x1D",
                {"H|\\^&|||MiniVidas|||||||||20240312103105", "P|1||4711", "O|1||4711",
                 "R|1|^^^CRP|12.5|mg/l|||||||20240312103000", "L|1|N"}},
           Case{"mtrsl|ci|rtTSH|qn0.21 mIU/ml |td12/31/23|tt23:59|",
                {"H|\\^&|||MiniVidas|||||||||20240312103105", "P|1", "O|1||1000",
                 "R|1|^^^TSH|0.21|mIU/ml|||||||20231231235900", "L|1|N"}},
           // no "ci" at all, and the date as the record's last field
           Case{"mtrsl|rtFT4|qn9 pg/ml |tt08:05|td01/02/24|",
                {"H|\\^&|||MiniVidas|||||||||20240312103105", "P|1", "O|1||1000",
                 "R|1|^^^FT4|9|pg/ml|||||||20240102080500", "L|1|N"}},
       }) {
    SCOPED_TRACE(c.record);
    ASSERT_TRUE(Convert("MiniVidas", MiniVidas(c.record)));
    EXPECT_EQ(state.PacketLines, c.expected);
  }
  EXPECT_EQ(state.RawDeviceRecord, "mtrsl|rtFT4|qn9 pg/ml |tt08:05|td01/02/24|");
}

// The record has neither mtrsl nor tags. That sets NoTestFlag and leads to notest/, unlike a
// NYCOCARD packet without its measuring line, which is moved to error/.
TEST_F(SingleResultTest, MiniVidasWithoutRecordGoesToNotest) {
  EXPECT_FALSE(Convert("MiniVidas", MiniVidas("VIDAS|CRP|12")));
  EXPECT_TRUE(state.NoTestFlag);
  EXPECT_TRUE(InNoTest());
}

// ---- DATEI-QZR, DATEI-ASTM ------------------------------------------------------------

Lines Qzr(const Lines& file) {
  // The file name follows the packet time without a separator; the time must still be read, as the
  // expected headers carry 20240312103105.
  Lines lines = {"12.03.2024 10:31:05test.qzr", "<STX>"};
  lines.insert(lines.end(), file.begin(), file.end());
  lines.push_back("<ETX>");
  return lines;
}

// Expected where the file has no Laborgeraet line, so that the class name fills the device field.
const char* const kQzrHeader = "H|\\^&|||DATEI-QZR|||||||||20240312103105";

TEST_F(SingleResultTest, DateiQzrFiles) {
  struct Case {
    const char* what;
    Lines file;
    Lines expected;
  };
  // The R number is the line's position after the last separator, or in the whole file if there is
  // none. Lines without a result count too, so a blank line or an Operator line in front makes GLU
  // R|2. Operator and time are written to R|1 alone, and a file that starts with R|2 has neither.
  // "Datum 1.2.14" with "Zeit 9:05" is padded to 20140201090500. Of "Operator Dr. Meier" the
  // second word counts, giving "Dr.".
  for (const Case& c : {
           Case{"padding",
                {"Laborgeraet\tReflo", "Patienten-ID 4711", "Datum 1.2.14", "Zeit 9:05", "-----------",
                 "GLU mg/dl 98", "HB\tg/dl 14.1", "Operator Meier"},
                {"H|\\^&|||Reflo|||||||||20240312103105", "P|1||4711", "O|1||sample #^auto",
                 "R|1|^^^GLU|98|mg/dl||||F||Meier|20140201090500", "R|2|^^^HB|14.1|g/dl||||F", "L|1|N"}},
           Case{"blank line after the separator",
                {"Datum 01.02.2014", "Zeit 09:05", "--------------------", "", "GLU mg/dl 98"},
                {kQzrHeader, "P|1||", "O|1||sample #^auto", "R|2|^^^GLU|98|mg/dl||||F", "L|1|N"}},
           Case{"four-digit year, the last separator",
                {"-----------", "NA mmol/l 1", "Datum 01.02.2014", "Zeit 09:05", "-----------", "K mmol/l 4.1"},
                {kQzrHeader, "P|1||", "O|1||sample #^auto", "R|1|^^^K|4.1|mmol/l||||F|||20140201090500",
                 "L|1|N"}},
           Case{"a time with seconds gives the packet time",
                {"Datum 1.12.14", "Zeit 9:05:30", "-----------", "K mmol/l 4.1"},
                {kQzrHeader, "P|1||", "O|1||sample #^auto", "R|1|^^^K|4.1|mmol/l||||F|||20240312103105",
                 "L|1|N"}},
           // without a separator header lines of three words are no results
           Case{"no separator",
                {"Operator Dr. Meier", "GLU mg/dl 98", "Zeit 9:05 Uhr"},
                {kQzrHeader, "P|1||", "O|1||sample #^auto", "R|2|^^^GLU|98|mg/dl||||F", "L|1|N"}},
           Case{"no separator, a result first",
                {"GLU mg/dl 98", "Operator Dr. Meier"},
                {kQzrHeader, "P|1||", "O|1||sample #^auto", "R|1|^^^GLU|98|mg/dl||||F||Dr.|20240312103105",
                 "L|1|N"}},
       }) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Convert("DATEI-QZR", Qzr(c.file)));
    EXPECT_EQ(state.PacketLines, c.expected);
  }
}

TEST_F(SingleResultTest, FileClassesPassPartsAndRecordsAndRejectEmptyPackets) {
  const Lines part = {kQzrHeader, "P|1||", "O|1||sample #^auto", "R|1|^^^K|4.1|mmol/l||||F", "L|1|N"};
  ASSERT_TRUE(Convert("DATEI-QZR", part));
  EXPECT_EQ(state.PacketLines, part);

  // For this class even the frame and the time line with the file name stay in; nothing is
  // rewritten.
  const Lines astm = {"12.03.2024 10:31:05a.astm", "<STX>", "H|\\^&|||X", "P|1", "O|1", "R|1|^^^K|4.1", "L|1|N",
                      "<ETX>"};
  ASSERT_TRUE(Convert("DATEI-ASTM", astm));
  EXPECT_EQ(state.PacketLines, astm);

  for (const char* deviceClass : {"DATEI-QZR", "DATEI-ASTM"}) {
    SCOPED_TRACE(deviceClass);
    // An empty list has no first line to read a time from, and it counts as no test, not as an
    // error.
    EXPECT_FALSE(Convert(deviceClass, {}));
    EXPECT_TRUE(state.NoTestFlag);
    EXPECT_TRUE(InNoTest());
  }
}

}  // namespace
}  // namespace korvalis
