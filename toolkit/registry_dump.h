#pragma once
// A listing of a registry key (and, recursively, its subkeys) as text lines.
#include <string>
#include <vector>

#include "platform/registry_store.h"

namespace korvalis {

// Appends to `lines`, breadth first: for each key with a readable value an
// empty line, the key path, 60 "-" and one "name=value" line per value; a key
// that cannot be opened gives "\xB0\xB0" + key. A missing start key gives the
// single line "\xB0\xB0^^TError: " + path. `rootKey` is e.g.
// "HKEY_LOCAL_MACHINE", `keyPath` e.g. "hardware\devicemap\serialcomm".
// Messages are pumped after every key.
void DumpRegistryKey(const RegistryStore& store, const std::string& rootKey, const std::string& keyPath,
                     std::vector<std::string>& lines, bool recurse);
// The same on the store at its default root (KORVALIS_REGISTRY, ...).
void DumpRegistryKey(const std::string& rootKey, const std::string& keyPath, std::vector<std::string>& lines,
                     bool recurse);

}  // namespace korvalis
