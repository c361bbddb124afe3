#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>

#include "platform/files.h"
#include "platform/registry_store.h"
#include "platform/serial_port.h"
#include "tests/support/test_support.h"

namespace korvalis {
namespace {

using test::PollUntil;

// A pseudo-terminal standing in for the analyser's line: the port opens the
// slave through "COM3" in the test's own registry, the test plays the
// analyser on the master side.
class SerialTest : public test::PlatformFixture {
 protected:
  SerialTest() {
    int slave = -1;
    char name[256];
    // The terminal starts in its default (cooked) mode, which would turn CR
    // into LF and echo: the port must undo that itself.
    if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    close(slave);
    slavePath_ = name;
    store_.WriteString(kSerialCommKey, ValueNameForDevicePath(slavePath_), "COM3");
  }
  ~SerialTest() override {
    if (master_ >= 0) close(master_);
  }

  void FromAnalyser(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // What the analyser received, once `count` bytes have come.
  std::string ToAnalyser(std::size_t count) {
    std::string got;
    PollUntil([&] {
      char buf[512];
      pollfd p{master_, POLLIN, 0};
      while (poll(&p, 1, 0) == 1 && (p.revents & POLLIN)) {
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
      }
      return got.size() >= count;
    });
    return got;
  }

  std::string ReadAll(SerialPort& port, std::size_t count) {
    std::string got;
    while (got.size() < count) {
      const ReadResult r = port.ReadByte(2000);
      if (r.status != ReadStatus::Byte) break;
      got += static_cast<char>(r.byte);
    }
    return got;
  }

  RegistryStore store_;
  int master_ = -1;
  std::string slavePath_;
};

TEST_F(SerialTest, BytesPassBothWaysUnchanged) {
  for (const char* control : {"4800,n,8,1", "4800,n,8,1,x", "9600,e,8,2"}) {
    SCOPED_TRACE(control);
    SerialPort port;
    ASSERT_TRUE(port.Open("COM3:", &store_)) << port.ErrorText();
    EXPECT_EQ(port.DevicePath(), slavePath_);
    ASSERT_TRUE(port.Configure(control)) << port.ErrorText();
    const bool xonxoff = std::string(control).back() == 'x';
    std::string all;
    for (int b = 0; b < 256; ++b)
      if (!xonxoff || (b != 0x11 && b != 0x13)) all += static_cast<char>(b);

    FromAnalyser(all);  // CR, LF, 0x80..0xFF, NUL: none translated or lost
    EXPECT_EQ(ReadAll(port, all.size()), all);
    for (char c : all) ASSERT_TRUE(port.SendByte(static_cast<std::uint8_t>(c)));
    EXPECT_EQ(ToAnalyser(all.size()), all);  // no echo, no CR LF for LF
    EXPECT_EQ(port.ReadByte(0).status, ReadStatus::NoByte);
  }
}

// With wake bytes the terminal's line mode does the waiting; its editing
// characters (erase, kill, end of file, interrupt ...) must all be off, or a
// byte of a frame would delete or end others.
TEST_F(SerialTest, WakeBytesChangeNoByteAndLoseNone) {
  for (const char* control : {"9600,n,8,1", "9600,n,8,1,x"}) {
    SCOPED_TRACE(control);
    SerialPort port;
    ASSERT_TRUE(port.Open("COM3:", &store_)) << port.ErrorText();
    ASSERT_TRUE(port.Configure(control));
    ASSERT_TRUE(port.SetWakeBytes("\n\x04\x05"));
    const bool xonxoff = std::string(control).back() == 'x';
    std::string all;
    for (int b = 0; b < 256; ++b)
      if (!xonxoff || (b != 0x11 && b != 0x13)) all += static_cast<char>(b);
    // Ending without a wake byte: the tail comes at a read's time-out.
    all += "tail";
    FromAnalyser(all);
    std::string got;
    while (got.size() < all.size()) {
      const ReadResult r = port.ReadByte(50);
      if (r.status == ReadStatus::Failure) break;
      if (r.status == ReadStatus::Byte) got += static_cast<char>(r.byte);
    }
    EXPECT_EQ(got, all);
    EXPECT_EQ(port.ReadByte(0).status, ReadStatus::NoByte);
  }
}

TEST_F(SerialTest, WakeBytesMakeTheLineReadableOnlyAtThem) {
  SerialPort port;
  ASSERT_TRUE(port.Open("COM3:", &store_));
  ASSERT_TRUE(port.Configure("115200,n,8,1"));
  ASSERT_TRUE(port.SetWakeBytes("\x05\n"));
  // One write: the line reaches the terminal whole. Only up to its last wake
  // byte does it count as waiting to be read (every byte would, without).
  FromAnalyser("abc\x05" "def");
  ASSERT_TRUE(PollUntil([&] { return port.PendingBytes() == 4; }));
  std::string got;
  for (int i = 0; i < 4; ++i) got += static_cast<char>(port.ReadByte(0).byte);
  EXPECT_EQ(got, "abc\x05");
  // Purged, what was read ahead goes too.
  FromAnalyser("x\n");
  ASSERT_TRUE(PollUntil([&] { return port.PendingBytes() == 5; }));
  EXPECT_EQ(port.ReadByte(0).byte, 'd');
  ASSERT_TRUE(port.Purge());
  EXPECT_EQ(port.ReadByte(20).status, ReadStatus::NoByte);

  // A set the line mode cannot hold: woken at every byte again.
  EXPECT_FALSE(port.SetWakeBytes("\x01\x02\x03\n"));
  FromAnalyser("gh");
  ASSERT_TRUE(PollUntil([&] { return port.PendingBytes() == 2; }));
  ASSERT_TRUE(port.SetWakeBytes(""));
  EXPECT_EQ(port.ReadByte(0).byte, 'g');
  EXPECT_EQ(port.ReadByte(0).byte, 'h');
}

TEST_F(SerialTest, ReadWaitsAtMostTheTimeOut) {
  SerialPort port;
  ASSERT_TRUE(port.Open("com3", &store_));
  using Clock = std::chrono::steady_clock;
  auto start = Clock::now();
  EXPECT_EQ(port.ReadByte(60).status, ReadStatus::NoByte);
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(55));
  EXPECT_LT(waited, std::chrono::milliseconds(2000));

  port.SetReadTimeout(0);
  start = Clock::now();
  EXPECT_EQ(port.ReadByte().status, ReadStatus::NoByte);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));

  // A byte that comes during the wait ends it.
  FromAnalyser("\x06");
  start = Clock::now();
  const ReadResult r = port.ReadByte(5000);
  EXPECT_EQ(r.status, ReadStatus::Byte);
  EXPECT_EQ(r.byte, 0x06);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(4000));
}

TEST_F(SerialTest, HangUpIsAFailureNotSilence) {
  SerialPort port;
  ASSERT_TRUE(port.Open("COM3:", &store_));
  FromAnalyser("A");
  close(master_);  // the line is gone
  master_ = -1;
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  ReadResult r = port.ReadByte(3000);
  if (r.status == ReadStatus::Byte) r = port.ReadByte(3000);  // what came before may still be read
  EXPECT_EQ(r.status, ReadStatus::Failure);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500));
  EXPECT_EQ(port.ReadByte(10).status, ReadStatus::Failure);
}

TEST_F(SerialTest, PurgeDropsWaitingBytes) {
  SerialPort port;
  ASSERT_TRUE(port.Open("COM3:", &store_));
  FromAnalyser("stale");
  ASSERT_TRUE(PollUntil([&] { return port.PendingBytes() == 5; }));
  ASSERT_TRUE(port.Purge());
  EXPECT_EQ(port.PendingBytes(), 0);
  EXPECT_EQ(port.ReadByte(20).status, ReadStatus::NoByte);
  FromAnalyser("n");
  const ReadResult r = port.ReadByte(2000);
  EXPECT_EQ(r.status, ReadStatus::Byte);
  EXPECT_EQ(r.byte, 'n');
}

TEST_F(SerialTest, PortIsExclusive) {
  SerialPort first, second;
  ASSERT_TRUE(first.Open("COM3:", &store_));
  EXPECT_FALSE(second.Open("COM3:", &store_));
  EXPECT_FALSE(second.IsOpen());
  EXPECT_FALSE(second.ErrorText().empty());
  ASSERT_TRUE(first.Close());
  EXPECT_TRUE(first.Close());  // a second close finds it closed
  EXPECT_TRUE(second.Open("COM3:", &store_)) << second.ErrorText();
}

TEST_F(SerialTest, SendThatCannotBeTakenFailsAtOnce) {
  SerialPort port;
  ASSERT_TRUE(port.Open("COM3:", &store_));
  // Nobody reads the analyser's end: the line's buffers fill up and a send
  // then fails instead of waiting.
  const auto start = std::chrono::steady_clock::now();
  int sent = 0;
  while (sent < 4'000'000 && port.SendByte('x')) ++sent;
  EXPECT_LT(sent, 4'000'000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_FALSE(port.SendByte('y'));
}

TEST_F(SerialTest, ClosedPortFailsEverything) {
  SerialPort port;
  EXPECT_EQ(port.ReadByte(0).status, ReadStatus::Failure);
  EXPECT_FALSE(port.SendByte(1));
  EXPECT_FALSE(port.Purge());
  EXPECT_FALSE(port.Configure("9600,n,8,1"));
}

TEST_F(SerialTest, PortNamesAndDeviceMapping) {
  for (const char* bad : {"COM0:", "COM10:", "LPT1:", "COM:", "COM3x", "", "/dev/ttyS0"}) {
    SerialPort port;
    EXPECT_FALSE(port.Open(bad, &store_)) << bad;
    EXPECT_EQ(ParseComPortName(bad), 0) << bad;
  }
  EXPECT_EQ(ParseComPortName("COM9:"), 9);
  EXPECT_EQ(ParseComPortName("com1"), 1);

  EXPECT_EQ(SerialDeviceForPort(store_, 3), slavePath_);
  // Without a value for it, COMn is the n-th built-in port.
  EXPECT_EQ(SerialDeviceForPort(store_, 2), "/dev/ttyS1");
  // A value may also name the device path itself, in any case of "com".
  store_.WriteString(kSerialCommKey, "/dev/serial/by-id/usb-FTDI-port0", "com7");
  EXPECT_EQ(SerialDeviceForPort(store_, 7), "/dev/serial/by-id/usb-FTDI-port0");

  EXPECT_EQ(ValueNameForDevicePath("/dev/serial/by-id/usb-x"), "\\Device\\serial\\by-id\\usb-x");
  EXPECT_EQ(DevicePathFromValueName("\\DEVICE\\ttyUSB0"), "/dev/ttyUSB0");
  EXPECT_EQ(DevicePathFromValueName("\\Device\\..\\etc\\passwd"), "");
  EXPECT_EQ(DevicePathFromValueName("Serial0"), "");

  // Not a terminal at all: refused.
  const std::string plain = temp.File("plain");
  test::WriteFile(plain, "x");
  SerialPort port;
  EXPECT_FALSE(port.OpenDevice(plain));
}

TEST_F(SerialTest, PortListIsFilledOnceFromTheDevices) {
  // A device tree of our own: two built-in ports of which one has a UART,
  // an adapter with a stable name, one without, and a modem-class device.
  const std::string dev = temp.Sub("dev");
  const std::string sys = temp.Sub("sys");
  for (const char* n : {"ttyS0", "ttyS1", "ttyS10", "ttyUSB0", "ttyUSB1", "ttyACM0", "tty0", "ttyUSBx"})
    test::WriteFile(dev + "/" + n, "");
  for (const auto& [n, type] : {std::pair{"ttyS0", "4"}, {"ttyS1", "0"}, {"ttyS10", "4"}}) {
    temp.Sub(std::string("sys/") + n);
    test::WriteFile(sys + "/" + n + "/type", std::string(type) + "\n");
  }
  temp.Sub("dev/serial/by-id");
  std::filesystem::create_symlink("../../ttyUSB0", dev + "/serial/by-id/usb-FTDI_FT232R-if00-port0");

  EXPECT_EQ(ScanSerialDevices(dev, sys),
            (std::vector<std::string>{dev + "/ttyS0", dev + "/ttyS10", dev + "/serial/by-id/usb-FTDI_FT232R-if00-port0",
                                      dev + "/ttyUSB1", dev + "/ttyACM0"}));

  RegistryStore fresh(temp.Sub("fresh-registry"));
  ASSERT_TRUE(EnsureSerialCommKey(fresh, dev, sys));
  std::vector<std::pair<std::string, std::string>> values;
  for (const std::string& name : fresh.ValueNames(kSerialCommKey))
    values.emplace_back(name, *fresh.ReadString(kSerialCommKey, name));
  std::sort(values.begin(), values.end(), [](auto& a, auto& b) { return a.second < b.second; });
  // ttySk keeps COM(k+1), the others take the free numbers from 2 on.
  EXPECT_EQ(values, (std::vector<std::pair<std::string, std::string>>{
                        {"\\Device\\ttyS0", "COM1"},
                        {"\\Device\\ttyS10", "COM11"},
                        {"\\Device\\serial\\by-id\\usb-FTDI_FT232R-if00-port0", "COM2"},
                        {"\\Device\\ttyUSB1", "COM3"},
                        {"\\Device\\ttyACM0", "COM4"},
                    }));
  const std::vector<SerialPortEntry> list = ListSerialPorts(fresh);
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[1].number, 2);
  EXPECT_EQ(list[1].devicePath, "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0");

  // Once the key exists it is the user's: filling it again changes nothing.
  fresh.WriteString(kSerialCommKey, "\\Device\\ttyUSB1", "COM9");
  test::WriteFile(dev + "/ttyUSB7", "");
  ASSERT_TRUE(EnsureSerialCommKey(fresh, dev, sys));
  EXPECT_EQ(fresh.ValueNames(kSerialCommKey).size(), 5u);

  // An adapter plugged in later is added under the next free number; what is
  // listed keeps its number, and a device listed under another name of the
  // same file is not listed twice.
  fresh.DeleteValue(kSerialCommKey, "\\Device\\ttyACM0");
  ASSERT_TRUE(AddNewSerialDevices(fresh, dev, sys));
  ASSERT_TRUE(AddNewSerialDevices(fresh, dev, sys));
  std::map<std::string, std::string> after;
  for (const std::string& name : fresh.ValueNames(kSerialCommKey)) after[name] = *fresh.ReadString(kSerialCommKey, name);
  EXPECT_EQ(after, (std::map<std::string, std::string>{
                       {"\\Device\\ttyS0", "COM1"},
                       {"\\Device\\ttyS10", "COM11"},
                       {"\\Device\\serial\\by-id\\usb-FTDI_FT232R-if00-port0", "COM2"},
                       {"\\Device\\ttyUSB1", "COM9"},
                       {"\\Device\\ttyACM0", "COM4"},
                       {"\\Device\\ttyUSB7", "COM3"},
                   }));
}

TEST(DeviceControlTest, ParsesAsTheModeCommandDoes) {
  struct Good {
    const char* text;
    DeviceControl want;
  } good[] = {
      {"4800,n,8,1,x", {4800, Parity::None, 8, StopBits::One, Handshake::XonXoff}},
      {"9600,E,7,2", {9600, Parity::Even, 7, StopBits::Two, Handshake::None}},
      {"19200,o,8,1,p", {19200, Parity::Odd, 8, StopBits::One, Handshake::Hardware}},
      {"1200,m,5,1.5", {1200, Parity::Mark, 5, StopBits::OnePointFive, Handshake::None}},
      {"115200,s,6,1,", {115200, Parity::Space, 6, StopBits::One, Handshake::None}},
      {" 2400 , N , 8 , 1 , X ", {2400, Parity::None, 8, StopBits::One, Handshake::XonXoff}},
      {"96,n,8,1", {9600, Parity::None, 8, StopBits::One, Handshake::None}},
      {"9600", {9600, Parity::Even, 7, StopBits::One, Handshake::None}},
      {"110,n,8", {110, Parity::None, 8, StopBits::Two, Handshake::None}},
  };
  for (const Good& g : good) {
    const auto dc = ParseDeviceControl(g.text);
    ASSERT_TRUE(dc.has_value()) << g.text;
    EXPECT_EQ(*dc, g.want) << g.text;
  }
  for (const char* bad : {"", "4800,x,8,1", "4800,n,9,1", "4800,n,4,1", "4800,n,8,3", "4800,n,8,1,r",
                          "4800,n,8,1,x,1", "4801,n,8,1", "-4800,n,8,1", "4800,,8,1", "abc", "4800;n;8;1",
                          "4800,n,8,1.0"})
    EXPECT_FALSE(ParseDeviceControl(bad).has_value()) << bad;
}

}  // namespace
}  // namespace korvalis
