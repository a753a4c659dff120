// The system statements (see vrx-exec-system.h).
#include "client/statements/exec/vrx-exec-system.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "client/api/vrxc-errors.h"
#include "client/rpc/vrxc-rpc.h"
#include "client/statements/exec/vrx-daemon.h"
#include "client/statements/exec/vrx-exec-bracket.h"
#include "src-ts/hwzl.h"
#include "sys/sy-spawn.h"

namespace {

// Carries out the system statements; RECONFIGURE and PING are handed on, and EXEC does the real
// work here. vrx_exec_os_command passes its gates (remote, configuration, length), has
// vrx_split_command make the argument words, and starts the program with its output on a file or a
// pipe. The parent then closes its write end, drains the pipe, closes the read end and waits, in
// that order: waiting first could hang for good on a program blocked by a full pipe. A
// configuration value that cannot be read counts as EXEC being off.
bool exec_allowed() {
  char msg[1024] = "";
  int on = 0;
  return ts_sys_conf_get_value(msg, (char*)"ALLOW_EXEC_STATEMENT", &on) == 0 && on != 0;
}

// Leaves -1 behind, so a second call does nothing and the same call serves the file case, where
// read_fd was never opened.
void close_fd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// Reads the pipe to its end or to the bound; *cut when the bound stopped it.
int read_output(int fd, VrxOutput* out, bool* cut) {
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the pipe; a read error other than EINTR ends the loop the same way and
    // keeps the bytes gathered so far.
    if (n <= 0) return 0;
    // With 1048000 bytes held, room is 576: a read of 1000 bytes keeps 576 and sets *cut. Output
    // of exactly 1048576 bytes is not cut, because the next read finds the end of the pipe.
    size_t room = (size_t)(VRX_EXEC_OUTPUT_MAX - out->length);
    size_t take = (size_t)n < room ? (size_t)n : room;
    if (take > 0 && vrx_out_append_bytes(out, buf, take) < 0) return -8;
    if ((size_t)n > take) {
      *cut = true;
      return 0;
    }
  }
}

// A signal caught by the engine can interrupt waitpid, so EINTR waits again; *status may be read
// only after a 0.
int wait_child(pid_t pid, int* status) {
  for (;;) {
    if (waitpid(pid, status, 0) == pid) return 0;
    if (errno != EINTR) return -1;
  }
}

}  // namespace

int vrx_exec_reconfigure(char* err, const char* text) {
  VrxKernelText k(err);
  int rc = ts_sys_conf_reconfigure(k.text, (char*)(text != nullptr ? text : ""));
  if (rc < 0) return k.done(rc);
  // Reached only once the kernel has taken the settings; a failed RECONFIGURE leaves the scheduler
  // alone.
  daemon_wake_scheduler();
  return 0;
}

int vrx_exec_show_conf(char*, int, VrxOutput*) { return 0; }

int vrx_exec_extract_features(char*) { return 0; }

int vrx_exec_ping(char* err, const char* host, int port, int limit_ms) {
  const char* to = host != nullptr && host[0] != '\0' ? host : RPC_DEFAULT_HOST;
  return vrxc_rpc_ping(err, to, port, _OP_API_PING, limit_ms > 0 ? limit_ms : 0);
}

// Splits in one pass over the text. For example, sort "a b" > out.txt gives the words sort and a
// b, and the file out.txt. After a failure the words found so far stay in the outputs, so callers
// must check the result first.
int vrx_split_command(char* err, const char* command, std::vector<std::string>* words, std::string* output_file) {
  words->clear();
  output_file->clear();
  bool redirect = false, redirected = false;
  const char* c = command != nullptr ? command : "";
  for (;;) {
    while (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\r') c++;
    if (*c == 0) break;
    std::string word;
    bool quoted = false;
    while (*c != 0 && *c != ' ' && *c != '\t' && *c != '\n' && *c != '\r') {
      if (*c == '\'' || *c == '"') {
        // The search is for the same quote character, so the other kind is plain text inside.
        // Quoted parts join what touches them: a"b c"d is the single word ab cd.
        const char* close = strchr(c + 1, *c);
        if (close == nullptr) return vrxc_set_message(err, "unbalanced quote in command.");
        word.append(c + 1, (size_t)(close - c - 1));
        // Remembered so that a quoted ">" stays an argument, and so does an empty pair of quotes.
        quoted = true;
        c = close + 1;
      } else {
        word += *c++;
      }
    }
    // Only a bare > standing alone redirects; >out or a>b is an ordinary word.
    if (!quoted && word == ">") {
      if (redirect || redirected) return vrxc_set_message(err, "only one '>' allowed in a command.");
      redirect = true;
    } else if (redirect) {
      *output_file = word;
      // Just the next word is the file name; words after it are arguments again, so cmd > f x runs
      // cmd with x.
      redirect = false;
      redirected = true;
    } else {
      words->push_back(word);
    }
  }
  // Catches both a text that ends after > and a file name given as empty quotes.
  if (redirect || (redirected && output_file->empty())) return vrxc_set_message(err, "file name expected after '>'.");
  if (words->empty()) return vrxc_set_message(err, "command expected.");
  return 0;
}

int vrx_exec_os_command(char* err, const char* command, int remote, VrxOutput* out) {
  // Emptied before the gates, so a refused statement leaves no earlier output behind.
  out->length = 0;
  if (vrx_out_append(out, "") < 0) return vrxc_set_message(err, "insufficient working memory."), -8;
  // Statement text reaches the engine from the indexing interface's script
  // operation and from remote links; a command run for any such peer runs
  // as this user.
  if (remote) return vrxc_set_message(err, "EXEC not allowed on a remote link.");
  if (!exec_allowed()) return vrxc_set_message(err, "EXEC not allowed (ALLOW_EXEC_STATEMENT = NO).");
  size_t length = command != nullptr ? strlen(command) : 0;
  if (length > (size_t)VRX_EXEC_COMMAND_MAX)
    return vrxc_set_message(err, "command too long (%zu characters, at most %d).", length, VRX_EXEC_COMMAND_MAX);
  std::vector<std::string> words;
  std::string file;
  int rc = vrx_split_command(err, command, &words, &file);
  if (rc < 0) return rc;
  std::vector<char*> argv;
  // argv points into the strings of words, which must not change or go away before the spawn.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int out_fd = -1, read_fd = -1;
  if (!file.empty()) {
    // The file is emptied before the program starts, so its old content is lost even when the
    // spawn fails. A symbolic link as the last part of the path makes the open fail, and the mode
    // counts only for a file made here.
    out_fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out_fd < 0) return vrxc_set_message(err, "cannot open file '%s' (%s).", file.c_str(), strerror(errno)), -5;
  } else {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return vrxc_set_message(err, "cannot make a pipe (%s).", strerror(errno));
    read_fd = ends[0];
    out_fd = ends[1];
  }
  pid_t pid = -1;
  {
    // Standard output to out_fd, /dev/null in, nothing else inherited; the
    // engine's own signal mask and ignored signals are not the program's.
    const T_SPAWN_FD fds[] = {{0, SY_SPAWN_DEVNULL}, {1, out_fd}};
    const T_SPAWN_PLAN plan = {fds, 2, 3, nullptr, true, true, nullptr};
    rc = sy_spawn(&pid, argv[0], argv.data(), nullptr, &plan);
  }
  // The parent's copy of the write end has to go before reading: while it is open, read_output
  // would never see the end of the pipe.
  close_fd(&out_fd);
  // No child exists on this path, so there is nothing to wait for, only the read end to close.
  if (rc != 0) {
    close_fd(&read_fd);
    // The design left this message empty; without a shell nothing else
    // would tell the user that the program was not found.
    return vrxc_set_message(err, "cannot run '%s' (%s).", argv[0], strerror(rc));
  }
  bool cut = false;
  int read_rc = read_fd >= 0 ? read_output(read_fd, out, &cut) : 0;
  // Closing the pipe early ends a program that goes on printing (SIGPIPE).
  close_fd(&read_fd);
  int status = 0;
  if (wait_child(pid, &status) < 0) return vrxc_set_message(err, "cannot wait for the command (%s).", strerror(errno));
  // Looked at only after the wait, so the child is reaped even when its output could not be
  // stored.
  if (read_rc < 0) return vrxc_set_message(err, "insufficient working memory."), read_rc;

  int result = 0;
  char message[128] = "";
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    result = WEXITSTATUS(status);
    snprintf(message, sizeof message, "command exited with status %d.", result);
  } else if (WIFSIGNALED(status)) {
    // Signal 9 gives 137. A program may also exit with 137 by itself; the message tells the two
    // apart.
    result = 128 + WTERMSIG(status);
    snprintf(message, sizeof message, "command ended by signal %d.", WTERMSIG(status));
  }
  if (cut) {
    size_t n = strlen(message);
    // Added behind the status text, not in its place: a program stopped by the early close may
    // report signal 13 (result 141) followed by the cut notice.
    snprintf(message + n, sizeof message - n, "%soutput cut at %d bytes.", n > 0 ? " " : "", VRX_EXEC_OUTPUT_MAX);
  }
  if (message[0] != 0) vrxc_set_message(err, "%s", message);
  return result;
}
