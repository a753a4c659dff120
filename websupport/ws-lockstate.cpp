#include "websupport/ws-lockstate.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include "platform/registry/reg-hive.h"
#include "websupport/ws-lockhash.h"
#include "websupport/ws-reg.h"

int LockStateIsOn(const char* state) {
  return state != nullptr && strnlen(state, 9) >= 9 && state[7] == 'O' && state[8] == 'N';
}

int ReadLockIsOn(void) {
  char buf[1024];
  uint32_t type = 0;
  uint32_t size = sizeof buf - 1;
  if (GetRegValue(kLockKey, "L1", &type, buf, &size, 1) != 0) return 0;
  buf[sizeof buf - 1] = 0;
  return LockStateIsOn(buf);
}

int WriteLockState(int on) {
  char* head = MakeRandomText(7);
  char* tail = MakeRandomText(7);
  int result = -1;
  if (head != nullptr && tail != nullptr) {
    std::string state = std::string(head) + (on ? "ON" : "OF") + tail;
    result = SetRegValue(kLockKey, "L1", REG_SZ, state.c_str(), (uint32_t)state.size() + 1, 1);
  }
  free(head);
  free(tail);
  return result == 0 ? 0 : -1;
}

std::string ReadLockHash(void) {
  char buf[1024];
  uint32_t type = 0;
  uint32_t size = sizeof buf - 1;
  if (GetRegValue(kLockKey, "L2", &type, buf, &size, 1) != 0) return "";
  buf[sizeof buf - 1] = 0;
  return IsLockHash(buf) ? std::string(buf) : std::string();
}

int WriteLockHash(const std::string& pagePassword) {
  std::string hash;
  if (MakeLockHash(pagePassword.c_str(), &hash) != 0) return -1;
  return SetRegValue(kLockKey, "L2", REG_SZ, hash.c_str(), (uint32_t)hash.size() + 1, 1) == 0 ? 0 : -1;
}
