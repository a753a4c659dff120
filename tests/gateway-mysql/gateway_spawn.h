// Running a gateway program the way the engine's spawn call does: every
// blank of an entry becomes 0x01, an empty entry "(nil)"; fds 0-2 are
// /dev/null (stderr may go to a file of the caller's), fd 3 a pipe holding
// the password (closed when there is none), nothing else open; the answer
// file is made empty (0600) first and read back after the end.
// composed() builds a composed entry as the engine does: each value
// percent-encoded ("%", blank, 0x01), the words joined by blanks.
#ifndef TESTS_GATEWAY_MYSQL_GATEWAY_SPAWN_H
#define TESTS_GATEWAY_MYSQL_GATEWAY_SPAWN_H

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "sys/sy-spawn.h"

namespace gwmy {

inline std::string spawned(const std::string& entry) {
  if (entry.empty()) return "(nil)";
  std::string s = entry;
  for (char& c : s)
    if (c == ' ') c = '\x01';
  return s;
}

inline std::string encoded(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '%') out += "%25";
    else if (c == ' ') out += "%20";
    else if (c == '\x01') out += "%01";
    else out.push_back(c);
  }
  return out;
}

// words alternate option names (kept) and values (encoded) when options is
// true; otherwise every word is a value.
inline std::string composed(const std::vector<std::string>& words, bool options) {
  std::string s;
  for (size_t i = 0; i < words.size(); i++) {
    const bool value = !options || i % 2 == 1;
    s += (i ? " " : "") + (value ? encoded(words[i]) : words[i]);
  }
  return s;
}

struct ProgramRun {
  int status = -1;  // exit code, 128 + signal, or -1
  std::string answer;
  long peak_kb = 0;  // the program's peak resident memory
};

inline ProgramRun run_program(const std::string& path, const std::vector<std::string>& argv,
                              const std::optional<std::string>& secret, const std::vector<std::string>& env,
                              const std::string& answer_path, int limit_s = 300,
                              const std::string& diagnostics = "/dev/null") {
  ProgramRun run;
  if (!answer_path.empty()) close(open(answer_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
  std::vector<std::string> a;
  for (const std::string& s : argv) a.push_back(spawned(s));
  std::vector<char*> av, ev;
  for (auto& s : a) av.push_back(s.data());
  av.push_back(nullptr);
  std::vector<std::string> e = env;
  for (auto& s : e) ev.push_back(s.data());
  ev.push_back(nullptr);
  int p[2] = {-1, -1};
  // The engine gives /dev/null; a test may keep what a program says on
  // stderr (a sanitizer's report) in a file of its own.
  int diag = open(diagnostics.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (diag < 0) return run;
  if (secret && pipe2(p, O_CLOEXEC) != 0) {
    close(diag);
    return run;
  }
  const T_SPAWN_FD fds[] = {{0, SY_SPAWN_DEVNULL}, {1, SY_SPAWN_DEVNULL}, {2, diag}, {3, p[0]}};
  T_SPAWN_PLAN plan = {};
  plan.fds = fds;
  plan.n_fds = secret ? 4 : 3;
  plan.close_from = secret ? 4 : 3;
  pid_t pid = -1;
  int rc = sy_spawn(&pid, path.c_str(), av.data(), ev.data(), &plan);
  close(diag);
  if (secret) {
    close(p[0]);
    if (rc == 0) {
      ssize_t n = write(p[1], secret->data(), secret->size());
      (void)n;
    }
    close(p[1]);
  }
  if (rc != 0) return run;
  int status = 0;
  rusage use = {};
  bool ended = false;
  for (int waited = 0; waited < limit_s * 1000; waited += 10) {
    if (wait4(pid, &status, WNOHANG, &use) == pid) {
      ended = true;
      break;
    }
    usleep(10000);
  }
  if (!ended) {
    kill(pid, SIGKILL);
    wait4(pid, &status, 0, &use);
  }
  run.peak_kb = use.ru_maxrss;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (!answer_path.empty()) {
    std::ifstream in(answer_path, std::ios::binary);
    run.answer.assign(std::istreambuf_iterator<char>(in), {});
    unlink(answer_path.c_str());
  }
  return run;
}

}  // namespace gwmy

#endif
