#pragma once
// COM ports on serial devices (termios). "COMn:" names the device whose
// value under hardware\devicemap\serialcomm in the registry store has the
// data "COMn", else /dev/ttyS(n-1). The value name is the device path in the
// registry's own form: "\Device\ttyUSB0" for /dev/ttyUSB0,
// "\Device\serial\by-id\usb-..." for /dev/serial/by-id/usb-...; a name
// that starts with "/" is taken as the path itself.
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvalis {

class RegistryStore;

constexpr const char* kSerialCommKey = "HKEY_LOCAL_MACHINE\\hardware\\devicemap\\serialcomm";

enum class Parity { None, Odd, Even, Mark, Space };
enum class StopBits { One, OnePointFive, Two };
enum class Handshake { None, XonXoff, Hardware };

// The line settings of a device-control string.
struct DeviceControl {
  int baudRate = 0;
  Parity parity = Parity::None;
  int dataBits = 8;
  StopBits stopBits = StopBits::One;
  Handshake handshake = Handshake::None;

  friend bool operator==(const DeviceControl&, const DeviceControl&) = default;
};

// "baud[,parity[,data[,stop[,handshake]]]]" as the mode command and
// BuildCommDCB read it: baud in full or as its first two digits ("96" =
// 9600, "11" = 110), parity n/o/e/m/s, data bits 5 to 8, stop bits 1, 1.5
// or 2, handshake "x" (XON/XOFF), "p" (hardware) or left out (none).
// Omitted fields: even parity, 7 data bits, 1 stop bit (2 at 110 baud).
// Letters without regard to case, blanks around the commas allowed.
// nullopt for anything else, a baud rate the devices cannot run included.
std::optional<DeviceControl> ParseDeviceControl(const std::string& text);

// n for "COMn:" or "COMn" with n from 1 to 9 (without regard to case), else 0.
int ParseComPortName(const std::string& name);

// Registry value name <-> device path.
std::string DevicePathFromValueName(const std::string& valueName);
std::string ValueNameForDevicePath(const std::string& devicePath);

struct SerialPortEntry {
  int number = 0;  // n of "COMn"
  std::string valueName;
  std::string devicePath;
};

// The serial devices present below devRoot, in the order they get their COM
// numbers: the built-in ports ttyS* that have hardware (sysTtyRoot/<name>/type
// not 0), then USB adapters by their stable /dev/serial/by-id name (or as
// ttyUSB*/ttyACM* when they have none).
std::vector<std::string> ScanSerialDevices(const std::string& devRoot = "/dev",
                                           const std::string& sysTtyRoot = "/sys/class/tty");
// When the key does not exist yet, fills it from ScanSerialDevices: ttySk
// becomes COM(k+1) as without the key, the others take the lowest free
// numbers. Returns whether the key exists afterwards.
bool EnsureSerialCommKey(RegistryStore& store, const std::string& devRoot = "/dev",
                         const std::string& sysTtyRoot = "/sys/class/tty");
// Adds the devices present that the key does not list yet (an adapter plugged
// in later) under the next free numbers; listed entries are never renumbered.
// Creates the key when missing.
bool AddNewSerialDevices(RegistryStore& store, const std::string& devRoot = "/dev",
                         const std::string& sysTtyRoot = "/sys/class/tty");
// The entries of the key whose data is "COM" + 1..255, sorted by number
// (filling the key first when it is missing).
std::vector<SerialPortEntry> ListSerialPorts(RegistryStore& store);
// The device that "COMn" opens.
std::string SerialDeviceForPort(RegistryStore& store, int number);

// With wake bytes set, an unfinished line waits at most this long for a read
// to take it.
inline constexpr int kLongestLineWaitMs = 20;

// The terminal's line mode on descriptor fd with LF and up to two more wake
// bytes (see SerialPort::SetWakeBytes), or (on false) its raw mode again.
bool SetTerminalLineMode(int fd, std::string_view wakeBytes, bool on);

enum class ReadStatus { Byte, NoByte, Failure };

struct ReadResult {
  ReadStatus status = ReadStatus::NoByte;
  std::uint8_t byte = 0;
};

class SerialPort {
 public:
  SerialPort() = default;
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // "COMn:" through the registry store (the default store when none given).
  // Never blocks; the port is exclusive: a second opener fails. Leaves the
  // line raw (8 bits, no translation, no echo) at the device's speed.
  bool Open(const std::string& portName, RegistryStore* store = nullptr);
  bool OpenDevice(const std::string& devicePath);
  bool IsOpen() const { return fd_ >= 0; }
  // Bytes read ahead and not handed out yet.
  bool HasReadAhead() const { return inBegin_ != inEnd_; }
  int Descriptor() const { return fd_; }
  const std::string& DevicePath() const { return device_; }
  // The last failure as text, for a report.
  const std::string& ErrorText() const { return error_; }

  bool Configure(const DeviceControl& control);
  bool Configure(const std::string& deviceControl);

  // Waits at most timeoutMs (0: does not wait) for one byte. A hang-up (the
  // device gone, the other end closed) is a failure.
  ReadResult ReadByte(int timeoutMs);
  // The same with the time-out set before (as SetCommTimeouts does).
  void SetReadTimeout(int ms) { readTimeoutMs_ = ms < 0 ? 0 : ms; }
  ReadResult ReadByte() { return ReadByte(readTimeoutMs_); }
  // Sends at once without waiting; false when the byte cannot be taken now.
  bool SendByte(std::uint8_t byte);
  // While bytes stream in, a waiting reader is woken only at one of these
  // bytes (LF and at most two more), not at every byte: what came before such
  // a byte is read with it in one go. A read that finds none within its
  // time-out still takes what has come so far. "" wakes at every byte (the
  // default, and after Configure). false when the set cannot be had; the
  // port then wakes at every byte.
  bool SetWakeBytes(std::string_view bytes);
  // Drops what was received and not read yet.
  bool Purge();
  // Bytes received and not read yet; -1 when unknown. With wake bytes set,
  // what came after the last of them is not counted.
  int PendingBytes() const;
  bool Close();

 private:
  bool Fail(const std::string& what);
  // One read of all that has come into the read-ahead (called with it used up); what read returned.
  ssize_t ReadAhead();
  // The next byte from what was read ahead; false when nothing is there.
  bool TakeBuffered(ReadResult& result);
  // With wake bytes set: what has come after the last of them.
  bool ReadUnfinished();
  bool SetLineMode(bool on);
  bool ApplyWakeBytes();
  void WakeAtEveryByte();

  int fd_ = -1;
  int readTimeoutMs_ = 0;
  // Read ahead: one read takes all that has come, the reads hand it out.
  std::array<std::uint8_t, 4096> in_{};
  std::size_t inBegin_ = 0;
  std::size_t inEnd_ = 0;
  int lineLookMs_ = kLongestLineWaitMs;
  std::string wanted_;  // asked for; in force once the read-ahead is used up
  std::string wake_;    // in force; empty: the raw mode, woken at every byte
  std::string device_;
  std::string error_;
};

}  // namespace korvalis
