/*
 * Finds serial devices, gives them COM numbers and does the port's input and output. A registry
 * key holds device names with their COM numbers; AddDevices fills it from a scan and
 * ListSerialPorts reads it back. A SerialPort is opened first, then configured, and only then
 * given wake bytes, because Configure clears them. Reads go through a buffer that takes whatever
 * the terminal has ready. wanted_ holds the wake bytes asked for and wake_ those in force; they
 * are brought together before a read that has to wait.
 */
#include "platform/serial_port.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "platform/files.h"
#include "platform/registry_store.h"

namespace korvalis {
namespace {

std::string Trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\n' || s[a] == '\r')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\n' || s[b - 1] == '\r')) --b;
  return s.substr(a, b - a);
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// Digits only, without sign or blanks. Nine digits at most, so the value fits a 32-bit long. out
// is untouched on failure.
bool ParseUnsigned(const std::string& s, long& out) {
  if (s.empty() || s.size() > 9) return false;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

struct Speed {
  int baud;
  speed_t code;
};

// Only rates in this table can be set, as termios takes a code and not a number.
constexpr Speed kSpeeds[] = {
    {110, B110},       {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},
    {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

std::optional<speed_t> SpeedCode(int baud) {
  for (const Speed& s : kSpeeds)
    if (s.baud == baud) return s.code;
  return std::nullopt;
}

// The mode command's two-digit short forms.
int ExpandShortBaud(long v) {
  switch (v) {
    case 11: return 110;
    case 30: return 300;
    case 60: return 600;
    case 12: return 1200;
    case 24: return 2400;
    case 48: return 4800;
    case 96: return 9600;
    case 19: return 19200;
    // Other values pass unchanged, and SpeedCode decides afterwards whether the rate exists.
    default: return static_cast<int>(v);
  }
}

// Number of the COM data "COMn" (1..255), else 0.
int ComNumberOfData(const std::string& data) {
  // " COM12: " gives 12; blanks around it, case and one colon at the end do not matter.
  const std::string d = Lower(Trim(data));
  if (d.size() < 4 || d.compare(0, 3, "com") != 0) return 0;
  std::string digits = d.substr(3);
  if (!digits.empty() && digits.back() == ':') digits.pop_back();
  long n = 0;
  // ParseUnsigned comes first because it refuses an empty string, so digits[0] exists. Leading
  // zeros are refused, so "COM01" is no second spelling of COM1.
  if (!ParseUnsigned(digits, n) || digits[0] == '0' || n < 1 || n > 255) return 0;
  return static_cast<int>(n);
}

// A folder that cannot be opened gives an empty list. The order is the file system's, so callers
// sort.
std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* de = readdir(dir)) {
      const std::string name = de->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

// Suffix number of "ttyUSB12" for sorting; -1 when there is none.
long SuffixNumber(const std::string& name, std::size_t prefixLength) {
  // The name must be at least as long as the prefix, or substr throws; the callers have compared
  // the prefix before.
  long n = -1;
  return ParseUnsigned(name.substr(prefixLength), n) ? n : -1;
}

bool HasUartHardware(const std::string& devRoot, const std::string& sysTtyRoot, const std::string& name) {
  // A ttyS node can exist without a UART behind it, and type 0 then stands for an unknown one.
  // When the attribute can be read it decides alone, and the device is not opened.
  if (auto type = ReadFileBytes(sysTtyRoot + "/" + name + "/type")) return Trim(*type) != "0" && !Trim(*type).empty();
  // Without the sysfs attribute ask the driver.
  const int fd = open((devRoot + "/" + name).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  serial_struct info{};
  const bool present = ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
  close(fd);
  return present;
}

}  // namespace

// "12,n,8,1,x" gives 1200 baud, no parity, 8 data bits, 1 stop bit and XON/XOFF. Fields left off
// at the end take defaults: "96" alone means 9600 baud, even parity, 7 data bits, 1 stop bit. A
// field that is present but empty is refused, except the handshake.
std::optional<DeviceControl> ParseDeviceControl(const std::string& text) {
  std::vector<std::string> fields;
  std::string cur;
  for (char c : text) {
    if (c == ',') {
      fields.push_back(Lower(Trim(cur)));
      cur.clear();
    } else {
      cur += c;
    }
  }
  // The last field has no comma after it. This also makes fields[0] exist for an empty text, which
  // then fails as a baud rate.
  fields.push_back(Lower(Trim(cur)));
  if (fields.size() > 5) return std::nullopt;

  DeviceControl dc;
  long baud = 0;
  if (!ParseUnsigned(fields[0], baud)) return std::nullopt;
  dc.baudRate = ExpandShortBaud(baud);
  // Tested after the short forms are expanded, so 96 is looked up as 9600.
  if (!SpeedCode(dc.baudRate)) return std::nullopt;

  dc.parity = Parity::Even;
  if (fields.size() > 1) {
    const std::string& p = fields[1];
    if (p == "n") dc.parity = Parity::None;
    else if (p == "o") dc.parity = Parity::Odd;
    else if (p == "e") dc.parity = Parity::Even;
    else if (p == "m") dc.parity = Parity::Mark;
    else if (p == "s") dc.parity = Parity::Space;
    else return std::nullopt;
  }
  dc.dataBits = 7;
  if (fields.size() > 2) {
    const std::string& d = fields[2];
    if (d.size() != 1 || d[0] < '5' || d[0] > '8') return std::nullopt;
    dc.dataBits = d[0] - '0';
  }
  dc.stopBits = dc.baudRate == 110 ? StopBits::Two : StopBits::One;
  if (fields.size() > 3) {
    const std::string& s = fields[3];
    if (s == "1") dc.stopBits = StopBits::One;
    else if (s == "1.5") dc.stopBits = StopBits::OnePointFive;
    else if (s == "2") dc.stopBits = StopBits::Two;
    else return std::nullopt;
  }
  dc.handshake = Handshake::None;
  if (fields.size() > 4) {
    const std::string& h = fields[4];
    if (h == "x") dc.handshake = Handshake::XonXoff;
    else if (h == "p") dc.handshake = Handshake::Hardware;
    else if (!h.empty()) return std::nullopt;
  }
  return dc;
}

// Takes "COM3" or "com3:" and gives 3. Stricter than ComNumberOfData: one digit from 1 to 9, and
// no blanks around it.
int ParseComPortName(const std::string& name) {
  std::string n = Lower(name);
  if (!n.empty() && n.back() == ':') n.pop_back();
  if (n.size() != 4 || n.compare(0, 3, "com") != 0 || n[3] < '1' || n[3] > '9') return 0;
  return n[3] - '0';
}

// "\Device\serial\by-id\x" gives "/dev/serial/by-id/x". A name that begins with a slash is taken
// as a path already. Anything else gives an empty string, which callers treat as no device.
std::string DevicePathFromValueName(const std::string& valueName) {
  if (!valueName.empty() && valueName[0] == '/') return valueName;
  std::string rest;
  if (Lower(valueName.substr(0, 8)) == "\\device\\") rest = valueName.substr(8);
  else return std::string();
  std::replace(rest.begin(), rest.end(), '\\', '/');
  // Refusing ".." keeps the result below /dev.
  if (rest.empty() || rest.find("..") != std::string::npos) return std::string();
  return "/dev/" + rest;
}

// The way back from DevicePathFromValueName: "/dev/ttyUSB0" becomes "\Device\ttyUSB0".
std::string ValueNameForDevicePath(const std::string& devicePath) {
  std::string rest = devicePath.compare(0, 5, "/dev/") == 0 ? devicePath.substr(5) : devicePath;
  std::replace(rest.begin(), rest.end(), '/', '\\');
  return "\\Device\\" + rest;
}

// The order of the result matters, as AddDevices hands out free numbers in it: built-in ports,
// then USB adapters with a stable name, then the remaining ones.
std::vector<std::string> ScanSerialDevices(const std::string& devRoot, const std::string& sysTtyRoot) {
  std::vector<std::string> result;
  const std::vector<std::string> names = FolderNames(devRoot);

  // Sorted by number and not by text, so that ttyS2 comes before ttyS10.
  std::vector<std::pair<long, std::string>> builtIn;
  for (const std::string& name : names) {
    if (name.compare(0, 4, "ttyS") != 0) continue;
    const long n = SuffixNumber(name, 4);
    if (n >= 0 && HasUartHardware(devRoot, sysTtyRoot, name)) builtIn.emplace_back(n, devRoot + "/" + name);
  }
  std::sort(builtIn.begin(), builtIn.end());
  for (const auto& [n, path] : builtIn) result.push_back(path);

  // USB adapters by their stable names; the links point at ttyUSB*/ttyACM*.
  std::set<std::string> covered;
  const std::string byId = devRoot + "/serial/by-id";
  std::vector<std::string> ids = FolderNames(byId);
  std::sort(ids.begin(), ids.end());
  for (const std::string& id : ids) {
    const std::string link = byId + "/" + id;
    char target[4096];
    // readlink adds no end mark, so one byte of the buffer is kept for it.
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0) {
      target[n] = 0;
      const std::string t = target;
      // "../../ttyUSB0" leaves "ttyUSB0". Without a slash npos + 1 wraps to 0 and the whole target
      // is taken.
      covered.insert(t.substr(t.rfind('/') + 1));
    }
    result.push_back(link);
  }
  std::vector<std::tuple<int, long, std::string>> usb;
  for (const std::string& name : names) {
    int kind = -1;
    if (name.compare(0, 6, "ttyUSB") == 0) kind = 0;
    else if (name.compare(0, 6, "ttyACM") == 0) kind = 1;
    // An adapter already listed by its stable name must not appear a second time and get a second
    // COM number.
    if (kind < 0 || covered.count(name)) continue;
    const long n = SuffixNumber(name, 6);
    if (n >= 0) usb.emplace_back(kind, n, devRoot + "/" + name);
  }
  std::sort(usb.begin(), usb.end());
  for (const auto& [kind, n, path] : usb) result.push_back(path);
  return result;
}

namespace {

std::string RealPathOf(const std::string& path) {
  std::error_code ec;
  const auto real = std::filesystem::canonical(path, ec);
  // A path that cannot be resolved, as for an unplugged adapter, stands for itself, so its entry
  // can still be compared.
  return ec ? path : real.string();
}

// Gives every scanned device that the key does not list yet a number: ttySk
// COM(k+1) when that is free, the others the lowest free numbers. Entries that
// exist keep theirs.
bool AddDevices(RegistryStore& store, const std::string& devRoot, const std::string& sysTtyRoot) {
  std::set<int> taken;
  std::set<std::string> names, files;
  for (const std::string& name : store.ValueNames(kSerialCommKey)) {
    const auto data = store.ReadString(kSerialCommKey, name);
    if (data) {
      const int n = ComNumberOfData(*data);
      // Data that is no COM number reserves none, but the entry's name still counts as listed
      // below.
      if (n > 0) taken.insert(n);
    }
    names.insert(name);
    const std::string path = DevicePathFromValueName(name);
    if (!path.empty()) files.insert(RealPathOf(path));
  }
  // Listed under its own name or under another name of the same device file.
  std::vector<std::string> fresh;
  for (const std::string& path : ScanSerialDevices(devRoot, sysTtyRoot)) {
    // Skips devRoot and its slash. The key always records the device below /dev, even when another
    // root was scanned.
    const std::string name = ValueNameForDevicePath("/dev/" + path.substr(devRoot.size() + 1));
    if (!names.count(name) && !files.count(RealPathOf(path))) fresh.push_back(path);
  }
  std::vector<std::pair<std::string, int>> assigned;
  // The ttyS ports choose first. With ttyS0, ttyS4 and one USB adapter, all new, they get COM1 and
  // COM5, and the adapter then takes COM2. In a single pass an adapter could take the number that
  // belongs to a built-in port.
  for (const std::string& path : fresh) {
    const std::string name = path.substr(devRoot.size() + 1);
    long k = -1;
    // k below 255 keeps k + 1 within COM1 to COM255.
    if (name.compare(0, 4, "ttyS") == 0 && ParseUnsigned(name.substr(4), k) && k < 255 && !taken.count(k + 1)) {
      taken.insert(static_cast<int>(k + 1));
      assigned.emplace_back(name, static_cast<int>(k + 1));
    }
  }
  for (const std::string& path : fresh) {
    const std::string name = path.substr(devRoot.size() + 1);
    if (std::any_of(assigned.begin(), assigned.end(), [&](const auto& a) { return a.first == name; })) continue;
    int n = 1;
    while (taken.count(n)) ++n;
    // Every number is taken, so the devices left over stay without an entry.
    if (n > 255) break;
    taken.insert(n);
    assigned.emplace_back(name, n);
  }
  // The write stands before "&& ok" in the loop, so one failure does not keep the other devices
  // from being stored.
  bool ok = true;
  for (const auto& [name, n] : assigned)
    ok = store.WriteString(kSerialCommKey, ValueNameForDevicePath("/dev/" + name), "COM" + std::to_string(n)) && ok;
  return ok;
}

}  // namespace

// Scans only when the key is missing. An existing key, even an empty one, is left alone, so
// entries changed or removed by hand stay that way; AddNewSerialDevices is the call that scans
// again.
bool EnsureSerialCommKey(RegistryStore& store, const std::string& devRoot, const std::string& sysTtyRoot) {
  if (store.KeyExists(kSerialCommKey)) return true;
  if (!store.CreateKey(kSerialCommKey)) return false;
  return AddDevices(store, devRoot, sysTtyRoot);
}

bool AddNewSerialDevices(RegistryStore& store, const std::string& devRoot, const std::string& sysTtyRoot) {
  if (!store.KeyExists(kSerialCommKey) && !store.CreateKey(kSerialCommKey)) return false;
  return AddDevices(store, devRoot, sysTtyRoot);
}

std::vector<SerialPortEntry> ListSerialPorts(RegistryStore& store) {
  std::vector<SerialPortEntry> result;
  EnsureSerialCommKey(store);
  for (const std::string& name : store.ValueNames(kSerialCommKey)) {
    const auto data = store.ReadString(kSerialCommKey, name);
    if (!data) continue;
    const int n = ComNumberOfData(*data);
    const std::string path = DevicePathFromValueName(name);
    // Entries without a usable number or path are left out but stay in the store.
    if (n > 0 && !path.empty()) result.push_back(SerialPortEntry{n, name, path});
  }
  // ValueNames is sorted and this sort is stable, so of two entries with the same number the first
  // by name leads, and SerialDeviceForPort picks that one.
  std::stable_sort(result.begin(), result.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
  return result;
}

std::string SerialDeviceForPort(RegistryStore& store, int number) {
  for (const SerialPortEntry& e : ListSerialPorts(store))
    if (e.number == number) return e.devicePath;
  // A number that is not listed falls back to the classic numbering: COM3 is /dev/ttyS2.
  return "/dev/ttyS" + std::to_string(number - 1);
}

SerialPort::~SerialPort() { Close(); }

// Reads errno, so it must still hold the failed call's value; that is why callers save it across
// close(). Returns false so that a caller can return the call itself.
bool SerialPort::Fail(const std::string& what) {
  error_ = device_ + ": " + what + ": " + std::strerror(errno);
  return false;
}

bool SerialPort::Open(const std::string& portName, RegistryStore* store) {
  const int n = ParseComPortName(portName);
  if (n == 0) {
    error_ = portName + ": kein COM-Port von COM1 bis COM9";
    return false;
  }
  if (store) return OpenDevice(SerialDeviceForPort(*store, n));
  RegistryStore own;
  return OpenDevice(SerialDeviceForPort(own, n));
}

// Lock, terminal check, exclusive mode and raw mode come in this order, and fd_ is set only when
// all is done. Every failure before that closes the descriptor and leaves the port closed.
bool SerialPort::OpenDevice(const std::string& devicePath) {
  Close();
  device_ = devicePath;
  // O_NOCTTY keeps the device from becoming the controlling terminal, and O_NONBLOCK keeps open()
  // from waiting for a carrier. Reads and writes stay non-blocking afterwards, so ReadByte waits
  // in poll().
  const int fd = open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail("open");
  // Exclusive like a COM handle: TIOCEXCL keeps others from opening the
  // tty (not root), the lock keeps out every opener that asks for it.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    close(fd);
    // EBUSY gives a message that the device is busy, where EWOULDBLOCK would only speak of a
    // resource that is temporarily unavailable.
    errno = e == EWOULDBLOCK ? EBUSY : e;
    return Fail("belegt");
  }
  termios tio{};
  if (!isatty(fd) || tcgetattr(fd, &tio) != 0) {
    const int e = errno ? errno : ENOTTY;
    close(fd);
    errno = e;
    return Fail("kein serielles Ger\xE4t");
  }
  ioctl(fd, TIOCEXCL);
  // Raw 8 bits: no CR/LF translation, no stripping, no echo, no signals.
  cfmakeraw(&tio);
  // CLOCAL ignores the modem lines, so a cable without carrier detect works; CREAD turns the
  // receiver on.
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &tio) != 0) {
    const int e = errno;
    ioctl(fd, TIOCNXCL);
    close(fd);
    errno = e;
    return Fail("tcsetattr");
  }
  fd_ = fd;
  error_.clear();
  return true;
}

bool SerialPort::Configure(const std::string& deviceControl) {
  const auto dc = ParseDeviceControl(deviceControl);
  if (!dc) {
    error_ = device_ + ": ung\xFCltige Port-Einstellung \"" + deviceControl + "\"";
    return false;
  }
  return Configure(*dc);
}

// Starts from the present attributes and sets every choice anew, so it can be called again on an
// open port.
bool SerialPort::Configure(const DeviceControl& dc) {
  if (fd_ < 0) {
    errno = EBADF;
    return Fail("nicht offen");
  }
  const auto speed = SpeedCode(dc.baudRate);
  // The hardware has 1.5 stop bits only with 5 data bits, so any other combination is refused.
  if (!speed || dc.dataBits < 5 || dc.dataBits > 8 || (dc.stopBits == StopBits::OnePointFive && dc.dataBits != 5)) {
    errno = EINVAL;
    return Fail("Port-Einstellung");
  }
  termios tio{};
  if (tcgetattr(fd_, &tio) != 0) return Fail("tcgetattr");
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  // The code below only sets bits. Without clearing them first, a change from odd to even parity
  // would leave PARODD on.
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
  static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
  // Index 0 stands for 5 data bits, so 8 picks sizes[3], which is CS8. The range was checked
  // above.
  tio.c_cflag |= sizes[dc.dataBits - 5];
  switch (dc.parity) {
    case Parity::None: break;
    case Parity::Odd: tio.c_cflag |= PARENB | PARODD; break;
    case Parity::Even: tio.c_cflag |= PARENB; break;
    // CMSPAR makes the parity bit constant: 1 together with PARODD, 0 without it.
    case Parity::Mark: tio.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case Parity::Space: tio.c_cflag |= PARENB | CMSPAR; break;
  }
  // 1.5 stop bits is what the UART sends for CSTOPB at 5 data bits.
  if (dc.stopBits != StopBits::One) tio.c_cflag |= CSTOPB;
  if (dc.handshake == Handshake::XonXoff) {
    tio.c_iflag |= IXON | IXOFF;
    // The standard XON and XOFF characters. ApplyWakeBytes refuses to use them as wake bytes while
    // this handshake is on.
    tio.c_cc[VSTART] = 0x11;
    tio.c_cc[VSTOP] = 0x13;
  } else if (dc.handshake == Handshake::Hardware) {
    tio.c_cflag |= CRTSCTS;
  }
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  cfsetispeed(&tio, *speed);
  cfsetospeed(&tio, *speed);
  if (tcsetattr(fd_, TCSANOW, &tio) != 0) return Fail("tcsetattr");
  // Raw again: wakes at every byte.
  wake_.clear();
  // cfmakeraw has ended line mode, so both sets must be empty. A wanted_ left over would make the
  // next ReadByte turn line mode on again.
  wanted_.clear();
  // The terminal holds 4095 bytes of a line: at this speed half of them come
  // in this time, so a read in line mode looks at an unfinished line this often.
  lineLookMs_ = std::clamp(2048 * 10 * 1000 / std::max(dc.baudRate, 1), 1, kLongestLineWaitMs);
  return true;
}

// Writes from the start of the buffer, so it may be called only when the buffer is empty. On 0 or
// an error the indices stay and the caller sees read()'s own result.
ssize_t SerialPort::ReadAhead() {
  const ssize_t n = read(fd_, in_.data(), in_.size());
  if (n > 0) {
    inBegin_ = 0;
    inEnd_ = static_cast<std::size_t>(n);
  }
  return n;
}

bool SerialPort::TakeBuffered(ReadResult& result) {
  if (inBegin_ == inEnd_) return false;
  result.status = ReadStatus::Byte;
  result.byte = in_[inBegin_++];
  if (inBegin_ == inEnd_) inBegin_ = inEnd_ = 0;
  return true;
}

// Bytes read ahead come first, without a system call. A result left as constructed is the answer
// for a time-out. A time-out of 0 or less still polls once, so it takes what is there without
// waiting.
ReadResult SerialPort::ReadByte(int timeoutMs) {
  ReadResult result;
  if (fd_ < 0) {
    result.status = ReadStatus::Failure;
    return result;
  }
  if (TakeBuffered(result)) return result;
  if (wanted_ != wake_) ApplyWakeBytes();
  using Steady = std::chrono::steady_clock;
  // A fixed end on the steady clock: signals, early looks and clock changes do not lengthen the
  // wait.
  const auto deadline = Steady::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    const auto left = std::max<long long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count(), 0);
    // In line mode poll() does not report an unfinished line, so the wait is cut into slices. At
    // 115200 baud 2048 bytes of 10 bits take 177 ms, so a time-out of 1000 ms is waited for in
    // slices of at most that length.
    const int slice = static_cast<int>(!wake_.empty() ? std::min<long long>(left, lineLookMs_) : left);
    const int r = poll(&p, 1, slice);
    if (r < 0) {
      if (errno == EINTR) continue;
      result.status = ReadStatus::Failure;
      return result;
    }
    if (r == 0) {
      // No line end: the bytes of an unfinished line are due all the same,
      // at the time-out and before the terminal's line could fill.
      if (!wake_.empty() && ReadUnfinished()) {
        TakeBuffered(result);
        return result;
      }
      // Only a slice that covered all the time left means a time-out; after a shorter one the wait
      // goes on.
      if (slice >= left) return result;
      continue;
    }
    // Tested before the hang-up flags, so bytes that came before the other end went away are still
    // delivered.
    if (p.revents & POLLIN) {
      const ssize_t n = ReadAhead();
      if (n > 0) {
        TakeBuffered(result);
        return result;
      }
      // The descriptor is non-blocking, so a wake-up with nothing to read gives EAGAIN and is no
      // failure.
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // 0 bytes or EIO after POLLIN: the other end has gone.
      result.status = ReadStatus::Failure;
      return result;
    }
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
      result.status = ReadStatus::Failure;
      return result;
    }
  }
}

// The terminal's line mode does the waiting: the kernel wakes the reader at a
// line end only, so a message costs one wake-up per frame instead of one per
// byte. Every other special character is switched off, so every byte value
// passes unchanged; the line mode's own limit (4095 bytes a line) is never
// reached, as a read that times out takes the unfinished line.
bool SetTerminalLineMode(int fd, std::string_view wakeBytes, bool on) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return false;
  if (on) {
    // Linux honours VEOL2 only while IEXTEN is set as well.
    tio.c_lflag |= ICANON | IEXTEN;
    // With echo on, the terminal would send every received byte back down the line.
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ISIG);
    for (const int c : {VINTR, VQUIT, VERASE, VKILL, VEOF, VSWTC, VSUSP, VREPRINT, VDISCARD, VWERASE, VLNEXT})
      tio.c_cc[c] = _POSIX_VDISABLE;
    std::size_t k = 0;
    tio.c_cc[VEOL] = _POSIX_VDISABLE;
    tio.c_cc[VEOL2] = _POSIX_VDISABLE;
    for (const char c : wakeBytes) {
      // A line feed ends a line by itself, which leaves VEOL and VEOL2 for two more bytes; a third
      // is refused before anything is set. For 0x03, LF and CR, VEOL gets 0x03 and VEOL2 gets CR.
      if (c == '\n') continue;
      if (k == 2) return false;
      tio.c_cc[k++ == 0 ? VEOL : VEOL2] = static_cast<cc_t>(c);
    }
  } else {
    tio.c_lflag &= ~static_cast<tcflag_t>(ICANON | IEXTEN);
  }
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &tio) == 0;
}

bool SerialPort::SetLineMode(bool on) { return SetTerminalLineMode(fd_, wake_, on); }

bool SerialPort::SetWakeBytes(std::string_view bytes) {
  // Without duplicates and in order, so that two sets can be compared as strings. On a closed port
  // only the empty set succeeds.
  std::string wanted;
  for (const char c : bytes)
    if (wanted.find(c) == std::string::npos) wanted += c;
  std::sort(wanted.begin(), wanted.end());
  if (fd_ < 0) return wanted.empty();
  wanted_ = wanted;
  // What was read ahead is handed out first; the terminal changes only
  // before a read that has to wait.
  return inBegin_ != inEnd_ || ApplyWakeBytes();
}

bool SerialPort::ApplyWakeBytes() {
  if (wanted_ == wake_) return true;
  termios tio{};
  // Line mode always wakes at LF, so a set without LF cannot be had this way. Three bytes are the
  // limit, LF and the two free slots, and 0 is out because Linux uses it to switch a slot off.
  const bool usable = !wanted_.empty() && wanted_.find('\n') != std::string::npos && wanted_.size() <= 3 &&
                      wanted_.find('\0') == std::string::npos && tcgetattr(fd_, &tio) == 0 &&
                      // The flow-control bytes keep their meaning.
                      (!(tio.c_iflag & (IXON | IXOFF)) ||
                       (wanted_.find(static_cast<char>(tio.c_cc[VSTART])) == std::string::npos &&
                        wanted_.find(static_cast<char>(tio.c_cc[VSTOP])) == std::string::npos));
  const bool asked = !wanted_.empty();
  if (usable) {
    // Set before the call, as SetLineMode takes its bytes from wake_. If the call fails,
    // WakeAtEveryByte sees a set that is not empty and goes back to raw mode.
    wake_ = wanted_;
    if (SetLineMode(true)) return true;
  }
  // Reading still works without line mode, with more wake-ups. The result is false only if wake
  // bytes were asked for and could not be had.
  WakeAtEveryByte();
  return !asked;
}

void SerialPort::WakeAtEveryByte() {
  if (!wake_.empty()) SetLineMode(false);
  wake_.clear();
  // Cleared too, or each later ReadByte would find a difference and try the refused set again.
  wanted_.clear();
}

// Fetches bytes that have no line end yet by leaving line mode for one read. True when the buffer
// has something to hand out.
bool SerialPort::ReadUnfinished() {
  if (inBegin_ != inEnd_) return true;
  // Out of line mode, every byte that has come is readable; back in it, the
  // bytes that came meanwhile count as a line of their own.
  if (!SetLineMode(false)) return false;
  ssize_t n = 0;
  do {
    n = ReadAhead();
  } while (n < 0 && errno == EINTR);
  // wake_ was kept during the read, so the same bytes are set again. If that fails, the port goes
  // on waking at every byte.
  if (!SetLineMode(true)) WakeAtEveryByte();
  return n > 0;
}

// Does not wait for room: when the output buffer is full, the non-blocking write fails and the
// result is false. Only an interrupted call is repeated.
bool SerialPort::SendByte(std::uint8_t byte) {
  if (fd_ < 0) return false;
  for (;;) {
    const ssize_t n = write(fd_, &byte, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

// Drops the bytes read ahead as well as those in the kernel, or old input would still come out of
// ReadByte. Output on its way is not touched.
bool SerialPort::Purge() {
  inBegin_ = inEnd_ = 0;
  return fd_ >= 0 && tcflush(fd_, TCIFLUSH) == 0;
}

int SerialPort::PendingBytes() const {
  int n = 0;
  // Bytes read ahead have left the kernel's count and are added. -1 means a closed port or a
  // failed query, 0 means nothing is waiting.
  return fd_ >= 0 && ioctl(fd_, FIONREAD, &n) == 0 ? n + static_cast<int>(inEnd_ - inBegin_) : -1;
}

// Closing a closed port succeeds, so OpenDevice and the destructor can call it in any state.
bool SerialPort::Close() {
  inBegin_ = inEnd_ = 0;
  wake_.clear();
  wanted_.clear();
  if (fd_ < 0) return true;
  ioctl(fd_, TIOCNXCL);
  const int fd = fd_;
  // Forgotten before close(), so that the descriptor is not closed twice even when close() reports
  // an error. Closing it also releases the lock.
  fd_ = -1;
  return close(fd) == 0;
}

}  // namespace korvalis
