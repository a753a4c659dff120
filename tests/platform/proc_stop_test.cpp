#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/proc/proc-pidfile.h"
#include "platform/proc/proc-spawn.h"
#include "sys/sy-clock.h"
#include "tests/platform/runtime_scope.h"

namespace {

namespace fs = std::filesystem;

// An installation root whose programs are copies of sleep, and a folder
// elsewhere for decoys of the same names.
struct Programs {
  RuntimeScope rt;
  std::string bin = rt.base + "/root/bin";
  std::string decoys = rt.base + "/decoys";
  std::vector<pid_t> started;
  Programs() {
    fs::create_directories(bin);
    fs::create_directories(decoys);
  }
  ~Programs() {
    for (pid_t p : started) {
      kill(p, SIGKILL);
      waitpid(p, nullptr, 0);
    }
  }
  std::string make(const std::string& dir, const std::string& name) {
    std::string path = dir + "/" + name;
    fs::copy_file("/bin/sleep", path, fs::copy_options::overwrite_existing);
    chmod(path.c_str(), 0755);
    return path;
  }
  pid_t run(const std::string& path, const char* seconds = "30", bool ignoreTerm = false) {
    pid_t pid = 0;
    if (ignoreTerm) {
      pid = fork();
      if (pid == 0) {
        signal(SIGTERM, SIG_IGN);  // kept across exec
        execl(path.c_str(), path.c_str(), seconds, (char*)nullptr);
        _exit(127);
      }
    } else {
      char err[256];
      EXPECT_EQ(procSpawn(err, sizeof err, {path, seconds}, ProcSpawnOptions(), &pid), 0) << err;
    }
    // Wait for the exec so that /proc shows the program, not our copy (a
    // loaded machine may take seconds to get there).
    for (int i = 0; i < 10000; i++) {
      PidRecord r;
      if (procIdentity(pid, &r) == 0 && r.exe == path) break;
      usleep(1000);
    }
    started.push_back(pid);
    return pid;
  }
  void pidFile(const char* name, pid_t pid) {
    char err[256];
    ASSERT_EQ(procWritePidFile(err, sizeof err, name, pid), 0) << err;
  }
  std::vector<ProcStopTarget> targets() {
    return {{"TQV-S", bin + "/TQV-S"}, {"TQV-I", bin + "/TQV-I"}, {"TQV", bin + "/TQV"}};
  }
};

bool stillRuns(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

TEST(ProcStop, DecoysAndReusedPidsAreNeverSignalled) {
  Programs p;
  p.make(p.bin, "TQV-S");
  p.make(p.bin, "TQV-I");
  // A program of the same name elsewhere, with the pid file naming it.
  pid_t decoy = p.run(p.make(p.decoys, "TQV-S"));
  p.pidFile("TQV-S", decoy);
  // A program whose name contains ours, in the installation folder.
  pid_t xtqv = p.run(p.make(p.bin, "XTQV"));
  p.pidFile("TQV", xtqv);
  // The right program, but the pid file is from an earlier process whose
  // pid it now has (the start time differs).
  pid_t reused = p.run(p.bin + "/TQV-I");
  p.pidFile("TQV-I", reused);
  PidRecord rec;
  ASSERT_EQ(procReadPidFile("TQV-I", &rec), 0);
  {
    std::ofstream out(p.rt.dir + "/TQV-I.pid", std::ios::trunc);
    out << rec.pid << " " << rec.startTime - 1 << " " << rec.exe << "\n";
  }
  SyClockSpeedScope fast(100);
  EXPECT_EQ(procStopPrograms(p.targets(), 200, 200), 0);
  EXPECT_TRUE(stillRuns(decoy));
  EXPECT_TRUE(stillRuns(xtqv));
  EXPECT_TRUE(stillRuns(reused));
  EXPECT_EQ(procRunningProgram("TQV-I", (p.bin + "/TQV-I").c_str()), 0);
  // Their pid files name running programs, so they stay.
  EXPECT_TRUE(fs::exists(p.rt.dir + "/TQV-S.pid"));
}

// The orderly end is awaited for the whole bound (the engine may still be
// writing); only a program still running then is signalled, and one that
// ignores SIGTERM is killed after the grace period.
TEST(ProcStop, ProgramsGetTheirBoundThenTermThenKill) {
  struct Case {
    const char* seconds;
    bool ignoreTerm;
    int signalled;
    int endedBy;  // 0: exited on its own
  } cases[] = {
      {"0.2", false, 0, 0},
      {"30", false, 1, SIGTERM},
      {"30", true, 1, SIGKILL},
  };
  // The grace after SIGTERM (1 s here) must hold a loaded machine's
  // delivery of the signal, or a program ending by it is killed instead.
  const int64_t kGraceMs = 100000;
  for (const Case& c : cases) {
    Programs p;
    std::string exe = p.make(p.bin, "TQV-I");
    pid_t pid = p.run(exe, c.seconds, c.ignoreTerm);
    p.pidFile("TQV-I", pid);
    ASSERT_EQ(procRunningProgram("TQV-I", exe.c_str()), pid);
    // A bound of an hour of clock time (36 s) is long past the 0.2 s exit
    // however loaded the machine is; the stop returns once it has ended.
    SyClockSpeedScope fast(100);
    EXPECT_EQ(procStopPrograms({{"TQV-I", exe}}, c.signalled ? 20000 : 3600000, kGraceMs), c.signalled)
        << c.seconds;
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    p.started.clear();
    if (c.endedBy == 0) {
      EXPECT_TRUE(WIFEXITED(status)) << "signalled although it was ending";
    } else {
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), c.endedBy);
    }
    EXPECT_FALSE(fs::exists(p.rt.dir + "/TQV-I.pid"));
  }
}

TEST(ProcStop, MalformedPidFilesNameNoProcess) {
  Programs p;
  std::string exe = p.make(p.bin, "TQV-S");
  pid_t pid = p.run(exe);
  const std::string self = std::to_string(pid);
  for (const std::string& text :
       std::vector<std::string>{"", "abc\n", self, self + " 12 relative\n", "-5 1 /x\n",
        self + " x " + exe + "\n", "99999999999 1 " + exe + "\n"}) {
    std::ofstream(p.rt.dir + "/TQV-S.pid", std::ios::trunc) << text;
    PidRecord r;
    EXPECT_EQ(procReadPidFile("TQV-S", &r), -1) << text;
    EXPECT_EQ(procRunningProgram("TQV-S", exe.c_str()), 0) << text;
  }
  p.pidFile("TQV-S", pid);
  EXPECT_EQ(procRunningProgram("TQV-S", exe.c_str()), pid);
  // A pid file may not be a link planted to another file.
  unlink((p.rt.dir + "/TQV-S.pid").c_str());
  std::ofstream(p.rt.base + "/planted") << pid << " 1 " << exe << "\n";
  ASSERT_EQ(symlink((p.rt.base + "/planted").c_str(), (p.rt.dir + "/TQV-S.pid").c_str()), 0);
  PidRecord r;
  EXPECT_EQ(procReadPidFile("TQV-S", &r), -1);
}

TEST(ProcSpawn, ArgumentsStayWholeAndNoDescriptorLeaks) {
  RuntimeScope rt;
  std::string out = rt.base + "/args";
  int leak = open("/dev/null", O_RDONLY);  // without O_CLOEXEC
  ASSERT_GE(leak, 3);
  std::string script = "printf '%s|' \"$@\" > " + out + "; echo >> " + out + "; ls /proc/self/fd | wc -l >> " + out;
  pid_t pid = 0;
  char err[256];
  ProcSpawnOptions o;
  o.searchPath = true;
  ASSERT_EQ(procSpawn(err, sizeof err, {"sh", "-c", script, "sh", "a b", "$(x);'", ""}, o, &pid), 0);
  int status = 0;
  ASSERT_EQ(procWaitExit(pid, 60000, &status), 1);
  EXPECT_TRUE(WIFEXITED(status));
  close(leak);
  std::ifstream in(out);
  std::string line1, line2;
  std::getline(in, line1);
  std::getline(in, line2);
  EXPECT_EQ(line1, "a b|$(x);'||");
  // 0-2 and the one ls opens itself.
  EXPECT_EQ(line2, "4");
  EXPECT_NE(procSpawn(err, sizeof err, {rt.base + "/missing"}, ProcSpawnOptions(), &pid), 0);
  EXPECT_NE(strstr(err, "cannot create a child process"), nullptr);
}

}  // namespace
