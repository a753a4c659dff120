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
// registry scrambler. One rule for every program that opens the lock (the
// launcher's tray, tqvctl, the pages), CheckLockOpen:
// - L2 missing or empty: no password; only the empty password opens.
// - L2 a hash: the password that matches it opens.
// - L2 anything else: a damaged setting. Nothing opens the lock; it stays
//   on until a new password is set, and the program says so in its log
//   (kLockDamagedLog).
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

enum LockPasswordState { LOCK_PASSWORD_NONE = 0, LOCK_PASSWORD_SET = 1, LOCK_PASSWORD_DAMAGED = 2 };
// The state of a stored L2 text (as read back through the scrambler).
LockPasswordState LockPasswordStateOf(const std::string& stored);
// L2 as stored now: its state, and its text in *stored when given.
LockPasswordState ReadLockPassword(std::string* stored);

enum LockOpenResult { LOCK_OPEN_ERROR = -1, LOCK_OPEN_REFUSED = 0, LOCK_OPEN_ALLOWED = 1, LOCK_OPEN_DAMAGED = 2 };
// Whether the password (its page form) opens the lock under the rule above,
// given the stored L2 text; LOCK_OPEN_ERROR when it cannot be checked.
LockOpenResult LockPasswordOpens(const std::string& pagePassword, const std::string& stored);
// The same against L2 as stored now.
LockOpenResult CheckLockOpen(const std::string& pagePassword);

// The log line of a damaged L2 (English, with its line end).
extern const char kLockDamagedLog[];
// Hashes the password (its page form) into L2; 0 or -1.
int WriteLockHash(const std::string& pagePassword);

#endif
