// tqv-engined for the remote-link benchmarks: the build's program started
// on a configuration (sy_spawn, its output into a file of the run's
// folder), ready once it answers a ping on its port, stopped with SIGTERM
// when the object goes.
#ifndef BENCH_ENGINED_SIDE_H
#define BENCH_ENGINED_SIDE_H

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "client/hwzm.h"
#include "sys/sy-spawn.h"

struct EnginedSide {
  pid_t pid = -1;
  bool start(const std::string& conf, int port, const std::string& out) {
    const char* argv[] = {TQV_ENGINED_PROGRAM, "--conf", conf.c_str(), nullptr};
    int log = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (log < 0) return false;
    const T_SPAWN_FD files[] = {{1, log}, {2, log}};
    T_SPAWN_PLAN plan = {};
    plan.fds = files;
    plan.n_fds = 2;
    plan.close_from = SY_SPAWN_KEEP_ALL;
    int rc = sy_spawn(&pid, TQV_ENGINED_PROGRAM, const_cast<char**>(argv), nullptr, &plan);
    close(log);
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
