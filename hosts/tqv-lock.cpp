/*
 * Runs the password dialog's steps and switches the stored privacy lock on or off, by command or
 * after idle time. Setting the lock first makes sure a usable password exists, then writes the
 * state; opening it checks a typed password against the stored text before writing. Both hand a
 * LockDialogModel to the dialog seam, which feeds it typed text through submit until that returns
 * true or the user cancels.
 */
#include "hosts/tqv-lock.h"

#include <sodium.h>

#include "hosts/host-reg.h"
#include "platform/config/registry-values.h"
#include "websupport/ws-lockhash.h"
#include "websupport/ws-lockstate.h"

const char kLockedTooltip[] = "잠금설정이 되어 있습니다.";
const char kLockReplacedText[] = "새 잠금설정 비밀번호가 등록되었습니다. 잠금해제에서 새 비밀번호를 입력하세요.";

namespace {

const char kMismatch[] = "잠금설정 비밀번호가 일치하지 않습니다.";
const char kMismatchHint[] = "확인 후 다시 입력하세요.";

// The bytes are zeroed before clear(), which by itself only resets the length and may leave the
// password in the buffer.
void wipe(std::string* s) {
  if (!s->empty()) sodium_memzero(&(*s)[0], s->size());
  s->clear();
}

bool lockWritten(const LockSeams& s, bool on) {
  if (WriteLockState(on ? 1 : 0) != 0) {
    if (s.box) s.box(on ? "잠금설정을 저장할 수 없습니다." : "잠금해제를 저장할 수 없습니다.");
    return false;
  }
  if (s.showLock) s.showLock(on);
  return true;
}

}  // namespace

// Only the ends are cut: for " ab c\t" first is 1 and last is 4, so the four characters "ab c"
// remain. Input of blanks alone becomes empty.
std::string trimPassword(const std::string& typed) {
  size_t first = typed.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  size_t last = typed.find_last_not_of(" \t");
  return typed.substr(first, last - first + 1);
}

LockDialogModel::LockDialogModel(bool registerMode, std::string stored, bool replacingDamaged)
    : registerMode_(registerMode), stored_(std::move(stored)) {
  firstMessage(replacingDamaged && registerMode);
}

void LockDialogModel::firstMessage(bool replacingDamaged) {
  if (replacingDamaged) {
    message_ = "저장된 잠금설정 비밀번호가 손상되었습니다.";
    hint_ = "새 잠금설정 비밀번호를 등록하세요.";
    return;
  }
  message_ = registerMode_ ? "잠금설정 비밀번호를 등록하세요." : "잠금설정 비밀번호를 입력하세요.";
}

LockDialogModel::~LockDialogModel() {
  wipe(&first_);
  wipe(&stored_);
}

bool LockDialogModel::submit(const std::string& typedUtf8) {
  std::string typed = LockPasswordForm(trimPassword(typedUtf8));
  bool ok = false;
  if (!registerMode_) {
    ok = LockPasswordOpens(typed, stored_) == LOCK_OPEN_ALLOWED;
    if (!ok) message_ = kMismatch, hint_ = kMismatchHint;
  } else if (!confirming_) {
    if (typed.empty()) {
      message_ = "비밀번호가 입력되지 않았습니다.";
      hint_ = "잠금설정 비밀번호를 등록하세요.";
    } else {
      first_ = typed;
      confirming_ = true;
      message_ = "잠금설정 비밀번호를 확인합니다.";
      hint_ = "다시 입력해 주세요.";
    }
  } else {
    // The sizes are compared first because sodium_memcmp reads the same number of bytes from both
    // buffers. After a mismatch confirming_ and first_ stay as they are, so the next try is again
    // compared with the first entry.
    ok = typed.size() == first_.size() && sodium_memcmp(typed.data(), first_.data(), typed.size()) == 0;
    if (!ok) message_ = kMismatch, hint_ = kMismatchHint;
  }
  wipe(&typed);
  return ok;
}

LockResult ensureLockPassword(const LockSeams& s) {
  LockPasswordState state = ReadLockPassword(nullptr);
  if (state == LOCK_PASSWORD_SET) return LOCK_DONE;
  bool damaged = state == LOCK_PASSWORD_DAMAGED;
  if (damaged && s.log) s.log(kLockDamagedLog);
  LockDialogModel model(true, "", damaged);
  if (!s.dialog || !s.dialog(model)) return LOCK_CANCELLED;
  if (WriteLockHash(model.password()) != 0) {
    if (s.box) s.box("잠금설정 비밀번호를 저장할 수 없습니다.");
    return LOCK_FAILED;
  }
  return LOCK_DONE;
}

LockResult setPrivacyLock(const LockSeams& s) {
  LockResult r = ensureLockPassword(s);
  if (r != LOCK_DONE) return r;
  return lockWritten(s, true) ? LOCK_DONE : LOCK_FAILED;
}

LockResult openPrivacyLock(const LockSeams& s) {
  std::string stored;
  if (ReadLockPassword(&stored) == LOCK_PASSWORD_DAMAGED) {
    // Nothing opens a lock whose password cannot be checked; the person at
    // the desktop sets a new one, and opens the lock with it afterwards.
    LockResult r = ensureLockPassword(s);
    if (r != LOCK_DONE) return r;
    if (s.box) s.box(kLockReplacedText);
    return LOCK_REPLACED;
  }
  LockDialogModel model(false, stored);
  // The model holds its own copy and wipes it on destruction, so this one need not outlive the
  // wait for the user.
  wipe(&stored);
  if (!s.dialog || !s.dialog(model)) return LOCK_CANCELLED;
  return lockWritten(s, false) ? LOCK_DONE : LOCK_FAILED;
}

bool autoLockTick(int32_t idleSeconds, const LockSeams& s) {
  int32_t minutes = dwordOr(kLockKey, kRegLockTime, 30);
  int64_t t = idleSeconds;
  // A reading far beyond any idle limit is a broken source, not a user.
  if (t > (int64_t)minutes + 500000) t = 0;
  // With the default of 30 minutes the lock is due at 1800 seconds; 1799 is too early. Zero or
  // negative minutes turn it off.
  if (minutes <= 0 || t < (int64_t)minutes * 60) return false;
  // No password, no automatic lock; a damaged one still locks, so the
  // privacy the user chose holds until a new password is set.
  if (ReadLockPassword(nullptr) == LOCK_PASSWORD_NONE) return false;
  if (ReadLockIsOn()) return false;
  // A failed write shows no message; a later tick tries again while the user stays idle.
  if (WriteLockState(1) != 0) return false;
  if (s.showLock) s.showLock(true);
  return true;
}
