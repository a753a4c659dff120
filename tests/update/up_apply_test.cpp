// The apply of a staged update: what it installs, that a refused update
// changes nothing, and that an apply or a rollback cut off by a kill at any
// change ends, at the next recovery, with the old installation (before
// "DONE") or the new one (after it).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "hosts/host-programs.h"
#include "tests/tqv-test-runtime-dir.h"
#include "tests/tqv-test-spawn.h"
#include "tests/tqv-test-wait.h"
#include "tests/update/update_fixture.h"
#include "update/up-apply.h"
#include "update/up-journal.h"
#include "update/up-places.h"

namespace {

using namespace upfx;

const char kNewVersion[] = "2.1.0";
const char kOldVersion[] = "1.0.5";

class UpdateApply : public UpdateRoot {
 public:
  void SetUp() override {
    UpdateRoot::SetUp();
    places_ = updatePlacesOf(root_);
    std::string why;
    ASSERT_TRUE(openUpdateFolder(places_, &why)) << why;
    before_ = installed();
  }

  // The installation as a user has it: every file and folder but the
  // update's own folder and the registry, and the version.
  std::map<std::string, std::string> installed() {
    auto state = treeState(root_, {"update", "registry"});
    state["(version)"] = getText("SOFTWARE\\TQV", "version");
    return state;
  }

  // bin/a replaced; data/b and html/c.html added; icon/sub/d.ico added in
  // a folder the apply makes.
  std::map<std::string, std::string> updateFiles() const {
    auto files = standardFiles();
    files["icon/sub/d.ico"] = "icon d\n";
    return files;
  }

  // What the update above leaves: the new files with their modes, the new
  // version.
  std::map<std::string, std::string> expectedAfter() {
    auto state = before_;
    state["bin/a"] = "493 new program a\n";
    state["data/b"] = "420 new data b\n";
    state["html/c.html"] = "420 <p>new c</p>\n";
    state["icon/sub"] = "folder 493";
    state["icon/sub/d.ico"] = "420 icon d\n";
    state["(version)"] = kNewVersion;
    return state;
  }

  void stage(const std::string& tree) { stageTree(tree); }

  void stageStandard() { stage(makeUpdateTree(updateFiles(), kNewVersion)); }

  ApplyInput input(const std::string& version = kNewVersion) {
    ApplyInput in;
    in.places = places_;
    in.keyPath = root_ + "bin/update.pub";
    in.productLine = "TQV";
    in.version = version;
    in.installedVersion = getText("SOFTWARE\\TQV", "version");
    return in;
  }

  // Runs body in a child that kills itself with SIGKILL where kill says
  // (phase, count); true when the child died by that signal.
  bool killedIn(const std::function<void(const ApplySeams&)>& body, const std::string& phase, int count) {
    pid_t pid = fork();
    if (pid == 0) {
      ApplySeams seams;
      seams.afterChange = [&](const char* p, int c) {
        if (phase == p && count == c) raise(SIGKILL);
      };
      body(seams);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  bool nothingLeft() {
    return !fs::exists(places_.backup()) && !fs::exists(places_.staging()) && !fs::exists(places_.journal());
  }

  UpdatePlaces places_;
  std::map<std::string, std::string> before_;
};

TEST_F(UpdateApply, InstallsEveryFileByRenameAndLeavesNothingBehind) {
  stageStandard();
  // A running program keeps the file it was started from: the old bytes
  // stay readable through a descriptor opened before the apply.
  int running = open((root_ + "bin/a").c_str(), O_RDONLY);
  ASSERT_GE(running, 0);
  ApplyResult r = applyUpdate(input());
  ASSERT_EQ(r.outcome, kApplyInstalled) << r.message;
  EXPECT_EQ(installed(), expectedAfter());
  EXPECT_TRUE(nothingLeft());
  char buf[64] = "";
  ssize_t n = pread(running, buf, sizeof buf, 0);
  close(running);
  EXPECT_EQ(std::string(buf, n > 0 ? (size_t)n : 0), "old program a\n");
}

TEST_F(UpdateApply, OnlyTheManifestsFilesAreInstalled) {
  stageStandard();
  // Left in staging by anyone: neither a name beside the manifest's nor
  // one at its top is installed.
  writeFile(places_.staging() + "/bin/planted", "planted\n", 0600);
  writeFile(places_.staging() + "/planted", "planted\n", 0600);
  ApplyResult r = applyUpdate(input());
  ASSERT_EQ(r.outcome, kApplyInstalled) << r.message;
  EXPECT_EQ(installed(), expectedAfter());
}

TEST_F(UpdateApply, ARefusedUpdateChangesNothing) {
  struct Row {
    const char* what;
    std::function<void()> prepare;
    std::string version = kNewVersion;
    int64_t freeBytes = -1;  // -1: the file system's own
  } rows[] = {
      {"a staged byte changed after signing",
       [&] {
         stageStandard();
         writeFile(places_.staging() + "/data/b", "new data c\n", 0600);
       }},
      {"another publisher's signature",
       [&] {
         std::string tree = makeUpdateTree(updateFiles(), kNewVersion);
         std::string why;
         fs::remove(tree + "/update.manifest");
         fs::remove(tree + "/update.sig");
         ASSERT_TRUE(signTree(tree, otherSecretKey(), "TQV", kNewVersion, &why)) << why;
         stage(tree);
       }},
      {"the command line names another version", [&] { stageStandard(); }, "2.2.0"},
      {"an older version", [&] { stage(makeUpdateTree(updateFiles(), "1.0.4")); }, "1.0.4"},
      {"the installed version again", [&] { stage(makeUpdateTree(updateFiles(), kOldVersion)); }, kOldVersion},
      {"a path through the installed link bin/html",
       [&] { stage(makeUpdateTree({{"bin/a", "x\n"}, {"bin/html/x", "x\n"}}, kNewVersion)); }},
      {"a staged file that is a link",
       [&] {
         stageStandard();
         fs::remove(places_.staging() + "/data/b");
         fs::create_symlink(root_ + "bin/keep", places_.staging() + "/data/b");
       }},
      // The four files are 45 bytes, the backup of bin/a 14: one byte short.
      {"no room for the files and their backups", [&] { stageStandard(); }, kNewVersion, 58},
      {"nothing staged", [&] { removeTree(places_.staging()); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    row.prepare();
    ApplySeams seams;
    if (row.freeBytes >= 0) seams.freeBytes = [&](const std::string&) { return row.freeBytes; };
    ApplyResult r = applyUpdate(input(row.version), seams);
    EXPECT_EQ(r.outcome, kApplyRefused) << r.message;
    EXPECT_FALSE(r.message.empty());
    EXPECT_EQ(installed(), before_);
    EXPECT_FALSE(fs::exists(places_.journal()));
    EXPECT_FALSE(fs::exists(places_.backup()));
  }
}

TEST_F(UpdateApply, AFailureInTheMiddleRollsBackToTheOldInstallation) {
  for (int failing = 1; failing <= 4; failing++) {
    SCOPED_TRACE(failing);
    stageStandard();
    ApplySeams seams;
    seams.failRename = failing;
    ApplyResult r = applyUpdate(input(), seams);
    EXPECT_EQ(r.outcome, kApplyRolledBack) << r.message;
    EXPECT_NE(r.message.find("CopyFileProcess Error"), std::string::npos) << r.message;
    EXPECT_EQ(installed(), before_);
    EXPECT_TRUE(nothingLeft());
  }
}

// Where a kill cuts an apply off, and what the next recovery must leave.
struct CutOff {
  const char* phase;
  int count;
  bool newAfter;  // the new installation (after "DONE"), else the old
};

std::vector<CutOff> everyCutOff() {
  std::vector<CutOff> cuts = {{"journal", 0, false}};
  for (int k = 1; k <= 4; k++) cuts.push_back({"apply", k, false});
  cuts.push_back({"version", 4, false});
  cuts.push_back({"done", 4, true});
  return cuts;
}

TEST_F(UpdateApply, AnApplyKilledAtAnyChangeIsRecoveredToTheOldOrTheNewTree) {
  // The installed updapply, which the launcher's checks run (a link to
  // the built one: the registry is the test's by TQV_ROOT).
  fs::create_symlink(UPDAPPLY_PROGRAM, root_ + "bin/updapply");
  setenv("TQV_ROOT", root_.c_str(), 1);
  // The launcher's checks start updapply with this process's environment:
  // its single-instance lock then lies in this test's own runtime folder,
  // not the user's, where another copy of the suite may hold it just then.
  TqvEnvScope runtime("XDG_RUNTIME_DIR", scratch_);
  before_ = installed();
  auto recoverInProcess = [&] {
    std::string why;
    int r = recoverUpdate(places_, ApplySeams{}, &why);
    EXPECT_NE(r, kRecoverFailed) << why;
  };
  auto recoverByProgram = [&] {
    pid_t pid = tqvSpawn({root_ + "bin/updapply", "--recover"}, {"TQV_ROOT=" + root_, "PATH=/usr/bin:/bin",
                                                           "XDG_RUNTIME_DIR=" + scratch_},
                         "/", scratch_ + "/updapply.out", TqvSpawnOut::kAppendWithStderr);
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(scratch_ + "/updapply.out");
  };
  auto recoverAsTheLauncher = [&] { EXPECT_EQ(recoverCutOffUpdate(root_ + "bin", 60000), 1); };
  // TQV-U recovers before it asks for anything (no server is set here), and
  // then starts the launcher, a stub.
  writeFile(root_ + "bin/TQV", "#!/bin/sh\nexit 0\n", 0755);
  before_ = installed();
  auto recoverAsTqvU = [&] {
    pid_t pid = tqvSpawn({TQVU_PROGRAM}, {"TQV_ROOT=" + root_, "PATH=/usr/bin:/bin", "XDG_RUNTIME_DIR=" + scratch_},
                         "/", scratch_ + "/tqvu.out", TqvSpawnOut::kAppendWithStderr);
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(scratch_ + "/tqvu.out");
  };
  const std::pair<const char*, std::function<void()>> recoverers[] = {{"recoverUpdate", recoverInProcess},
                                                                      {"updapply --recover", recoverByProgram},
                                                                      {"the launcher's checks", recoverAsTheLauncher},
                                                                      {"the next TQV-U", recoverAsTqvU}};
  for (const auto& [name, recover] : recoverers) {
    for (const CutOff& cut : everyCutOff()) {
      SCOPED_TRACE(std::string(name) + " after " + cut.phase + " " + std::to_string(cut.count));
      stageStandard();
      ASSERT_TRUE(killedIn([&](const ApplySeams& s) { applyUpdate(input(), s); }, cut.phase, cut.count));
      ASSERT_TRUE(fs::exists(places_.journal()));
      recover();
      EXPECT_EQ(installed(), cut.newAfter ? expectedAfter() : before_);
      EXPECT_TRUE(nothingLeft());
      // Back to the old installation for the next row.
      if (cut.newAfter) {
        for (const char* added : {"data/b", "html/c.html", "icon/sub/d.ico"}) fs::remove(root_ + added);
        fs::remove(root_ + "icon/sub");
        writeFile(root_ + "bin/a", "old program a\n", 0755);
        setText("SOFTWARE\\TQV", "version", kOldVersion);
      }
      ASSERT_EQ(installed(), before_);
    }
  }
  unsetenv("TQV_ROOT");
}

TEST_F(UpdateApply, ARollbackKilledAtAnyStepStillEndsWithTheOldTree) {
  // The journal of the whole apply: D icon/sub, R bin/a, A data/b,
  // A html/c.html, A icon/sub/d.ico, the new version written.
  const int kLines = 5;
  for (int step = 1; step <= kLines; step++) {
    SCOPED_TRACE(step);
    stageStandard();
    ASSERT_TRUE(killedIn([&](const ApplySeams& s) { applyUpdate(input(), s); }, "version", 4));
    JournalState j;
    std::string why;
    ASSERT_TRUE(readJournal(places_.journal(), &j, &why)) << why;
    ASSERT_EQ(j.entries.size(), (size_t)kLines);
    EXPECT_EQ(getText("SOFTWARE\\TQV", "version"), kNewVersion);
    ASSERT_TRUE(killedIn(
        [&](const ApplySeams& s) {
          std::string w;
          recoverUpdate(places_, s, &w);
        },
        "rollback", step));
    EXPECT_EQ(recoverUpdate(places_, ApplySeams{}, &why), kRecoverRolledBack) << why;
    EXPECT_EQ(installed(), before_);
    EXPECT_TRUE(nothingLeft());
  }
}

TEST_F(UpdateApply, AJournalThatCannotBeUndoneIsKeptAndNothingOutsideItIsTouched) {
  struct Row {
    const char* what;
    std::string journal;
  } rows[] = {
      {"not a journal", "something else\n"},
      {"a path no update may write", "TQV-APPLY 1 1.0.5 2.1.0\nA bin/../../keep\n"},
      {"a folder no update may make", "TQV-APPLY 1 1.0.5 2.1.0\nD etc\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    writeFile(places_.journal(), row.journal, 0600);
    std::string why;
    EXPECT_EQ(recoverUpdate(places_, ApplySeams{}, &why), kRecoverFailed);
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(readFile(places_.journal()), row.journal);
    EXPECT_EQ(installed(), before_);
    // A new apply does not run over the journal it cannot undo.
    stageStandard();
    EXPECT_EQ(applyUpdate(input()).outcome, kApplyRefused);
    EXPECT_EQ(installed(), before_);
    fs::remove(places_.journal());
  }
}

// The program as TQV-U starts it: the stub launcher records its arguments.
class UpdapplyProgram : public UpdateApply {
 public:
  void SetUp() override {
    UpdateApply::SetUp();
    started_ = scratch_ + "/started";
    writeFile(root_ + "bin/TQV", "#!/bin/sh\necho \"TQV $*\" >> " + started_ + "\n", 0755);
    before_ = installed();
  }
  int run(const std::string& arg) {
    pid_t pid = tqvSpawn({UPDAPPLY_PROGRAM, arg},
                         {"TQV_ROOT=" + root_, "PATH=/usr/bin:/bin", "XDG_RUNTIME_DIR=" + scratch_,
                          "TQV_CLOCK_SPEED=1000"},
                         "/", scratch_ + "/updapply.out", TqvSpawnOut::kAppendWithStderr);
    int status = -1;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The stub's record once it has written its whole line (it is not
  // waited for).
  std::string startedLines() { return tqvFileOnceItEnds(started_, "\n"); }
  std::string started_;
};

TEST_F(UpdapplyProgram, InstallsThenStartsTheLauncherWithTheBootFlagItWasGiven) {
  stageStandard();
  EXPECT_EQ(run(std::string("-1") + kNewVersion), 0) << readFile(scratch_ + "/updapply.out");
  auto after = expectedAfter();
  EXPECT_EQ(installed(), after);
  EXPECT_EQ(startedLines(), "TQV -1\n");
}

TEST_F(UpdapplyProgram, ARefusedUpdateStartsTheLauncherWithoutTheBootFlag) {
  stageStandard();
  writeFile(places_.staging() + "/bin/a", "tampered\n", 0600);
  EXPECT_EQ(run(kNewVersion), 1);
  EXPECT_EQ(installed(), before_);
  EXPECT_EQ(startedLines(), "TQV \n");
  EXPECT_NE(readFile(scratch_ + "/updapply.out").find("check 6"), std::string::npos)
      << readFile(scratch_ + "/updapply.out");
}

}  // namespace
