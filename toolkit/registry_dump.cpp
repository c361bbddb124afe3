/*
 * Walks a registry tree with a queue instead of recursion and builds the text lines in a local
 * list, which joins the caller's lines at the end. The shorter overload only supplies a default
 * store.
 */
#include "toolkit/registry_dump.h"

#include <deque>

#include "platform/services.h"

namespace korvalis {

void DumpRegistryKey(const RegistryStore& store, const std::string& rootKey, const std::string& keyPath,
                     std::vector<std::string>& lines, bool recurse) {
  std::string path = keyPath;
  if (!path.empty() && path.back() == '\\') path.pop_back();
  // An empty key stands for the root itself and must not leave a trailing backslash.
  const auto full = [&](const std::string& key) { return key.empty() ? rootKey : rootKey + "\\" + key; };

  std::vector<std::string> listing;
  if (!store.KeyExists(full(path))) {
    // The marked start key cannot be opened either: one line, as a failed open gives.
    listing.push_back("\xB0\xB0^^TError: " + path);
    GetPump().ProcessMessages();
  } else {
    std::deque<std::string> queue{path};
    while (!queue.empty()) {
      const std::string key = queue.front();
      queue.pop_front();
      // Tested again for each queued key, since a subkey that was listed may still fail to open;
      // it then gets a marker line and the walk goes on.
      if (store.KeyExists(full(key))) {
        if (recurse)
          for (const auto& sub : store.SubkeyNames(full(key))) queue.push_back(key.empty() ? sub : key + "\\" + sub);
        // The heading waits for the first readable value, so a key without one adds no lines,
        // though its subkeys are still visited.
        bool headed = false;
        for (const auto& name : store.ValueNames(full(key))) {
          const auto value = store.ReadString(full(key), name);
          if (!value) continue;
          if (!headed) {
            listing.emplace_back();
            listing.push_back(key);
            listing.emplace_back(60, '-');
            headed = true;
          }
          listing.push_back(name + "=" + *value);
        }
      } else {
        listing.push_back("\xB0\xB0" + key);
      }
      GetPump().ProcessMessages();
    }
  }
  lines.insert(lines.end(), listing.begin(), listing.end());
}

void DumpRegistryKey(const std::string& rootKey, const std::string& keyPath, std::vector<std::string>& lines,
                     bool recurse) {
  const RegistryStore store;
  DumpRegistryKey(store, rootKey, keyPath, lines, recurse);
}

}  // namespace korvalis
