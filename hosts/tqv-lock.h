// The privacy lock of the launcher and of tqvctl: the password dialog's
// rules (whatever shows the dialog: a window or the terminal), setting and
// opening the lock, and the automatic lock when the user stays idle.
//
// Invariants:
// - The password is kept only in the dialog model while it is typed, and
//   stored only as its hash (websupport/ws-lockstate.h, ws-lockhash.h); it
//   is never logged, shown or handed to a seam other than the dialog.
// - Passwords are compared in their page form, without leading and
//   trailing blanks, so the web server's unlock takes the same text.
// - The icon changes only after the L1 write it shows has succeeded; a
//   failed write is told through the message seam.
// - The automatic lock writes L1 only when it does not already read "ON",
//   so staying idle costs one write, not one every tick.
// - The lock is opened only under the one rule of websupport/ws-lockstate.h
//   that the pages follow too: a damaged L2 (not a hash) opens nothing; the
//   unlock then asks for a new password and leaves the lock on, and the log
//   says so.
#ifndef HOSTS_TQV_LOCK_H
#define HOSTS_TQV_LOCK_H

#include <stdint.h>

#include <functional>
#include <string>

constexpr int kTimerAutoLock = 99000;
constexpr int64_t kAutoLockTickMs = 500;

extern const char kLockedTooltip[];  // "잠금설정이 되어 있습니다."

extern const char kLockReplacedText[];  // the new password is set, the lock is still on

// The rules of the password dialog. Register mode takes a new password
// twice (replacingDamaged: its first message says the stored one is
// damaged); check mode takes one against the stored L2 text under the
// lock's one rule (nothing stored: only the empty password passes).
class LockDialogModel {
 public:
  LockDialogModel(bool registerMode, std::string stored, bool replacingDamaged = false);
  // OK pressed with the typed text (UTF-8): true when the dialog closes
  // with OK; otherwise message() and hint() say why and the field is to be
  // cleared.
  bool submit(const std::string& typedUtf8);
  bool registerMode() const { return registerMode_; }
  const std::string& message() const { return message_; }
  const std::string& hint() const { return hint_; }
  // Register mode after OK: the new password in its page form.
  const std::string& password() const { return first_; }
  ~LockDialogModel();

 private:
  void firstMessage(bool replacingDamaged);

  bool registerMode_;
  bool confirming_ = false;
  std::string stored_;
  std::string first_;
  std::string message_, hint_;
};

struct LockSeams {
  // Runs the dialog until OK (true) or Cancel (false). Empty: no dialog
  // can be shown, which counts as Cancel.
  std::function<bool(LockDialogModel&)> dialog;
  // Shows the lock state on the tray icon; may be empty (headless).
  std::function<void(bool locked)> showLock;
  std::function<void(const std::string& text)> box;
  // The program's log; may be empty.
  std::function<void(const std::string& line)> log;
};

// LOCK_REPLACED: a damaged password was replaced by a new one; the lock
// stays as it was.
enum LockResult { LOCK_DONE = 0, LOCK_CANCELLED = 1, LOCK_REPLACED = 2, LOCK_FAILED = -1 };

// Makes sure a usable password is stored: when none is, or the stored one
// is damaged, the dialog registers a new one. LOCK_DONE when one is there.
LockResult ensureLockPassword(const LockSeams& s);
// Sets the lock, registering a password first when none is stored.
LockResult setPrivacyLock(const LockSeams& s);
// Opens the lock after the dialog took the right password; with a damaged
// password it registers a new one instead (LOCK_REPLACED).
LockResult openPrivacyLock(const LockSeams& s);
// One tick of the automatic lock with the seconds since the last input and
// the idle minutes (L4, or 30); true when it wrote L1.
bool autoLockTick(int32_t idleSeconds, const LockSeams& s);
// The removal of leading and trailing blanks of a typed password.
std::string trimPassword(const std::string& typed);

#endif
