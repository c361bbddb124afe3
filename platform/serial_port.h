#pragma once
// COM ports on serial devices (termios). "COMn:" names the device whose
// value under hardware\devicemap\serialcomm in the registry store has the
// data "COMn", else /dev/ttyS(n-1). The value name is the device path in the
// registry's own form: "\Device\ttyUSB0" for /dev/ttyUSB0,
// "\Device\serial\by-id\usb-..." for /dev/serial/by-id/usb-...; a name
// that starts with "/" is taken as the path itself.
#include <cstdint>
#include <optional>
#include <string>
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
  // Drops what was received and not read yet.
  bool Purge();
  // Bytes received and not read yet; -1 when unknown.
  int PendingBytes() const;
  bool Close();

 private:
  bool Fail(const std::string& what);

  int fd_ = -1;
  int readTimeoutMs_ = 0;
  std::string device_;
  std::string error_;
};

}  // namespace korvalis
