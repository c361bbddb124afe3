// The main window's first activation: port scan, register.dat, free space,
// timers.
#include <gtest/gtest.h>

#include "tests/support/mainwin_fixture.h"
#include "toolkit/latin1.h"

namespace korvalis::test {
namespace {

using MainWindowActivate = MainWindowFixture;

std::vector<int> Present(const std::array<bool, 21>& flags) {
  std::vector<int> out;
  for (int k = 1; k <= 20; ++k)
    if (flags[k]) out.push_back(k);
  return out;
}

TEST(MainWindowPortScan, FindsThePortsNamedInTheValueLines) {
  const std::string head1 = "";
  const std::string head2 = "HKEY_LOCAL_MACHINE\\hardware\\devicemap\\serialcomm";
  const std::string head3(60, '-');
  struct Case {
    std::string line;
    std::vector<int> ports;
  } cases[] = {
      {"\\Device\\Serial0=COM1", {1}},
      {"\\Device\\Serial11=COM12", {12}},  // COM12 is no COM1
      {"\\Device\\ttyUSB0=COM3", {3}},      // "device" before the data
      {"\\Device\\Serial0=COM20", {20}},
      {"Foo=COM5", {}},                     // neither a serial nor a device name, nor the port's own name
      {"com7=COM7", {7}},                   // the name holds the port before the data
      {"\\Device\\Serial0=COM21", {}},      // above the range
      {"\\Device\\Serial0=LPT1", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Present(MainWindowLogic::ScanPorts({head1, head2, head3, c.line})), c.ports) << c.line;
  // Only the value lines count, from the fourth line on; several add up.
  EXPECT_EQ(Present(MainWindowLogic::ScanPorts({"\\Device\\Serial0=COM2", head2, head3, "\\Device\\Serial1=COM4",
                                                 "\\Device\\ttyUSB0=COM9"})),
            (std::vector<int>{4, 9}));
}

TEST_F(MainWindowActivate, WritesRegisterDatAndEnablesThePortBoxOnlyWhenItsPortIsThere) {
  MapPort("\\Device\\Serial11", "COM12");
  Ini("settings", "port1", "3");
  Start();
  const auto lines = Lines(prog + "register.dat");
  ASSERT_EQ(lines.size(), 5u + 20u + 1u);
  EXPECT_EQ(lines[1], "hardware\\devicemap\\serialcomm");
  EXPECT_EQ(lines[3], "\\Device\\Serial0=COM1");
  EXPECT_EQ(lines[4], "\\Device\\Serial11=COM12");
  EXPECT_EQ(lines[5], "_iscom1 = true");
  EXPECT_EQ(lines[6], "_iscom2 = false");
  EXPECT_EQ(lines[16], "_iscom12 = true");
  EXPECT_EQ(lines[24], "_iscom20 = false");
  EXPECT_EQ(lines[25], "Port = 3");
  // COM3 is missing: the box stays locked; unlocking the setup frees it (some port is there).
  EXPECT_FALSE(Logic().window.iscom1Enabled);
  EXPECT_FALSE(Logic().window.Setup1Enabled);
  EXPECT_TRUE(Logic().window.tasteverriegeln);
  Logic().tasteverriegelnClick();
  EXPECT_FALSE(master.SetupLock);
  EXPECT_TRUE(Logic().window.iscom1Enabled);
  EXPECT_TRUE(Logic().window.Setup1Enabled);
  Logic().tasteverriegelnClick();
  EXPECT_TRUE(master.SetupLock);
  EXPECT_FALSE(Logic().window.iscom1Enabled);
}

TEST_F(MainWindowActivate, CustomerModeKeepsTheSetupLockedUnlessAllowed) {
  Ini("settings", "Tessmar", "1");
  Start();
  Logic().tasteverriegelnClick();
  EXPECT_TRUE(master.SetupLock);
  EXPECT_TRUE(Logic().window.tasteverriegeln);
  Ini("settings", "seton", "1");
  logic.reset();
  Start();
  Logic().tasteverriegelnClick();
  EXPECT_FALSE(master.SetupLock);
}

TEST_F(MainWindowActivate, SwitchesBothTimersOnAndReadsTheBdtTexts) {
  Ini("settings", "vortext", "Befund{ENTER}");
  Ini("last", "com1", "1");
  ASSERT_TRUE(Logic().FormCreate());
  // A start notice left open longer than the satellite's time must not use it up.
  clock.Advance(60000);
  ASSERT_TRUE(Logic().FormActivate());
  EXPECT_TRUE(master.TimerAuswertungOn);
  EXPECT_TRUE(sup.TimerControlSatellitOn);
  EXPECT_EQ(master.BdtPreTextTemplate, "Befund{ENTER}");
  EXPECT_EQ(master.BdtPreText, "Befund{ENTER}");
  EXPECT_EQ(master.BdtPostText, "");
  EXPECT_EQ(Logic().window.labelp1, "STXETX");
  WriteFile(prog + "pendrel1", "");
  supervision.TimerControlSatellitTimer();
  EXPECT_FALSE(sup.SupervisionHalted);
  EXPECT_EQ(platform.starts, 1);
  // Only once per run.
  ui.shown.clear();
  ASSERT_TRUE(Logic().FormActivate());
  EXPECT_TRUE(ui.shown.empty());
}

TEST_F(MainWindowActivate, TooLittleFreeSpaceEndsTheProgramWithTheTimersOff) {
  for (std::int64_t free : {kMinimumFreeBytes - 1, std::int64_t{-1}}) {
    freeBytes = free;
    terminatedWith.clear();
    ui.shown.clear();
    ui.beeps = 0;
    logic.reset();
    ASSERT_TRUE(Logic().FormCreate());
    EXPECT_FALSE(Logic().FormActivate()) << free;
    EXPECT_EQ(terminatedWith, std::vector<int>{1});
    EXPECT_EQ(ui.beeps, 1);
    // Too little room and a file system that cannot be measured each get their own text.
    const std::string lowText =
        Latin1("Die Kapazität des Mediums hat die Grenze von 100 MByte unterschritten. KORVALIS wird nicht gestartet, "
               "weil die Datensicherheit nicht gewährleistet ist.\r\nLöschen Sie Dateien bzw. informieren Sie Ihren "
               "Service.");
    EXPECT_EQ(ui.WasShown(lowText), free >= 0) << free;
    EXPECT_EQ(ui.shown.back().text.find(Latin1("kann nicht ermittelt werden")) != std::string::npos, free < 0);
    EXPECT_EQ(ui.shown.back().right, "Abbruch");
    EXPECT_FALSE(master.TimerAuswertungOn);
    EXPECT_FALSE(sup.TimerControlSatellitOn);
  }
  freeBytes = kMinimumFreeBytes;
  logic.reset();
  Start();
}

TEST_F(MainWindowActivate, TheRealFreeSpaceOfTheDataFolderIsMeasured) {
  ASSERT_TRUE(Logic().FormCreate());
  Logic().hooks.FreeBytes = nullptr;  // the temp folder has room
  EXPECT_TRUE(Logic().FormActivate());
}

}  // namespace
}  // namespace korvalis::test
