// Lock password hashing on libsodium, with the back-off of wrong checks.
#include "websupport/ws-lockhash.h"

#include <sodium.h>
#include <string.h>

#include <atomic>
#include <mutex>

#include "sys/sy-clock.h"
#include "websupport/ws-korean.h"

namespace {

std::atomic<int> g_lowCost{0};
std::mutex g_failLock;
int g_failures = 0;  // wrong checks in a row, under g_failLock

bool sodiumReady() {
  static const int ready = sodium_init();  // 0 first time, 1 later; -1 failure
  return ready >= 0;
}

int64_t delayFor(int failures) {
  if (failures < LOCK_FREE_ATTEMPTS) return 0;
  int64_t wait = LOCK_FIRST_WAIT_MS;
  for (int i = LOCK_FREE_ATTEMPTS; i < failures && wait < LOCK_MAX_WAIT_MS; i++) wait *= 2;
  return wait < LOCK_MAX_WAIT_MS ? wait : LOCK_MAX_WAIT_MS;
}

void noteResult(bool right) {
  std::lock_guard<std::mutex> hold(g_failLock);
  if (right) g_failures = 0;
  else if (g_failures < 1000) g_failures++;
}

}  // namespace

int MakeLockHash(const char* password, std::string* hash) {
  if (password == nullptr || hash == nullptr || !sodiumReady()) return -1;
  char out[crypto_pwhash_STRBYTES];
  bool low = g_lowCost.load(std::memory_order_relaxed) != 0;
  unsigned long long ops = low ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
  size_t mem = low ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
  if (crypto_pwhash_str_alg(out, password, strlen(password), ops, mem,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    return -1;
  hash->assign(out);
  sodium_memzero(out, sizeof out);
  return 0;
}

int IsLockHash(const char* stored) {
  return stored != nullptr && strncmp(stored, "$argon2id$", 10) == 0;
}

int64_t LockCheckDelayMs(void) {
  std::lock_guard<std::mutex> hold(g_failLock);
  return delayFor(g_failures);
}

int CheckLockPassword(const char* given, const char* stored) {
  if (given == nullptr || stored == nullptr || !sodiumReady()) return -1;
  // The wait comes before the comparison, so a guesser pays it whether the
  // guess is right or not and learns nothing from how long an answer takes.
  int64_t wait = LockCheckDelayMs();
  if (wait > 0) sy_sleep_ms(wait);
  bool right = IsLockHash(stored) && crypto_pwhash_str_verify(stored, given, strlen(given)) == 0;
  noteResult(right);
  return right ? 1 : 0;
}

void LockCheckReset(void) {
  std::lock_guard<std::mutex> hold(g_failLock);
  g_failures = 0;
}

void LockHashSetLowCost(int low) { g_lowCost.store(low ? 1 : 0, std::memory_order_relaxed); }

std::string LockPasswordForm(const std::string& utf8) { return Utf8ToPageForm(utf8); }
