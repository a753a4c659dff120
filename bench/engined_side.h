// tqv-engined for the remote-link benchmarks: the build's program started
// on a configuration (posix_spawn, its output into a file of the run's
// folder), ready once it answers a ping on its port, stopped with SIGTERM
// when the object goes.
#ifndef BENCH_ENGINED_SIDE_H
#define BENCH_ENGINED_SIDE_H

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "client/hwzm.h"

extern char** environ;

struct EnginedSide {
  pid_t pid = -1;
  bool start(const std::string& conf, int port, const std::string& out) {
    const char* argv[] = {TQV_ENGINED_PROGRAM, "--conf", conf.c_str(), nullptr};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    int rc = posix_spawn(&pid, TQV_ENGINED_PROGRAM, &files, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&files);
    if (rc != 0) return false;
    for (int waited = 0; waited < 60000; waited += 50) {
      char err[VRXC_ERROR_BUFFER_SIZE];
      if (VRXC_Ping(err, "127.0.0.1", port, 100) == 0) return true;
      if (waitpid(pid, nullptr, WNOHANG) == pid) {
        pid = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  void stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~EnginedSide() { stop(); }
};

#endif
