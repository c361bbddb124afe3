/*
 * Implements a lock between processes on one registry string, which offers no atomic test-and-set.
 * LockFiles therefore writes its id and trusts it only when a later poll reads it back;
 * UnlockFiles and ResetRegistryLock write the free mark.
 */
#include "toolkit/registry_lock.h"

#include "platform/registry_store.h"
#include "toolkit/text.h"
#include "toolkit/wait.h"

namespace korvalis {
namespace {

bool IsFree(const std::string& value) { return value.empty() || value == kRegistryLockFree; }

// A missing value reads as empty and so counts as free.
std::string ReadFlag(const RegistryStore& store) {
  return TrimSpaces(store.ReadString(kKorvalisRegistryKey, kRegistryLockValue).value_or(std::string()));
}

}  // namespace

std::string SatelliteLockOwner(int satelliteNumber) { return "s" + std::to_string(satelliteNumber); }
std::string MasterLockOwner(int port) { return std::to_string(port); }

bool LockFiles(const std::string& ownerId, bool registryFreeMode) {
  if (registryFreeMode) return true;
  RegistryStore store;
  for (int poll = 0; poll < kLockPolls; ++poll) {
    if (!store.CreateKey(kKorvalisRegistryKey)) return false;
    // The value is read before the write, so taking a free lock needs two polls: the first sees ""
    // and writes "s1", the second sees "s1" and succeeds. If two processes write together, the
    // later id replaces the earlier one during the wait.
    const std::string seen = ReadFlag(store);
    if (IsFree(seen)) store.WriteString(kKorvalisRegistryKey, kRegistryLockValue, ownerId);
    DelayMs(kLockPollMs);
    if (seen == ownerId) return true;
  }
  return false;
}

bool UnlockFiles(const std::string& ownerId, bool registryFreeMode) {
  if (registryFreeMode) return true;
  RegistryStore store;
  if (!store.CreateKey(kKorvalisRegistryKey)) return false;
  // Only the holder writes "nil"; nobody else writes while the lock is taken.
  if (ReadFlag(store) != ownerId) return true;
  return store.WriteString(kKorvalisRegistryKey, kRegistryLockValue, kRegistryLockFree);
}

bool ResetRegistryLock(bool registryFreeMode) {
  if (registryFreeMode) return true;
  RegistryStore store;
  if (!store.CreateKey(kKorvalisRegistryKey)) return false;
  return store.WriteString(kKorvalisRegistryKey, kRegistryLockValue, kRegistryLockFree);
}

}  // namespace korvalis
