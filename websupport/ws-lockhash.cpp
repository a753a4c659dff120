// Lock password hashing on libsodium, with the back-off of wrong checks.
#include "websupport/ws-lockhash.h"

#include <sodium.h>
#include <iconv.h>
#include <string.h>

#include <atomic>
#include <mutex>

#include "sys/sy-clock.h"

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

std::string LockPasswordForm(const std::string& utf8) {
  std::string out;
  iconv_t cd = iconv_open("CP949", "UTF-8");
  const unsigned char* b = reinterpret_cast<const unsigned char*>(utf8.data());
  size_t n = utf8.size();
  for (size_t i = 0; i < n;) {
    unsigned char lead = b[i];
    size_t len = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    bool whole = len > 0 && i + len <= n;
    for (size_t k = 1; whole && k < len; k++) whole = (b[i + k] & 0xC0) == 0x80;
    if (!whole) {
      i++;
      continue;
    }
    if (len == 1) {
      out += (char)lead;
      i++;
      continue;
    }
    char in[4], conv[8];
    memcpy(in, b + i, len);
    char* src = in;
    char* dst = conv;
    size_t left = len, room = sizeof conv;
    if (cd != (iconv_t)-1 && iconv(cd, &src, &left, &dst, &room) != (size_t)-1 && left == 0) {
      out.append(conv, sizeof conv - room);
    } else {
      uint32_t cp = lead & (0x7F >> len);
      for (size_t k = 1; k < len; k++) cp = (cp << 6) | (b[i + k] & 0x3F);
      out += "&#" + std::to_string(cp) + ";";
    }
    if (cd != (iconv_t)-1) iconv(cd, nullptr, nullptr, nullptr, nullptr);
    i += len;
  }
  if (cd != (iconv_t)-1) iconv_close(cd);
  return out;
}
