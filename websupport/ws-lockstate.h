// The privacy lock's state value L1 of SOFTWARE\TQV\Config\Lock, for every
// program that reads or sets it (the launcher locks, the pages unlock).
//
// Form (as read back through the registry scrambler): seven random
// printable characters, the state word at offsets 7 and 8, seven more
// random characters. "ON" means locked; anything else, a shorter text, or a
// value that cannot be read means unlocked. The random characters are new
// on every write.
//
// L2 holds the password's hash (websupport/ws-lockhash.h) through the
// registry scrambler; any other text in it counts as no password.
#ifndef WEBSUPPORT_WS_LOCKSTATE_H
#define WEBSUPPORT_WS_LOCKSTATE_H

#include <string>

#include "platform/config/registry-config.h"  // kLockKey

// 1 when the text holds "ON" at offsets 7 and 8.
int LockStateIsOn(const char* state);
// 1 when L1 reads locked.
int ReadLockIsOn(void);
// Writes a new L1 with the state word "ON" (on) or "OF"; 0 or -1.
int WriteLockState(int on);

// The stored password hash, or the empty text when L2 is missing or holds
// no hash.
std::string ReadLockHash(void);
// Hashes the password (its page form) into L2; 0 or -1.
int WriteLockHash(const std::string& pagePassword);

#endif
