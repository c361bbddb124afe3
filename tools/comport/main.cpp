// Shows and changes which device a COM port name opens.
//
//   comport                      list COM ports and their devices
//   comport map COM3 /dev/ttyUSB0
//   comport unmap COM3
//
// The list lives in the registry store under hardware\devicemap\serialcomm
// (root: KORVALIS_REGISTRY, else the user's state folder). On first use it
// is filled from the serial devices present.
#include <cstdio>
#include <string>

#include "platform/registry_store.h"
#include "platform/serial_port.h"

using namespace korvalis;

namespace {

int ComNumber(const std::string& text) {
  std::string t = text;
  if (!t.empty() && t.back() == ':') t.pop_back();
  if (t.size() < 4 || (t.compare(0, 3, "COM") != 0 && t.compare(0, 3, "com") != 0)) return 0;
  int n = 0;
  for (std::size_t i = 3; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9' || n > 25) return 0;
    n = n * 10 + (t[i] - '0');
  }
  return n >= 1 && n <= 255 ? n : 0;
}

// Drops every value that names this number or this device.
void Unmap(RegistryStore& store, int number, const std::string& devicePath) {
  for (const SerialPortEntry& e : ListSerialPorts(store))
    if (e.number == number || (!devicePath.empty() && e.devicePath == devicePath))
      store.DeleteValue(kSerialCommKey, e.valueName);
}

int List(RegistryStore& store) {
  const auto ports = ListSerialPorts(store);
  if (ports.empty()) std::printf("no COM ports; COMn opens /dev/ttyS(n-1)\n");
  for (const SerialPortEntry& e : ports) std::printf("COM%d\t%s\n", e.number, e.devicePath.c_str());
  std::printf("(registry: %s)\n", store.KeyFolder(kSerialCommKey).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  RegistryStore store;
  const std::string command = argc > 1 ? argv[1] : "list";
  if (command == "list" && argc <= 2) return List(store);
  if (command == "map" && argc == 4) {
    const int n = ComNumber(argv[2]);
    const std::string device = argv[3];
    if (n == 0 || device.empty() || device[0] != '/' || device.compare(0, 5, "/dev/") != 0) {
      std::fprintf(stderr, "comport map COMn /dev/<device>\n");
      return 2;
    }
    Unmap(store, n, device);
    if (!store.WriteString(kSerialCommKey, ValueNameForDevicePath(device), "COM" + std::to_string(n))) {
      std::fprintf(stderr, "cannot write %s\n", store.KeyFolder(kSerialCommKey).c_str());
      return 1;
    }
    return List(store);
  }
  if (command == "unmap" && argc == 3) {
    const int n = ComNumber(argv[2]);
    if (n == 0) {
      std::fprintf(stderr, "comport unmap COMn\n");
      return 2;
    }
    Unmap(store, n, "");
    return List(store);
  }
  std::fprintf(stderr, "usage: comport [list] | map COMn /dev/<device> | unmap COMn\n");
  return 2;
}
