/*
 * Runs the lock dialogs over a pair of streams and carries their outcome to the launcher.
 * terminalSeams wraps terminalLockDialog for the shared lock functions, so both commands ask in
 * the same way. ctlLock needs a password to be in place before it sends the lock command, while
 * ctlUnlock leaves the unlocking to openPrivacyLock and passes a notice on from the showLock seam.
 */
#include "hosts/tqvctl-lock.h"

#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include "hosts/tqv-launcher.h"
#include "indexer/iz-log.h"
#include "platform/ipc/ipc-records.h"
#include "websupport/ws-lockstate.h"

namespace {

void wipe(std::string* s) {
  // The bytes go before clear, which would set the size to 0; sodium_memzero is not optimized away
  // as a plain memset may be.
  if (!s->empty()) sodium_memzero(&(*s)[0], s->size());
  s->clear();
}

void say(FILE* out, const std::string& text) {
  fprintf(out, "%s\n", text.c_str());
  fflush(out);
}

}  // namespace

bool readPasswordLine(FILE* in, std::string* line) {
  line->clear();
  int fd = fileno(in);
  struct termios saved {};
  bool tty = isatty(fd) && tcgetattr(fd, &saved) == 0;
  if (tty) {
    struct termios quiet = saved;
    quiet.c_lflag &= ~(tcflag_t)ECHO;
    // ECHONL still shows the typed newline, so the next output starts on a line of its own.
    quiet.c_lflag |= ECHONL;
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  int c = 0;
  while ((c = fgetc(in)) != EOF && c != '\n') *line += (char)c;
  if (tty) tcsetattr(fd, TCSAFLUSH, &saved);
  if (!line->empty() && line->back() == '\r') line->pop_back();
  // An empty line ended by a newline is an answer, and so is a last line without one; false takes
  // the end of input with nothing kept.
  return c != EOF || !line->empty();
}

bool terminalLockDialog(FILE* in, FILE* out, LockDialogModel& model) {
  std::string typed;
  for (;;) {
    say(out, model.message());
    if (!model.hint().empty()) say(out, model.hint());
    fprintf(out, "password: ");
    fflush(out);
    if (!readPasswordLine(in, &typed)) {
      fprintf(out, "\n");
      return false;
    }
    bool ok = model.submit(typed);
    wipe(&typed);
    if (ok) return true;
  }
}

namespace {

LockSeams terminalSeams(FILE* in, FILE* out) {
  LockSeams s;
  s.dialog = [in, out](LockDialogModel& model) { return terminalLockDialog(in, out, model); };
  s.box = [out](const std::string& text) { say(out, text); };
  s.log = [](const std::string& line) { writeLog(line, true, false); };
  return s;
}

}  // namespace

int ctlLock(FILE* in, FILE* out, const CtlLauncher& launcher) {
  if (ensureLockPassword(terminalSeams(in, out)) != LOCK_DONE) return 1;
  int32_t answer = 0;
  int r = launcher.command(CMD_SET_LOCK, &answer);
  if (r == 1) {
    if (WriteLockState(1) != 0) {
      say(out, "잠금설정을 저장할 수 없습니다.");
      return 1;
    }
  } else if (r != 0) {
    say(out, "tqvctl: TQV did not answer");
    return 1;
  } else if (answer != LOCK_DONE) {
    say(out, "잠금설정을 저장할 수 없습니다.");
    return 1;
  }
  say(out, kLockedTooltip);
  return 0;
}

// The launcher hears of the unlock as it does of the web server's.
int ctlUnlock(FILE* in, FILE* out, const CtlLauncher& launcher) {
  LockSeams s = terminalSeams(in, out);
  // The notice's result is dropped, so the exit status rests on openPrivacyLock alone.
  s.showLock = [&launcher](bool locked) {
    if (!locked) launcher.notice(IPC_UNLOCKED);
  };
  if (openPrivacyLock(s) != LOCK_DONE) return 1;
  say(out, "잠금이 해제되었습니다.");
  return 0;
}
