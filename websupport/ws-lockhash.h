// The privacy-lock password as a salted hash: made and checked here for
// every program that keeps or tests it (the launcher and the web server).
//
// Form: the text of libsodium's crypto_pwhash_str (Argon2id, "$argon2id$"
// followed by its parameters, salt and digest). The registry value L2 keeps
// that text through the registry scrambler, so the value's type and place
// are those of the older plain form.
//
// Invariants:
// - No password is ever stored, logged or compared in the clear. A stored
//   value that is not in the hash form (an older reversible form, or one
//   made by hand) counts as no password: it matches nothing here.
// - A password is hashed and checked in its page form (LockPasswordForm),
//   so one typed at the launcher's terminal and one posted by a page of
//   the web server meet.
// - After LOCK_FREE_ATTEMPTS wrong checks in a row (in this process), each
//   further check first waits: 1 s, doubling, at most 30 s, on the project
//   clock (sys/sy-clock.h). A right password ends the run of wrong ones.
#ifndef WEBSUPPORT_WS_LOCKHASH_H
#define WEBSUPPORT_WS_LOCKHASH_H

#include <stddef.h>
#include <stdint.h>

#include <string>

constexpr int LOCK_FREE_ATTEMPTS = 5;
constexpr int64_t LOCK_FIRST_WAIT_MS = 1000;
constexpr int64_t LOCK_MAX_WAIT_MS = 30000;

// The hash text of a password into *hash; 0, or -1 when libsodium cannot be
// started or runs out of memory.
int MakeLockHash(const char* password, std::string* hash);

// 1 when the stored text is in the hash form.
int IsLockHash(const char* stored);

// 1 when the password matches the stored hash, 0 when not (a stored value
// that is not a hash, the empty one included, matches nothing), -1 on
// failure.
int CheckLockPassword(const char* given, const char* stored);

// The page form of a UTF-8 password, as the pages' forms post it: code page
// 949 bytes, "&#N;" for a character without a CP949 form; a byte that
// starts no UTF-8 character is dropped.
std::string LockPasswordForm(const std::string& utf8);

// The wait the next check would take, in clock milliseconds (0 while fewer
// than LOCK_FREE_ATTEMPTS wrong checks came in a row).
int64_t LockCheckDelayMs(void);

// Tests: forget the run of wrong checks; make hashes with libsodium's least
// cost (1) or the interactive cost (0, the default).
void LockCheckReset(void);
void LockHashSetLowCost(int low);

#endif
