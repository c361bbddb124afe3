// korvalis.ini: defaults, conversions, the first-start values and the
// device-class list.
#include <gtest/gtest.h>

#include <string>

#include "model/settings.h"
#include "platform/files.h"
#include "tests/support/test_support.h"
#include "toolkit/device_classes.h"
#include "toolkit/ini.h"

namespace korvalis {
namespace {

// Each test gets its own temporary folder, so korvalis.ini does not exist until a test calls Write
// or WriteFirstStartValues. Write returns void because ASSERT_TRUE can leave only a void function.
class StartupSettings : public ::testing::Test {
 protected:
  std::string DataDir() const { return temp.path() + "/"; }
  std::string Ini() const { return temp.File("korvalis.ini"); }
  void Write(const std::string& text) { ASSERT_TRUE(WriteFileBytes(Ini(), text)); }

  test::TempDir temp;
};

TEST_F(StartupSettings, MissingFileGivesEveryDefault) {
  const TMasterSettings read = ReadMasterSettings(Ini(), DataDir());
  TMasterSettings expected;  // the member initialisers are the documented defaults
  // These three defaults lie below the data folder, which is known at run time, so the member
  // initialisers cannot hold them and the expectation is completed by hand.
  expected.ldt = DataDir() + "export/ldt/";
  expected.ldtSD = DataDir() + "export/SD/ldtSD.123";
  expected.BDTSenden = DataDir() + "BDTIN.BDT";
  // Every row of the key table converts its own default to the initialiser.
  for (const SettingKey& key : SettingsTable()) {
    // ReadMasterSettings covers the keys of the Start moment. The other moments are read through
    // ReadSettings and have their own test below.
    if (key.read != ReadMoment::Start) continue;
    SCOPED_TRACE(std::string(key.section) + "/" + key.key);
    // key.field is a variant of member pointers. The generic lambda is instantiated for each
    // member type, so numbers, switches and texts are all compared by one line, and a new row in
    // the table is checked without touching this test.
    std::visit(
        [&](auto member) { EXPECT_EQ(read.*member, expected.*member); }, key.field);
  }
  EXPECT_EQ(read.mode_com1, kDefaultPortLine);
  EXPECT_TRUE(read.firstbig);
  EXPECT_EQ(read.geraet_com1, "nil");
  EXPECT_FALSE(read.RegistryFreeMode);
}

TEST_F(StartupSettings, TableDefaultsMatchTheStructForEveryMoment) {
  // The same check for keys not read at start (setup, activation, on use).
  TMasterSettings read;
  // The four calls fill the same struct one after the other, each adding the keys of its moment.
  // Start is left out because the test above covers it.
  for (ReadMoment m : {ReadMoment::Activation, ReadMoment::Setup, ReadMoment::StartUp, ReadMoment::OnUse})
    ReadSettings(Ini(), DataDir(), m, read);
  const TMasterSettings expected;
  for (const SettingKey& key : SettingsTable()) {
    SCOPED_TRACE(std::string(key.section) + "/" + key.key);
    // A default below the data folder can never equal the bare initialiser, so such rows are
    // skipped here.
    if (key.defaultBelowDataDir) continue;
    std::visit([&](auto member) { EXPECT_EQ(read.*member, expected.*member); }, key.field);
  }
}

// One file holds one odd value per key, so each expectation below stands for a rule of its own:
// empty, not a number, too large, padded with blanks, other spelling, or read at another moment.
TEST_F(StartupSettings, OddValues) {
  Write(
      "[SETTINGS]\r\n"
      "port1=abc\r\n"
      "wait=\r\n"
      "kindbis=99999999999\r\n"
      "abstand= 20 \r\n"
      "DE1=1\r\n"
      "LDT1=yes\r\n"
      "BDT1=1\r\n"
      "F1=01\r\n"
      "RegistryFreeMode=1\r\n"
      "vortext=later\r\n"
      "[8220]\r\n"
      "9106=7\r\n"
      "0201=  12345678  \r\n"
      "[stuff]\r\n"
      "firstbig=\r\n"
      "clear=21x\r\n"
      "[geraet]\r\n"
      "CRC=0\r\n"
      "treshold=1\r\n"
      "com1=CELL-DYN3200\r\n"
      "[dir]\r\n"
      "ldt=\r\n"
      "ldtSD=\r\n"
      "BDTSenden=/srv/pvs/out.*\r\n"
      "[bdt]\r\n"
      "fk8000=\r\n"
      "[8204]\r\n"
      "8490a=0\r\n");
  const TMasterSettings s = ReadMasterSettings(Ini(), DataDir());
  EXPECT_EQ(s.port1, 1);
  EXPECT_EQ(s.wait, 30000) << "an empty number takes the default";
  // 99999999999 is beyond the range of a 32-bit int. It is neither cut off nor clamped to the
  // largest number.
  EXPECT_EQ(s.kindbis, 16) << "a number that does not fit takes the default";
  EXPECT_EQ(s.abstand, 20);
  EXPECT_TRUE(s.de1) << "DE1 and de1 are the same key";
  EXPECT_FALSE(s.LDT1) << "only \"1\" is on";
  EXPECT_TRUE(s.BDT1);
  EXPECT_FALSE(s.F1);
  EXPECT_TRUE(s.RegistryFreeMode);
  EXPECT_EQ(s.vortext, "") << "read at the first activation, not at start";
  // The file says 7, but this key knows 0 to 2 and everything else becomes 2.
  EXPECT_EQ(s.k9106, 2);
  EXPECT_EQ(s.k0201, "12345678");
  EXPECT_FALSE(s.firstbig) << "present but empty: off although the default is on";
  // 21x is no number as a whole, so the 21 is the default and not the leading digits.
  // NumberConversion shows the same rule with 1.5 and 0x10.
  EXPECT_EQ(s.clear, 21);
  EXPECT_FALSE(s.CRC);
  EXPECT_TRUE(s.treshold);
  EXPECT_EQ(s.geraet_com1, "CELL-DYN3200");
  EXPECT_EQ(s.ldt, DataDir() + "export/ldt/") << "an empty folder must not become the root";
  EXPECT_EQ(s.ldtSD, DataDir() + "export/SD/ldtSD.123");
  EXPECT_EQ(s.BDTSenden, "/srv/pvs/out.*");
  EXPECT_EQ(s.fk8000, "") << "a present empty text is the empty text";
  EXPECT_FALSE(s.k8490a);
  // The file switches 8490a off and does not mention 8490, which keeps its default: keys are
  // matched by the whole name, not by a common beginning.
  EXPECT_TRUE(s.k8490);
}

TEST_F(StartupSettings, NumberConversion) {
  const struct {
    const char* text;
    // The fallback passed below is 7, so a 7 in this column means the text was refused. 2147483648
    // is one more than the largest 32-bit int.
    int expected;
  } cases[] = {{"12", 12}, {"-3", -3}, {"+4", 4}, {"", 7}, {"abc", 7}, {"1.5", 7}, {"0x10", 7}, {"2147483648", 7}};
  for (const auto& c : cases) EXPECT_EQ(NumberValue(c.text, 7), c.expected) << c.text;
  EXPECT_TRUE(SwitchValue("1"));
  // The comparison is exact. SwitchValue trims nothing, so a blank before the 1 already means off.
  for (const char* off : {"", "0", "01", "true", " 1"}) EXPECT_FALSE(SwitchValue(off)) << off;
}

TEST_F(StartupSettings, MappingOfLdtCharactersOnlyZeroToTwo) {
  // The same file is rewritten for each value, so IniWrite must replace the entry of the round
  // before. Both sides of the range, 3 and -1, end at 2.
  for (auto [text, expected] : {std::pair{"0", 0}, {"1", 1}, {"2", 2}, {"3", 2}, {"-1", 2}}) {
    ASSERT_TRUE(IniWrite(Ini(), "8220", "9106", text));
    EXPECT_EQ(ReadMasterSettings(Ini(), DataDir()).k9106, expected) << text;
  }
}

// The example a user copies from the README must give what it says.
TEST_F(StartupSettings, TheReadmeExampleGivesItsValues) {
  const std::string readme = test::ReadFile(std::string(KORVALIS_SOURCE_DIR) + "/README.md");
  // The example is found by a line inside it, not by its position in the README. The search
  // pattern has a bare line feed, so this test also shows that the reader accepts files without
  // CR.
  const auto at = readme.find("[8220]\n0201=");
  ASSERT_NE(at, std::string::npos);
  // From the anchor the search goes back to the opening fence and forward to the closing one.
  const auto begin = readme.rfind("```\n", at);
  const auto end = readme.find("```", at);
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  // The opening fence with its line feed is 4 characters, skipped at the start and taken off the
  // length. With begin 100 and end 160, the 56 characters from 104 are written.
  Write(readme.substr(begin + 4, end - begin - 4));
  const TMasterSettings s = ReadMasterSettings(Ini(), DataDir());
  EXPECT_EQ(s.k0201, "1234567");
  EXPECT_EQ(s.k8312, "Labor 1");
  EXPECT_EQ(s.geraet_com1, "ABX-ASTM");
  EXPECT_EQ(s.mode_com1, "9600,n,8,1,x 10 ASTM2 30000 100");
  EXPECT_EQ(s.port1, 1);
  EXPECT_TRUE(s.LDT1);
  EXPECT_TRUE(s.last_com1);
}

TEST_F(StartupSettings, PathsWithBackslashesAreReadWithSlashes) {
  // After C++ unescaping both values end in a single backslash before the CR LF. It must turn into
  // a slash like the others, because the trailing slash marks ldtSD as a folder and makes the file
  // name ldtSD.123 be added.
  Write("[dir]\r\nldt=/srv/praxis\\export\\ldt\\\r\nldtSD=/srv\\sd\\\r\n");
  const TMasterSettings s = ReadMasterSettings(Ini(), DataDir());
  EXPECT_EQ(LdtExportDirOf(s), "/srv/praxis/export/ldt/");
  EXPECT_EQ(CollectiveLdtFileOf(s), "/srv/sd/ldtSD.123");
}

TEST_F(StartupSettings, ExportFolderAndCollectiveFile) {
  TMasterSettings s;
  // LdtExportDirOf adds the closing slash when it is missing and does not double it.
  // CollectiveLdtFileOf takes a path ending in a slash as a folder and any other path, such as
  // x.123, as the file itself.
  s.ldt = "/srv/ldt";
  s.ldtSD = "/srv/sd/";
  EXPECT_EQ(LdtExportDirOf(s), "/srv/ldt/");
  EXPECT_EQ(CollectiveLdtFileOf(s), "/srv/sd/ldtSD.123");
  s.ldt = "/srv/ldt/";
  s.ldtSD = "/srv/sd/x.123";
  EXPECT_EQ(LdtExportDirOf(s), "/srv/ldt/");
  EXPECT_EQ(CollectiveLdtFileOf(s), "/srv/sd/x.123");
}

TEST_F(StartupSettings, FirstStartWritesItsValuesWithTheirSpellings) {
  EXPECT_TRUE(IsFirstStart(Ini()));
  ASSERT_TRUE(WriteFirstStartValues(Ini(), DataDir()));
  EXPECT_FALSE(IsFirstStart(Ini()));

  const std::string text = test::ReadFile(Ini());
  for (const std::string line :
       {"SatzartLDT=8204", "Abstand=16", "8420leer=1", "nextFnameI=0", "BDTnurSenden=0", "FK8000=6310",
        "FK9218=02.10", "FK8402=QZR00", "BDTmitZ=0", "ident=3000", "item=6228", "praxis=", "lastFname=1",
        "count=50", "item1=ABL", "item39=ABX-Pentra-400", "item41=Sysmex-KX-21N", "item50=ACCESS"}) {
    // The line breaks on both sides force a match of the whole line. Reading the keys back would
    // not show a wrong spelling, since keys are found regardless of upper and lower case.
    EXPECT_NE(text.find("\r\n" + line + "\r\n"), std::string::npos) << line;
  }
  // The list has a gap: after item39 comes item41, although count says 50.
  EXPECT_EQ(text.find("item40="), std::string::npos);
  EXPECT_EQ(text.find("RegistryFreeMode"), std::string::npos) << "off by default, not written";
  EXPECT_EQ(IniRead(Ini(), "dir", "ldtSD", ""), DataDir() + "export/Sammeldat.xyz");
  EXPECT_EQ(IniRead(Ini(), "dir", "BDTSenden", ""), DataDir() + "export/BDTSenden/PVS_QZR.*");
  // The fallback "none" comes back when the key is missing, so it tells a missing key from an
  // empty one.
  EXPECT_EQ(IniRead(Ini(), "dir", "ldt", "none"), "none") << "dir/ldt has no first-start value";

  const TMasterSettings s = ReadMasterSettings(Ini(), DataDir());
  EXPECT_EQ(s.fk8000, "6310");
  EXPECT_TRUE(s.gdt);
  EXPECT_TRUE(s.k8420leer);
  EXPECT_TRUE(s.QCnachNotest);
  EXPECT_FALSE(s.Tessmar);
  // The first-start value differs from the one used when the key is missing, export/SD/ldtSD.123.
  // The two sets must be kept apart.
  EXPECT_EQ(s.ldtSD, DataDir() + "export/Sammeldat.xyz");
}

TEST_F(StartupSettings, FirstStartKeepsWhatIsThereButRewritesTheDeviceList) {
  // count=49 is what makes this file a first start despite its other entries; the next test shows
  // that count=50 alone is enough to prevent one.
  Write(
      "; hand-made\r\n"
      "[bdt]\r\n"
      "fk8000=1234\r\n"
      "ident=\r\n"
      "[geraet]\r\n"
      "count=49\r\n"
      "item5=mine\r\n"
      "item40=KEEP\r\n");
  ASSERT_TRUE(IsFirstStart(Ini()));
  ASSERT_TRUE(WriteFirstStartValues(Ini(), DataDir()));
  EXPECT_EQ(IniRead(Ini(), "bdt", "fk8000", ""), "1234");
  EXPECT_EQ(IniRead(Ini(), "bdt", "ident", ""), "3000") << "an empty value counts as missing";
  // The device list is written from the fixed table whatever stood there before. item40 survives
  // because the table has no text to write for it.
  EXPECT_EQ(IniRead(Ini(), "geraet", "item5", ""), "Osmetech");
  EXPECT_EQ(IniRead(Ini(), "geraet", "item40", ""), "KEEP");
  EXPECT_EQ(IniRead(Ini(), "geraet", "count", ""), "50");
  EXPECT_NE(test::ReadFile(Ini()).find("; hand-made"), std::string::npos);
}

TEST_F(StartupSettings, CountFiftyAloneIsNoFirstStartAndReadsAllDefaults) {
  Write("[geraet]\r\ncount=50\r\n");
  EXPECT_FALSE(IsFirstStart(Ini()));
  const TMasterSettings s = ReadMasterSettings(Ini(), DataDir());
  // Without the first-start run the plain defaults apply: fk8000 is 6200 instead of 6310, gdt is
  // off instead of on, and ident is 3600 instead of 3000.
  EXPECT_EQ(s.fk8000, "6200");
  EXPECT_FALSE(s.gdt);
  EXPECT_EQ(s.ident, "3600");
}

TEST_F(StartupSettings, DeviceClassListFollowsTheCodes) {
  const auto& list = FirstStartDeviceClassList();
  for (int n = 1; n <= kDeviceClassItemCount; ++n) {
    // Three numberings meet here: item1 is list[0] and has device-class code 11. Inserting an
    // entry in the middle of either list would shift all names after it.
    EXPECT_EQ(std::string(list[n - 1]), DeviceClassName(n + 10)) << "item" << n;
  }
}

TEST_F(StartupSettings, DeviceClassListOfTheSetup) {
  ASSERT_TRUE(WriteFirstStartValues(Ini(), DataDir()));
  std::vector<std::string> offered = ReadDeviceClassList(Ini());
  // Of the 50 items counted, item40 is missing and left out, so the entries behind it move up:
  // index 38 is item39, but index 39 is item41.
  ASSERT_EQ(offered.size(), 49u);
  EXPECT_EQ(offered[38], "ABX-Pentra-400");
  EXPECT_EQ(offered[39], "Sysmex-KX-21N");

  ASSERT_TRUE(IniWrite(Ini(), "geraet", "count", "3"));
  // count limits how many items are read; the rest stay in the file and are not offered.
  offered = ReadDeviceClassList(Ini());
  EXPECT_EQ(offered, (std::vector<std::string>{"ABL", "ABX-ASTM", "DCA2000"}));
  // A count that is no number falls back to its default of 50, which gives the 49 names again.
  ASSERT_TRUE(IniWrite(Ini(), "geraet", "count", "many"));
  EXPECT_EQ(ReadDeviceClassList(Ini()).size(), 49u);

  TMasterSettings s;
  ReadSettings(Ini(), DataDir(), ReadMoment::Setup, s);
  EXPECT_EQ(s.geraet_item[0], "ABL");
  // Unlike the offered list, the struct keeps the gap: geraet_item[39] is item40 and stays empty.
  EXPECT_EQ(s.geraet_item[39], "");
  EXPECT_EQ(s.count, 50);
}

}  // namespace
}  // namespace korvalis
