/*
 * Keeps the lock's two registry values, L1 as a state word between random characters and L2 as a
 * password hash, both passed through the scrambling helpers of ws-reg. An attempt to open reads
 * L2, sorts it into none, set or damaged, and hands only a set hash to CheckLockPassword. A right
 * password leaves L1 as it is; unlocking takes a separate WriteLockState(0).
 */
#include "websupport/ws-lockstate.h"

#include <sodium.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "platform/config/registry-config.h"
#include "platform/registry/reg-hive.h"
#include "websupport/ws-lockhash.h"
#include "websupport/ws-reg.h"

int LockStateIsOn(const char* state) {
  // The bounded length test comes first, so a text shorter than nine characters is never read at
  // offsets 7 and 8.
  return state != nullptr && strnlen(state, 9) >= 9 && state[7] == 'O' && state[8] == 'N';
}

int ReadLockIsOn(void) {
  char buf[1024];
  uint32_t type = 0;
  // One byte is held back so that the NUL put at the end after the read cannot overwrite a byte of
  // the value.
  uint32_t size = sizeof buf - 1;
  if (GetRegValue(kLockKey, kRegLockState, &type, buf, &size, 1) != 0) return 0;
  buf[sizeof buf - 1] = 0;
  return LockStateIsOn(buf);
}

int WriteLockState(int on) {
  char* head = MakeRandomText(7);
  char* tail = MakeRandomText(7);
  int result = -1;
  if (head != nullptr && tail != nullptr) {
    // The filler must be exactly seven characters, or LockStateIsOn would look in the wrong place:
    // 7 + 2 + 7 gives 16 characters, passed on as 17 bytes with the NUL.
    std::string state = std::string(head) + (on ? "ON" : "OF") + tail;
    result = SetRegValue(kLockKey, kRegLockState, REG_SZ, state.c_str(), (uint32_t)state.size() + 1, 1);
  }
  free(head);
  free(tail);
  return result == 0 ? 0 : -1;
}

const char kLockDamagedLog[] =
    "lock password (Config\\Lock L2) is damaged: not a password hash; the lock stays on until a new "
    "password is set.\n";

LockPasswordState LockPasswordStateOf(const std::string& stored) {
  if (stored.empty()) return LOCK_PASSWORD_NONE;
  return IsLockHash(stored.c_str()) ? LOCK_PASSWORD_SET : LOCK_PASSWORD_DAMAGED;
}

LockPasswordState ReadLockPassword(std::string* stored) {
  char buf[1024];
  uint32_t type = 0;
  uint32_t size = sizeof buf - 1;
  std::string text;
  if (GetRegValue(kLockKey, kRegLockPassword, &type, buf, &size, 1) == 0) {
    buf[sizeof buf - 1] = 0;
    text = buf;
  }
  LockPasswordState state = LockPasswordStateOf(text);
  if (stored != nullptr) *stored = text;
  sodium_memzero(buf, sizeof buf);
  return state;
}

std::string ReadLockHash(void) {
  std::string stored;
  return ReadLockPassword(&stored) == LOCK_PASSWORD_SET ? stored : std::string();
}

LockOpenResult LockPasswordOpens(const std::string& pagePassword, const std::string& stored) {
  // Sorting first keeps an empty or damaged value away from CheckLockPassword, which would count
  // it as a wrong check and so bring on or lengthen the waits of later ones.
  switch (LockPasswordStateOf(stored)) {
    case LOCK_PASSWORD_NONE:
      return pagePassword.empty() ? LOCK_OPEN_ALLOWED : LOCK_OPEN_REFUSED;
    case LOCK_PASSWORD_DAMAGED:
      return LOCK_OPEN_DAMAGED;
    case LOCK_PASSWORD_SET:
      break;
  }
  int r = CheckLockPassword(pagePassword.c_str(), stored.c_str());
  return r == 1 ? LOCK_OPEN_ALLOWED : r == 0 ? LOCK_OPEN_REFUSED : LOCK_OPEN_ERROR;
}

LockOpenResult CheckLockOpen(const std::string& pagePassword) {
  std::string stored;
  ReadLockPassword(&stored);
  return LockPasswordOpens(pagePassword, stored);
}

int WriteLockHash(const std::string& pagePassword) {
  std::string hash;
  if (MakeLockHash(pagePassword.c_str(), &hash) != 0) return -1;
  return SetRegValue(kLockKey, kRegLockPassword, REG_SZ, hash.c_str(), (uint32_t)hash.size() + 1, 1) == 0 ? 0 : -1;
}
