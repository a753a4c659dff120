// Program spawning.
#include "src-ts/ts-fork.h"

#include <errno.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "src-ts/ts-wsp-env.h"
#include "sys/sy-msg.h"

extern char** environ;

void fork_controller_init(C_FORK_CONTROLLER* c) {
  c->attached = 0;
  c->busy = 0;
  c->request_fd = -1;
  c->reply_fd = -1;
}

namespace {

int spawn_failure(char* msg, int err) {
  switch (err) {
    case ENOENT:
      return sy_msg(msg, "Spawn: file or path is not found.");
    case E2BIG:
      return sy_msg(msg, "Spawn: argument list exceeds 1024 bytes.");
    case ENOEXEC:
      return sy_msg(msg, "Spawn: specified file is not executable or has invalid executable-file format.");
    case ENOMEM:
      return sy_msg(msg, "Spawn: not enough memory is available to execute new process.");
    case EINVAL:
      return sy_msg(msg, "Spawn: mode argument is invalid.");
    default:
      return sy_msg(msg, "Spawn: error %d.", err);
  }
}

}  // namespace

int fork_spawn_checked(char* msg, const char* path, char* const argv[]) {
  if (!msg) msg = wsp_default_message();
  if (!path || !path[0]) return spawn_failure(msg, ENOENT);
  std::vector<std::string> args;
  if (argv) {
    for (int i = 0; argv[i]; i++) {
      std::string a = argv[i];
      if (a.empty()) {
        a = "(nil)";
      } else {
        for (char& ch : a)
          if (ch == ' ') ch = 1;
      }
      args.push_back(std::move(a));
    }
  }
  if (args.empty()) args.emplace_back(path);
  std::vector<char*> list;
  list.reserve(args.size() + 1);
  for (std::string& a : args) list.push_back(a.data());
  list.push_back(nullptr);

  pid_t pid;
  int rc = posix_spawn(&pid, path, nullptr, nullptr, list.data(), environ);
  if (rc != 0) return spawn_failure(msg, rc);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return spawn_failure(msg, errno);
  }
  // A program killed by a signal counts as an abnormal exit of 128 + the
  // signal, as a shell would show it.
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  if (code != 0) return sy_msg(msg, "Spawn: abnormal exit (%08X).", (unsigned)code);
  return 0;
}

int fork_spawnv(char* msg, const char* path, char* const argv[]) { return fork_spawn_checked(msg, path, argv); }

int fork_spawnv_direct(char* msg, const char* path, char* const argv[]) {
  return fork_spawn_checked(msg, path, argv);
}

int ts_spawnv(char* msg, const char* path, char* const argv[]) { return fork_spawnv(msg, path, argv); }
