#pragma once
// The lock that both programs take around the choice of a packet name: the
// string value "flag" of the program's registry key. Empty or "nil" means
// free; any other text is the owner id of the process holding it ("s1" for
// satellite 1, "1" for the master splitting a packet of port 1).
//
// The lock only orders the counter updates. Two packets never get one name
// even when the lock fails or two writers meet: NextPacketName claims every
// name with an exclusive create (toolkit/packet_naming.h).
#include <string>

namespace korvalis {

inline constexpr const char* kKorvalisRegistryKey = "HKEY_LOCAL_MACHINE\\software\\brenvik\\korvalis";
inline constexpr const char* kRegistryLockValue = "flag";
inline constexpr const char* kRegistryLockFree = "nil";
inline constexpr int kLockPolls = 50;
inline constexpr int kLockPollMs = 20;

// What a caller shows (standard message box) when LockFiles or UnlockFiles fails.
inline constexpr const char* kLockProblemText = "Problem beim Sperren !";
inline constexpr const char* kUnlockProblemText = "Problem beim Entsperren !";

// "s" + satellite number, and the master's id: the port digit.
std::string SatelliteLockOwner(int satelliteNumber);
std::string MasterLockOwner(int port);

// Takes the lock for ownerId: each poll writes the id when the lock is free,
// waits 20 ms (pumping messages) and succeeds when the value read at the
// poll's start was the own id. false after 50 polls or when the key cannot be
// opened. true at once in registry-free mode.
bool LockFiles(const std::string& ownerId, bool registryFreeMode);

// Frees the lock when ownerId holds it. A lock that another process holds is
// left alone (the result is still true): releasing it would let a third
// process in while its holder is still choosing a name. false only when the
// key cannot be opened or written. true at once in registry-free mode.
bool UnlockFiles(const std::string& ownerId, bool registryFreeMode);

// For the master's start: frees the lock whoever holds it, since a process
// that ended while holding it leaves it taken. false when the key cannot be
// opened or written. true at once in registry-free mode.
bool ResetRegistryLock(bool registryFreeMode);

}  // namespace korvalis
