/*
 * Builds the argument vectors of child programs, starts them through one shared routine, and kills
 * a process by its id after looking at its state in /proc. The three spawning calls differ in what
 * they add to the list and whether they wait, then meet in start, which reports failure through
 * errno. Of the three, sd_spawn rewrites its arguments into the blank-free form; the other two
 * pass theirs as given.
 */
#include "websupport/sd-spwn.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "sys/sy-spawn.h"
#include "websupport/sd-file.h"
#include "websupport/sd-msg.h"

namespace {

// "a b" becomes "a\x01b"; null and empty both become "(nil)", so the reader cannot tell them
// apart.
std::string argument_form(const char* in) {
  if (in == nullptr || *in == '\0') return "(nil)";
  std::string out = in;
  for (char& c : out) {
    if (c == ' ') c = '\x01';
  }
  return out;
}

// Starts argv[0] with argv (no plan: the child gets our descriptors and
// signal state, as the helper programs expect); waits when asked. -1 with
// errno set when it cannot start.
int start(const std::vector<std::string>& argv, bool wait, pid_t* pid, int* status) {
  std::vector<char*> list;
  // The list borrows the strings' buffers, so argv must stay unchanged until sy_spawn returns.
  for (const std::string& a : argv) list.push_back(const_cast<char*>(a.c_str()));
  list.push_back(nullptr);
  pid_t child = 0;
  if (int rc = sy_spawn(&child, argv[0].c_str(), list.data(), nullptr, nullptr)) {
    errno = rc;
    return -1;
  }
  if (pid != nullptr) *pid = child;
  if (!wait) return 0;
  int s = 0;
  // A signal may interrupt the wait, which must then resume or the child would stay unreaped.
  while (waitpid(child, &s, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal has no exit status and gives -1, though the start itself still
  // returns 0.
  if (status != nullptr) *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return 0;
}

}  // namespace

void sd_spawn_argument(const char* in, char* out) { strcpy(out, argument_form(in).c_str()); }

int sd_spawn(char* errbuf, const char* program, const char* const* arguments, int mode, pid_t* pid) {
  if (sd_access(errbuf, program, X_OK) != 0) return SD_TAG(errbuf, -1);
  std::vector<std::string> argv = {program};
  for (const char* const* a = arguments; a != nullptr && *a != nullptr; a++) argv.push_back(argument_form(*a));
  if (start(argv, mode == 1, pid, nullptr) != 0) {
    sd_msg(errbuf, "cannot start '%s' (%s)", program, strerror(errno));
    return SD_TAG(errbuf, -1);
  }
  return 0;
}

int sd_spawn_with_id(char* errbuf, int count, const char* const* arguments, int id, pid_t* pid) {
  if (count <= 0 || arguments == nullptr) return sd_msg(errbuf, "cannot allocate %d bytes (C83411)", 0);
  std::vector<std::string> argv;
  for (int i = 0; i < count; i++) argv.push_back(arguments[i] != nullptr ? arguments[i] : "");
  argv.push_back("-SPD");
  argv.push_back(std::to_string(id));
  return start(argv, false, pid, nullptr);
}

int sd_spawn_and_wait(char* errbuf, int* exit_code, int count, const char* const* arguments, int id,
                      int restarts) {
  if (count <= 0 || arguments == nullptr) return sd_msg(errbuf, "cannot allocate %d bytes (C83432)", 0);
  std::vector<std::string> argv;
  for (int i = 0; i < count; i++) {
    // Dropping the old pair keeps one restart count in the list: {p, -RC, 2, x} with id 7 and
    // restarts 3 becomes p x -SPD2 7 -RC 3. A final "-RC" without a value just ends the loop.
    if (arguments[i] != nullptr && strcmp(arguments[i], "-RC") == 0) {
      i++;
      continue;
    }
    argv.push_back(arguments[i] != nullptr ? arguments[i] : "");
  }
  for (const std::string& a : {std::string("-SPD2"), std::to_string(id), std::string("-RC"), std::to_string(restarts)}) {
    argv.push_back(a);
  }
  int status = -1;
  int r = start(argv, true, nullptr, &status);
  *exit_code = r == 0 ? status : -1;
  return r;
}

int sd_make_pipe(int fds[2]) { return pipe2(fds, O_CLOEXEC) == 0 ? 0 : -1; }

int sd_kill_process(char* errbuf, pid_t pid, int exit_code) {
  // Signal 0 only tests that the process exists; ids of 0 or below are refused because kill would
  // take them as process groups.
  if (pid <= 0 || kill(pid, 0) != 0) return sd_msg(errbuf, "cannot open a process %d (C6531)", static_cast<int>(pid));
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE* f = fopen(path, "r");
  if (f == nullptr) return sd_msg(errbuf, "cannot get process exit code (C6532)");
  char line[512] = "";
  bool read = fgets(line, sizeof line, f) != nullptr;
  fclose(f);
  // The state follows the command name, which may itself hold ')'.
  const char* close = read ? strrchr(line, ')') : nullptr;
  if (close == nullptr || close[1] != ' ') return sd_msg(errbuf, "cannot get process exit code (C6532)");
  // In "42 (a) b) S 1" the last ')' is the one before " S", so the state stands two characters
  // after it.
  char state = close[2];
  // A zombie still answers signal 0, so it takes the state to show that it has ended.
  if (state == 'Z' || state == 'X') return sd_msg(errbuf, "invalid process handle (C6533)");
  if (kill(pid, SIGKILL) != 0) {
    return sd_msg(errbuf, "cannot terminate a process %d with %d (C6534)", static_cast<int>(pid), exit_code);
  }
  return 0;
}
