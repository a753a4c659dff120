// Starting the programs a benchmark compares, each in a process of its own
// measured alone: a launcher process forked before the benchmark builds
// its data starts each program and answers its exit status, its peak
// resident memory and the seconds it ran. A process started from another
// inherits its starter's peak memory as its own first figure, so the
// starter must stay small.
//
// A request is a line of tab-separated words: the file for the program's
// standard output, a marker, then the program and its arguments. With a
// marker, the program's standard error is read as it comes and the answer
// also gives the seconds until the first line holding the marker (-1 when
// none did); without one it goes to /dev/null.
#ifndef BENCH_CHILD_LAUNCHER_H
#define BENCH_CHILD_LAUNCHER_H

#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/bench_fail.h"
#include "sys/sy-spawn.h"

struct ChildRound {
  double seconds = 0;        // from the start to the end
  double markerSeconds = -1;  // from the start to the marker's line
  long peakKb = 0;
  bool ok = false;  // it ended with status 0
};

class ChildLauncher {
 public:
  ChildLauncher() {
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) bench_fail("pipe", "cannot make a pipe");
    pid_ = fork();
    if (pid_ == 0) {
      close(down[1]);
      close(up[0]);
      serve(down[0], up[1]);
      _exit(0);
    }
    close(down[0]);
    close(up[1]);
    to_ = fdopen(down[1], "w");
    from_ = fdopen(up[0], "r");
  }
  ~ChildLauncher() {
    fclose(to_);
    fclose(from_);
    waitpid(pid_, nullptr, 0);
  }
  ChildLauncher(const ChildLauncher&) = delete;
  ChildLauncher& operator=(const ChildLauncher&) = delete;

  // words: the output file, then the program and its arguments.
  ChildRound run(const std::vector<std::string>& words, const std::string& marker = "") {
    std::string line = words.at(0) + "\t" + marker;
    for (size_t i = 1; i < words.size(); i++) line += "\t" + words[i];
    fprintf(to_, "%s\n", line.c_str());
    fflush(to_);
    ChildRound r;
    int status = -1;
    if (fscanf(from_, "%d %ld %lf %lf", &status, &r.peakKb, &r.seconds, &r.markerSeconds) != 4)
      bench_fail("launcher", "no answer");
    r.ok = status == 0;
    return r;
  }

 private:
  static double since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }

  static void serve(int in, int out) {
    FILE* requests = fdopen(in, "r");
    char buf[65536];
    while (fgets(buf, sizeof buf, requests) != nullptr) {
      std::vector<std::string> words;
      std::string line(buf);
      if (!line.empty() && line.back() == '\n') line.pop_back();
      size_t at = 0;
      for (size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
        words.push_back(line.substr(at, tab - at));
      words.push_back(line.substr(at));
      const std::string marker = words.size() > 1 ? words[1] : "";
      int err[2] = {-1, -1};
      if (!marker.empty() && pipe2(err, O_CLOEXEC) != 0) _exit(1);
      int output = open(words[0].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      // Ours first, in case one took a number of 0-2.
      const T_SPAWN_FD fds[] = {{1, output}, {2, marker.empty() ? SY_SPAWN_DEVNULL : err[1]}, {0, SY_SPAWN_DEVNULL}};
      T_SPAWN_PLAN plan = {};
      plan.fds = fds;
      plan.n_fds = 3;
      plan.close_from = SY_SPAWN_KEEP_ALL;
      plan.search_path = true;
      std::vector<char*> argv;
      for (size_t i = 2; i < words.size(); i++) argv.push_back(words[i].data());
      argv.push_back(nullptr);
      auto t0 = std::chrono::steady_clock::now();
      pid_t pid = 0;
      int status = -1;
      double markerSeconds = -1;
      struct rusage ru = {};
      bool started = output >= 0 && sy_spawn(&pid, argv[0], argv.data(), nullptr, &plan) == 0;
      if (output >= 0) close(output);
      if (!marker.empty()) {
        close(err[1]);
        std::string pending;
        char chunk[4096];
        ssize_t n;
        while ((n = read(err[0], chunk, sizeof chunk)) > 0) {
          pending.append(chunk, static_cast<size_t>(n));
          if (markerSeconds < 0 && pending.find(marker) != std::string::npos) markerSeconds = since(t0);
          if (pending.size() > marker.size()) pending.erase(0, pending.size() - marker.size());
        }
        close(err[0]);
      }
      if (started) wait4(pid, &status, 0, &ru);
      double seconds = since(t0);
      int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      char answer[160];
      int k = snprintf(answer, sizeof answer, "%d %ld %.6f %.6f\n", code, ru.ru_maxrss, seconds, markerSeconds);
      if (write(out, answer, static_cast<size_t>(k)) != k) _exit(1);
    }
  }

  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

#endif
