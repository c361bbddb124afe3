// The NIDEK eye devices (NT-510, ARK-510A, ARK-710A) and the composite
// templates they share with the lens meter.
#include "evaluation/devices/nidek.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/conversion_fixture.h"
#include "toolkit/choice.h"

namespace korvalis {
namespace {

using Named = std::vector<std::pair<std::string, std::string>>;

class NidekTest : public test::ConversionFixture {
 protected:
  // The fixed clock (10:48:05) and the packet time (10:47:12) differ, so an expected value shows
  // which of the two it came from. The H record stamp and the fallback measurement time below both
  // end in 104805, while 10:47:12 appears only as the first packet line.
  NidekTest() : ConversionFixture(DateTime{2024, 3, 15, 10, 48, 5, 0}) { state.PacketTime = "15.03.2024 10:47:12"; }

  // A SOH packet with the given data lines.
  static std::vector<std::string> Packet(const std::vector<std::string>& data) {
    // The time line survives into state.PacketLines. The blank line and the <SOH> and <EOT> marks
    // around the data do not.
    std::vector<std::string> lines = {"15.03.2024 10:47:12", "", "<SOH>"};
    lines.insert(lines.end(), data.begin(), data.end());
    lines.push_back("<EOT>");
    return lines;
  }

  // Writes an empty template first, because a packet whose class has no template file is rejected.
  // Without template lines, the records hold only what the data lines gave.
  bool ConvertArk(const std::vector<std::string>& data, const std::string& cls = "ARK-510A") {
    PutFile(cls + ".vo", "");
    return Convert(cls, Packet(data));
  }

  // Counts only the Choice entries. The beep that goes with a notice is an entry of its own in
  // ui.shown, so the size of that list would count one notice twice.
  int Notices() const {
    int n = 0;
    for (const auto& s : ui.shown)
      if (s.what == ScriptedUi::Shown::What::Choice) ++n;
    return n;
  }
};

// R02 and L03 announce two and three readings, so the right eye is padded to three with "__" and
// "___". The padding comes after the left eye's results as records 15 and 16. The composites
// follow and read the finished results: ZRA1 takes 16 from RmmHg_M, which came from AV16/2.1. ZTXT
// holds nothing but quoted text and leaves no record.
TEST_F(NidekTest, Nt510PacketBecomesItsRecordsWithComposites) {
  PutFile("NT-510.vo",
          "ZRA1 \"Rechts:_\" #RmmHg_M \"_mmHg\"\r\nZLA1 \"Links:_\" #LmmHg_M \"_mmHg\"\r\n"
          "ZDAT \"Messung_vom_\" *R12a *R12b\r\nZTXT \"nur_Text\"\r\n");
  ASSERT_TRUE(Convert("NT-510", Packet({"DNT\x02IDNT-510", "NO0012", "IP4711", "DA2024.03.15.10:45",
                                        " R02 15/2.0 17/2.3 AV16/2.1", " L03 14/1.9 15/2.0 15/2.0 AV15/2.0"})));
  // The packet lines stay in front of the records built from them. The first data line has lost
  // everything up to and including \x02, so "DNT\x02IDNT-510" is now "IDNT-510". Only R|1 carries
  // the measurement stamp.
  EXPECT_EQ(state.PacketLines,
            (std::vector<std::string>{"15.03.2024 10:47:12",
                                      "IDNT-510",
                                      "NO0012",
                                      "IP4711",
                                      "DA2024.03.15.10:45",
                                      " R02 15/2.0 17/2.3 AV16/2.1",
                                      " L03 14/1.9 15/2.0 15/2.0 AV15/2.0",
                                      "H|\\^&|||NT-510|||||||||20240315104805",
                                      "P|1||4711",
                                      "O|1||sample #^0012",
                                      "R|1|^^^RmmHg_1|15|||||F|||20240315104500",
                                      "R|2|^^^RkPa_1|2.0|||||F",
                                      "R|3|^^^RmmHg_2|17|||||F",
                                      "R|4|^^^RkPa_2|2.3|||||F",
                                      "R|5|^^^RmmHg_M|16|||||F",
                                      "R|6|^^^RkPa_M|2.1|||||F",
                                      "R|7|^^^LmmHg_1|14|||||F",
                                      "R|8|^^^LkPa_1|1.9|||||F",
                                      "R|9|^^^LmmHg_2|15|||||F",
                                      "R|10|^^^LkPa_2|2.0|||||F",
                                      "R|11|^^^LmmHg_3|15|||||F",
                                      "R|12|^^^LkPa_3|2.0|||||F",
                                      "R|13|^^^LmmHg_M|15|||||F",
                                      "R|14|^^^LkPa_M|2.0|||||F",
                                      "R|15|^^^RmmHg_3|__|||||F",
                                      "R|16|^^^RkPa_3|___|||||F",
                                      "R|17|^^^ZRA1|Rechts:_16_mmHg|||||F",
                                      "R|18|^^^ZLA1|Links:_15_mmHg|||||F",
                                      "R|19|^^^ZDAT|Messung_vom_15.03.2024_10:45:00|||||F",
                                      "L|1|N"}));
  EXPECT_TRUE(state.TemplateModeFlag);
  EXPECT_TRUE(ui.shown.empty());
}

TEST_F(NidekTest, Nt510ReadingWords) {
  struct Case {
    std::vector<std::string> data;
    Named results;
  };
  const std::vector<Case> cases = {
      // an average in third place moves the next reading's suffix on
      {{" R03 15/2.0 AV16 17/2.3"}, {{"RmmHg_1", "15"}, {"RkPa_1", "2.0"}, {"RmmHg_M", "AV16"},
                                      {"RmmHg_3", "17"}, {"RkPa_3", "2.3"}}},
      {{" R01 15", " L03 14 15 16"},
       {{"RmmHg_1", "15"}, {"LmmHg_1", "14"}, {"LmmHg_2", "15"}, {"LmmHg_3", "16"}, {"RmmHg_2", "__"},
        {"RkPa_2", "___"}, {"RmmHg_3", "__"}, {"RkPa_3", "___"}}},
      // nothing pads the left eye
      {{" R02 15 16", " L01 14"}, {{"RmmHg_1", "15"}, {"RmmHg_2", "16"}, {"LmmHg_1", "14"}}},
      {{" R01 APL OVR"}, {{"RmmHg_1", "APL"}, {"RmmHg_2", "OVR"}, {"APL-ERROR_R", "APL-ERROR_R"},
                          {"OVR-ERROR_R", "OVR-ERROR_R"}}},
      {{" L01 18 OVR"},
       {{"LmmHg_1", "18"}, {"LmmHg_2", "OVR"}, {"OVR-ERROR_L", "OVR-ERROR_L"}, {"RmmHg_1", "__"}, {"RkPa_1", "___"}}},
  };
  PutFile("NT-510.vo", "");
  for (const Case& c : cases) {
    std::vector<std::string> data = {"DA2024.03.15.10:45"};
    data.insert(data.end(), c.data.begin(), c.data.end());
    ASSERT_TRUE(Convert("NT-510", Packet(data))) << c.data[0];
    // The pairs are compared as a list, so the order of the results counts as well as their names
    // and values.
    EXPECT_EQ(Results(), c.results) << c.data[0];
  }
}

// The line announces one left reading but brings none, so the only results are the padded RmmHg_1
// and RkPa_1. With H, P, O and L that makes six records. The first result normally carries the
// stamp, but here it is padding and must end after the F.
TEST_F(NidekTest, PaddingNeverCarriesTheMeasurementStamp) {
  PutFile("NT-510.vo", "");
  ASSERT_TRUE(Convert("NT-510", Packet({"DA2024.03.15.10:45", " L01"})));
  ASSERT_EQ(Records().size(), 6u);
  EXPECT_EQ(Records()[3], "R|1|^^^RmmHg_1|__|||||F");
}

// The count stands right behind the eye letter, so "Rx2" gives "x2". The whole packet goes to the
// error side, although its date is good and a reading follows.
TEST_F(NidekTest, ReadingCountThatIsNoNumberRejectsThePacket) {
  PutFile("NT-510.vo", "");
  EXPECT_FALSE(Convert("NT-510", Packet({"DA2024.03.15.10:45", " Rx2 15"})));
  EXPECT_TRUE(InError());
}

// The values are cut from fixed columns and blanks at their ends are trimmed. In the OL and OR
// rows a line of exactly 17 characters gives the _M values, longer ones are numbered from 1, and
// one of 16 gives nothing. In the EL and " L" rows the first line is _M and the next is _1. PD
// lines are numbered from 1, while PL and PR lines have no number, so a repeated line repeats its
// names.
TEST_F(NidekTest, ArkDataLines) {
  struct Case {
    std::vector<std::string> data;
    Named results;
  };
  const std::vector<Case> cases = {
      {{"OL-01.25-00.50180", "OL-01.00-00.25090AB", "OL+00.50-00.75045 "},
       {{"OLSPH_M", "-01.25"}, {"OLCYL_M", "-00.50"}, {"OLAXIS_M", "180"},
        {"OLSPH_1", "-01.00"}, {"OLCYL_1", "-00.25"}, {"OLAXIS_1", "090"}, {"OLCC_1", "A"}, {"OLCAT_1", "B"},
        {"OLSPH_2", "+00.50"}, {"OLCYL_2", "-00.75"}, {"OLAXIS_2", "045"}}},
      // a CC of its own only for a line longer than 17, a CAT only at 19
      {{"OR-01.25-00.50180 B", "OR-01.25-00.50180CDE"},
       {{"ORSPH_1", "-01.25"}, {"ORCYL_1", "-00.50"}, {"ORAXIS_1", "180"}, {"ORCAT_1", "B"},
        {"ORSPH_2", "-01.25"}, {"ORCYL_2", "-00.50"}, {"ORAXIS_2", "180"}, {"ORCC_2", "C"}}},
      {{"OL-01.25-00.5018"}, {}},
      {{"EL02", "EL03", "ER07"}, {{"ERR_L_1", "Error02"}, {"ERR_L_2", "Error03"}, {"ERR_R_1", "Error07"}}},
      {{"EL07.80 07.60 18007.", "EL07.9007.70090 7.80"},
       {{"PELR1_M", "07.80"}, {"PELR2_M", "07.6"}, {"PELAXIS_M", "0 1"}, {"PELAVE_M", "8007."},
        {"PELR1_1", "07.90"}, {"PELR2_1", "07.70"}, {"PELAXIS_1", "090"}, {"PELAVE_1", "7.80"}}},
      {{" L07.8007.6018007.70", " L07.9007.7009007.80"},
       {{"C_LR1_M", "07.80"}, {"C_LR2_M", "07.60"}, {"C_LAXIS_M", "180"}, {"C_LAVE_M", "07.70"},
        {"C_LR1_1", "07.90"}, {"C_LR2_1", "07.70"}, {"C_LAXIS_1", "090"}, {"C_LAVE_1", "07.80"}}},
      {{"DR07.8007.6018007.70-00.50"},
       {{"CDRR1_M", "07.80"}, {"CDRR2_M", "07.60"}, {"CDRAXIS_M", "180"}, {"CDRAVE_M", "07.70"},
        {"CDRCYL_M", "-00.50"}}},
      {{"PD64323260", "PD63313159"},
       {{"PDPD_1", "64"}, {"PDRPD_1", "32"}, {"PDLPD_1", "32"}, {"PDNPD_1", "60"},
        {"PDPD_2", "63"}, {"PDRPD_2", "31"}, {"PDLPD_2", "31"}, {"PDNPD_2", "59"}}},
      {{"PL04.5N", "PR05.0F", "PL04.5X"},
       {{"PLPS", "04.5"}, {"PLTL", "ON"}, {"PRPS", "05.0"}, {"PRTL", "OFF"}, {"PLPS", "04.5"}, {"PLTL", "X"}}},
      {{"VD12.00", "WD35", "SL1234", "CL-01.25-00.50180"},
       {{"VD", "12.00"}, {"WD", "35"}, {"SLCS", "1234"}, {"CLSPH", "-01.25"}, {"CLCYL", "-00.50"},
        {"CLAXIS", "180"}}},
  };
  // The third EL row shows that the columns do not move with the blanks. After "EL", the cuts of
  // 5, 5, 3 and 5 characters in "07.80 07.60 18007." are "07.80", " 07.6", "0 1" and "8007.". A
  // four-character line such as EL02 is an error code instead, counted per eye.
  for (const Case& c : cases) {
    std::vector<std::string> data = {"DRM\x02IDARK-510A", "DA2008/01/15/14:30"};
    data.insert(data.end(), c.data.begin(), c.data.end());
    data.push_back("VD12.00");  // every packet has a reading
    ASSERT_TRUE(ConvertArk(data)) << c.data[0];
    // The VD12.00 line added to the packet must show up last, which also proves that the lines
    // before it did not end the reading early.
    Named expected = c.results;
    expected.emplace_back("VD", "12.00");
    EXPECT_EQ(Results(), expected) << c.data[0];
  }
}

// What precedes \x02 or \x03 on a line is dropped, so ID and DA are recognised behind "DRM\x02"
// and "DKM\x03". The ID text goes into the H record whole, with the "NIDEK/" in front.
TEST_F(NidekTest, ArkCleaningAndHeader) {
  // The literal is split after \x03 because a hex escape takes in all hex digits that follow, and
  // "DA2008" would be read as part of it.
  ASSERT_TRUE(ConvertArk({"DRM\x02IDNIDEK/ARK-510A", "NO0007", "IP12345", "DKM\x03" "DA2008/01/15/14:30",
                          "VD12.00"}));
  EXPECT_EQ(Records()[0], "H|\\^&|||NIDEK/ARK-510A|||||||||20240315104805");
  EXPECT_EQ(Records()[1], "P|1||12345");
  EXPECT_EQ(Records()[2], "O|1||sample #^0007");
  EXPECT_EQ(Records()[3], "R|1|^^^VD|12.00|||||F|||20080115143000");
  EXPECT_TRUE(ui.shown.empty());
}

// The digits are gathered without their separators and AM or PM is then applied: 02:30PM becomes
// 14:30, 12:30pm stays 12:30 and 12:05AM becomes 00:05. A date that cannot be used does not reject
// the packet. It takes the time of transfer and shows one notice.
TEST_F(NidekTest, MeasurementDates) {
  struct Case {
    const char* cls;
    const char* da;
    const char* stamp;  // R.12 of the first result; the transfer stamp with the notice
  };
  const char* transfer = "20240315104805";
  const std::vector<Case> cases = {
      {"ARK-510A", "DA2008/01/15/14:30", "20080115143000"},
      {"ARK-510A", "DA2008/01/15/02:30PM", "20080115143000"},
      {"ARK-510A", "DA2008/01/15/12:30pm", "20080115123000"},
      {"ARK-510A", "DA2008/01/15/12:05AM", "20080115000500"},
      {"ARK-510A", "DA2008/01/15/09:05AM", "20080115090500"},
      // a blank or a dash between the parts leaves the same digits
      {"ARK-510A", "DA2008-01-15 14:30", "20080115143000"},
      {"ARK-510A", "DA2008-01-15 02:30 PM", "20080115143000"},
      {"NT-510", "DA2024/03/15 10:45", "20240315104500"},
      {"NT-510", "DA2024.03.15.10:45", "20240315104500"},
      // a letter, too few digits, or a line of 17 characters: the transfer time
      {"NT-510", "DA2024.03.15.1O:45", transfer},
      {"ARK-510A", "DA2008/01/15/14:3x", transfer},
      {"NT-510", "DA24.03.15.10:45  ", transfer},
      {"NT-510", "DA2024.03.1510:45", transfer},
  };
  for (const Case& c : cases) {
    // The rows share one fixture, so notices left from an earlier row would be counted again.
    ui.shown.clear();
    PutFile(std::string(c.cls) + ".vo", "ZDAT *R12a *R12b\r\n");
    // Either line gives exactly one result and no padding. That fixes the places: H, P and O come
    // first, records[3] is the result and records[4] is the ZDAT composite.
    const std::vector<std::string> data = {c.da, std::string(c.cls) == "NT-510" ? " R01 15" : "VD12.00"};
    ASSERT_TRUE(Convert(c.cls, Packet(data))) << c.da;
    const auto records = Records();
    // GetField counts from 1, with the record letter as field 1. The value is therefore field 4
    // and the measurement stamp field 12.
    EXPECT_EQ(GetField(records[3], 12), c.stamp) << c.da;
    const bool notice = std::string(c.stamp) == transfer;
    EXPECT_EQ(Notices(), notice ? 1 : 0) << c.da;
    if (notice) {
      EXPECT_EQ(GetField(records[4], 4), "15.03.2024_10:48:05") << c.da;
    } else {
      const std::string s = c.stamp;
      // Turns the stamp into the form the template writes: 20080115143000 becomes
      // 15.01.2008_14:30:00. The underscore between date and time is not in the template line,
      // which only names *R12a and *R12b.
      EXPECT_EQ(GetField(records[4], 4),
                s.substr(6, 2) + "." + s.substr(4, 2) + "." + s.substr(0, 4) + "_" + s.substr(8, 2) + ":" +
                    s.substr(10, 2) + ":" + s.substr(12, 2))
          << c.da;
    }
  }
}

// A packet with no date line at all gets the notice too. The two entries are the beep and then the
// dialog, which offers only the right button.
TEST_F(NidekTest, DateNoticesAreShownOnceWithBeep) {
  PutFile("NT-510.vo", "");
  ASSERT_TRUE(Convert("NT-510", Packet({" R01 15"})));
  ASSERT_EQ(ui.shown.size(), 2u);
  EXPECT_EQ(ui.shown[0].what, ScriptedUi::Shown::What::Beep);
  EXPECT_EQ(ui.shown[1].text,
            "Bitte stellen Sie am NIDEK-Ger\xE4t\r\ndas Datumsformat auf Y/M/D und 24H ein!\r\n\r\n"
            "(Setup Schalter 38 \"DATE FORMAT\")\r\n\r\n");
  EXPECT_EQ(ui.shown[1].left, "");
  EXPECT_EQ(ui.shown[1].right, "OK");
  EXPECT_EQ(ui.shown[1].preselected, ChoiceRight);

  ui.shown.clear();
  // The reading comes before the date line here, and the date has only six digits. There must
  // still be one notice, not one for each line, and the ARK text differs from that of the NT-510.
  ASSERT_TRUE(ConvertArk({"VD12.00", "DA08/01/15"}, "ARK-710A"));
  ASSERT_EQ(Notices(), 1);
  // The texts are Latin-1. The literal is split after \xFC because the "be" that follows would
  // otherwise be read as more hex digits.
  EXPECT_EQ(ui.Texts().back(),
            "Bitte stellen Sie am NIDEK-Ger\xE4t\r\ndas Datumsformat auf Y/M/D!\r\n\r\n"
            "(Schalter \"DATE FORMAT\" im Setup Nr. 27 o. 38)\r\n\r\n"
            "Das Sendedatum wird als Messdatum \xFC" "bernommen!\r\n");
}

// PM needs the hour as a number to shift it, so "1x" fails the packet. Without AM or PM, a letter
// in the time only leads to the transfer time, as 14:3x does in the dates test.
TEST_F(NidekTest, HourBeforePmThatIsNoNumberRejectsThePacket) {
  EXPECT_FALSE(ConvertArk({"DA2008/01/15/1x:30PM", "VD12.00"}));
  EXPECT_TRUE(InError());
}

// ID and NO lines alone give no result. Convert returns false and the packet goes to the no-test
// side, not to the error side. The missing date brings no notice, because there is nothing to
// date.
TEST_F(NidekTest, PacketWithoutReadingsGoesToNoTestWithoutNotice) {
  PutFile("NT-510.vo", "ZDAT *H14a\r\n");
  EXPECT_FALSE(Convert("NT-510", Packet({"IDNT-510", "NO0012"})));
  EXPECT_TRUE(InNoTest());
  EXPECT_TRUE(ui.shown.empty());
}

// A missing template is an error even though the packet has a good date and a reading. The second
// half finds "ark-710a.VO" for class ARK-710A. The composite is the last record but one, as L
// closes the list.
TEST_F(NidekTest, TemplateIsFoundWithoutRegardToCaseAndMissingOneRejects) {
  ASSERT_TRUE(Convert("NT-510", Packet({"DA2024.03.15.10:45", " R01 15"})) == false);
  EXPECT_TRUE(InError());
  EXPECT_FALSE(InNoTest());

  PutFile("ark-710a.VO", "ZAX1 #VD\r\n");
  ASSERT_TRUE(Convert("ARK-710A", Packet({"DA2008/01/15/14:30", "VD12.00"})));
  EXPECT_EQ(Records()[Records().size() - 2], "R|2|^^^ZAX1|12.00|||||F");
}

// Both templates exist and the packet has no ID line, so only the class given to Convert can
// decide. *P4 brings in the patient number from the IP line, which makes "b42" and then "a42".
TEST_F(NidekTest, ArkReadsTheTemplateOfItsConfiguredClass) {
  PutFile("ARK-510A.vo", "Z510 \"a\" *P4\r\n");
  PutFile("ARK-710A.vo", "Z710 \"b\" *P4\r\n");
  const std::vector<std::string> data = {"IP42", "DA2008/01/15/14:30", "VD12.00"};
  ASSERT_TRUE(Convert("ARK-710A", Packet(data)));
  EXPECT_EQ(Results().back(), (std::pair<std::string, std::string>{"Z710", "b42"}));
  ASSERT_TRUE(Convert("ARK-510A", Packet(data)));
  EXPECT_EQ(Results().back(), (std::pair<std::string, std::string>{"Z510", "a42"}));
}

// ---- composite templates ------------------------------------------------------

TEST(CompositeReshaping, EachRuleAsTheDevicesWriteTheirValues) {
  struct Case {
    const char* value;
    const char* nidek;
    const char* cl300;
  };
  const std::vector<Case> cases = {
      {"0.25", "_.25", "0.25"},     {"-0.50", "-_.50", "-0.50"}, {"005", "_05", "_5"},
      {"+00.25", "+_0.25", "+_0.25"}, {"-01.50", "-_1.50", "-_1.50"}, {"12.5", "12.5", "12.5"},
      {"", "", ""},                  {"+1.00", "+1.00", "+1.00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReshapeReferencedValue(c.value, CompositeRule::Nidek), c.nidek) << c.value;
    EXPECT_EQ(ReshapeReferencedValue(c.value, CompositeRule::Cl300), c.cl300) << c.value;
  }
}

// Calls ApplyCompositeTemplate directly on hand-made records, so the template rules are tested
// without a packet or a device.
class CompositeTemplateTest : public test::PlatformFixture {
 protected:
  CompositeTemplateOutput Apply(const std::string& text, CompositeRule rule, int n = 5) {
    test::WriteFile(temp.File("t.vo"), text);
    CompositeTemplateInput in;
    in.templatePath = temp.File("t.vo");
    in.building = &building;
    in.nextNumber = n;
    in.stamp = "20240315104500";
    in.fields = {{"H5_1", "NT-510"}, {"R12a", "15.03.2024"}, {"R12b", "10:45:00"}, {"P4", ""}};
    in.rule = rule;
    return ApplyCompositeTemplate(in);
  }
  // The records cover the lookup cases: SPH twice, CYL with an empty value, AX behind a frame
  // digit, and a lower-case sph that must not be mixed up with SPH.
  std::vector<std::string> building = {"H|\\^&|||NT-510|||||||||20240315104805", "P|1||",
                                       "O|1||sample #^1",           "R|1|^^^SPH|0.25|||||F|||20240315104500",
                                       "R|2|^^^SPH|-0.50|||||F",    "R|3|^^^CYL||||||F",
                                       "2R|4|^^^AX|90|||||F",       "R|5|^^^sph|9|||||F"};
};

// A line yields a record only if a # or * token contributed something, as quoted text alone does
// not count. ZA01 joins "Sph:_", "_.25" and "-_.50". The name itself is the first word, so #AX is
// word 13 in ZA08 and word 12 in ZA09. #sph finds only the 9, so names are matched with regard to
// case.
TEST_F(CompositeTemplateTest, TokensAndTheirContributions) {
  struct Case {
    const char* line;
    const char* value;  // nullptr: dropped
  };
  const std::vector<Case> cases = {
      {"ZA01 \"Sph:_\" #SPH", "Sph:__.25-_.50"},
      {"ZA02 #CYL", ""},                       // a found result with an empty value counts
      {"ZA03 #XYZ \"x\"", nullptr},           // nothing found
      {"ZA04 \"nur\" \"Text\"", nullptr},
      {"ZA05 *P4 \"x\"", nullptr},             // an empty field contributes nothing
      {"ZA06 *H5_1 *R12a *R12b", "NT-51015.03.2024_10:45:00"},
      {"ZA07 *O4_2 *unknown bare #AX", "90"},  // a frame digit before the record letter
      {"ZA08 a b c d e f g h i j k #AX", nullptr},  // words after the 12th are not read
      {"ZA09 a b c d e f g h i j #AX", "90"},
      {"ZA10 #sph", "9"},
  };
  for (const Case& c : cases) {
    const auto out = Apply(c.line, CompositeRule::Nidek);
    // A dropped line still uses up its number, so the next one is 6 in both outcomes.
    EXPECT_EQ(out.nextNumber, 6) << c.line;
    if (!c.value) {
      EXPECT_TRUE(out.records.empty()) << c.line;
      continue;
    }
    ASSERT_EQ(out.records.size(), 1u) << c.line;
    EXPECT_EQ(GetField(out.records[0], 4), c.value) << c.line;
    EXPECT_EQ(GetField(out.records[0], 2), "5") << c.line;
  }
}

// Blank lines take no number but the dropped ZTXT does, so ZCYL is 3 and the next number 4. Nidek
// joins both SPH values, while Cl300 stops at the first. The stamp goes only to the record
// numbered 1.
TEST_F(CompositeTemplateTest, EveryMatchForNidekFirstForCl300AndNumbering) {
  const std::string text = "ZSPH #SPH\r\n\r\n  \r\nZTXT \"x\"\r\nZCYL #CYL\r\n";
  const auto nidek = Apply(text, CompositeRule::Nidek, 1);
  EXPECT_EQ(nidek.records, (std::vector<std::string>{"R|1|^^^ZSPH|_.25-_.50|||||F|||20240315104500",
                                                     "R|3|^^^ZCYL||||||F"}));
  EXPECT_EQ(nidek.nextNumber, 4);
  const auto cl300 = Apply(text, CompositeRule::Cl300, 1);
  EXPECT_EQ(cl300.records, (std::vector<std::string>{"R|1|^^^ZSPH|0.25|||||F|||20240315104500",
                                                     "R|3|^^^ZCYL||||||F"}));
}

// The failure is thrown rather than returned as an empty output, so a caller cannot take an
// unreadable template for one without lines.
TEST_F(CompositeTemplateTest, TemplateThatCannotBeReadIsALineFailure) {
  CompositeTemplateInput in;
  in.templatePath = temp.File("none.vo");
  in.building = &building;
  EXPECT_THROW(ApplyCompositeTemplate(in), PacketLineFailure);
}

}  // namespace
}  // namespace korvalis
