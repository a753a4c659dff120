// TQV-U run as a program over the scratch installation of update_fixture.h:
// a recording stub launcher bin/TQV, the built updapply as bin/updapply,
// the test's user as the installing user, and the programs' clock sped up.
#ifndef TESTS_UPDATE_TQVU_FIXTURE_H
#define TESTS_UPDATE_TQVU_FIXTURE_H

#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "tests/tqv-test-spawn.h"
#include "tests/tqv-test-wait.h"
#include "tests/update/update_fixture.h"

namespace upfx {

// The programs' clock runs this much faster: the log-on wait and the 4 s
// rule shrink, while each 20 s wait for the server stays a few real
// seconds, well past a loaded machine's stalls.
constexpr int kTqvUClockSpeed = 4;

class TqvURun : public UpdateRoot {
 protected:
  void SetUp() override {
    UpdateRoot::SetUp();
    started_ = scratch_ + "/started";
    writeFile(root_ + "bin/TQV", "#!/bin/sh\necho \"TQV $*\" >> " + started_ + "\n", 0755);
    fs::create_symlink(UPDAPPLY_PROGRAM, root_ + "bin/updapply");
    struct passwd* pw = getpwuid(getuid());
    setText("SOFTWARE\\TQV", "install_user", pw->pw_name);
  }
  // The installation as a user has it, with its version.
  std::map<std::string, std::string> installed() {
    auto state = treeState(root_, {"update", "registry"});
    state["(version)"] = getText("SOFTWARE\\TQV", "version");
    return state;
  }
  // TQV-U with args, its output appended to output(); before: a program
  // that starts it (xvfb-run), more: environment besides the fixture's.
  int run(const std::vector<std::string>& args = {}, int speed = kTqvUClockSpeed,
          const std::vector<std::string>& before = {}, const std::vector<std::string>& more = {}) {
    std::vector<std::string> argv = before;
    argv.push_back(TQVU_PROGRAM);
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = {"TQV_ROOT=" + root_, "PATH=/usr/bin:/bin",
                                    "XDG_RUNTIME_DIR=" + (runtime_.empty() ? scratch_ : runtime_),
                                    "HOME=" + scratch_, "TQV_CLOCK_SPEED=" + std::to_string(speed)};
    env.insert(env.end(), more.begin(), more.end());
    pid_t pid = tqvSpawn(argv, env, "/", scratch_ + "/tqvu.out", TqvSpawnOut::kAppendWithStderr);
    int status = -1;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The stub launcher's lines once it wrote one whole (the programs that
  // start it do not wait for it); a second start, which would be a fault,
  // has a moment more to show.
  std::string startedLines() {
    tqvFileOnceItEnds(started_, "\n");
    usleep(50000);
    return readFile(started_);
  }
  std::string output() { return readFile(scratch_ + "/tqvu.out"); }
  // Whether the applier a run started has ended, waited for by its
  // instance lock: it starts the launcher a moment before it ends, so the
  // launcher's line comes first, and a run meanwhile would find the
  // applier still running and refuse.
  bool applierEnded() {
    const std::string lock = (runtime_.empty() ? scratch_ : runtime_) + "/tqv/updapply.lock";
    for (int i = 0; i < kTqvFileWaitGuardMs * 1000 / kTqvFileWaitPollUs; i++) {
      int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return errno == ENOENT;
      bool free = flock(fd, LOCK_SH | LOCK_NB) == 0;
      close(fd);
      if (free) return true;
      usleep(kTqvFileWaitPollUs);
    }
    return false;
  }

  std::string started_;
  std::string runtime_;  // the programs' runtime folder; empty: the scratch folder
};

}  // namespace upfx

#endif
