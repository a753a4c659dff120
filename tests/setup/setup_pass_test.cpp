/*
 * Runs the configuration pass, and the wait loop around it, against a scratch installation and
 * checks what they leave in the registry, the settings file and the engine files. SetupEnv carries
 * the outside world: its callbacks replace volume creation, messages and questions, and record
 * their use in the fixture's counters. runConfigurationPass makes one pass; runSetupWait adds the
 * product lock, the repeats, the icon wait and the Firefox line. A test prepares registry or
 * settings first, then runs, then reads the traces.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "hosts/host-reg.h"
#include "platform/config/ini-file.h"
#include "platform/ipc/ipc-instance.h"
#include "platform/ipc/ipc-records.h"
#include "setup/setup-folders.h"
#include "setup/setup-pass.h"
#include "setup_fixture.h"
#include "sys/sy-clock.h"

namespace {

class SetupPass : public ScratchRoot {
 protected:
  void SetUp() override {
    ScratchRoot::SetUp();
    // At this speed a wait of 60 s on the product's clock takes about 60 ms.
    sy_clock_set_speed(1000);
    // The product's instance locks live in the runtime folder: a private
    // one keeps a product running on this machine out of the passes.
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    // The flag keeps an unset variable apart from an empty one, so that TearDown restores the
    // exact state. The text is copied because setenv may invalidate the pointer from getenv.
    hadRuntime_ = runtime != nullptr;
    if (hadRuntime_) savedRuntime_ = runtime;
    std::string own = root_ + "/run";
    ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    setenv("XDG_RUNTIME_DIR", own.c_str(), 1);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // TearDown returns here before the scratch folder is deleted, wherever the tested code has
    // moved to.
    cwd_ = cwd;
    ASSERT_TRUE(writeText(kTqvKey, "app_path", root_ + "/bin"));
    ASSERT_TRUE(writeText(kTqvKey, "pline", "TQV"));
    env_.root = root_;
    env_.home = root_ + "/home/kim";
    env_.removable = [](const std::string&) { return false; };
    // Counts the call before deciding its outcome, so failed attempts are counted too. Success
    // leaves a volumef folder with a file in it, which a later pass finds as existing volumes.
    env_.createVolume = [this](std::string* err) {
      ++creates_;
      if (failCreate_) {
        *err = "engine refused";
        return 1;
      }
      std::filesystem::create_directories(root_ + "/volumef");
      writeFileText(root_ + "/volumef/fresh", "");
      return 0;
    };
    env_.tell = [this](const std::string& text) { told_.push_back(text); };
    // Answering no by default ends the wait loop instead of starting more passes.
    env_.ask = [this](const std::string&) {
      ++asked_;
      return false;
    };
    // Three polls of 1 ms keep the wait for an icon report short.
    env_.iconPollMs = 1;
    env_.iconPolls = 3;
  }
  void TearDown() override {
    if (chdir(cwd_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << cwd_;
    sy_clock_set_speed(1);
    if (hadRuntime_)
      setenv("XDG_RUNTIME_DIR", savedRuntime_.c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    // Comes last, since it deletes the folder that held the private runtime folder.
    ScratchRoot::TearDown();
  }
  // A failed load does not fail the test; callers then see the default they hand to get.
  IniFile settings() {
    IniFile ini;
    std::string err;
    ini.load(&err, userSettingsPath(root_));
    return ini;
  }
  // Loads before saving so that the other settings survive. A failed assertion leaves only this
  // helper, not the calling test.
  void setSetting(const char* key, const std::string& value) {
    IniFile ini = settings();
    ini.set(kVolumeSection, key, value);
    std::string err;
    ASSERT_EQ(ini.save(&err, userSettingsPath(root_)), 0) << err;
  }
  // A missing value reads as 0, which counts as not completed.
  bool completed() { return dwordOr(kEtcKey, "E3", 0) == 1; }

  SetupEnv env_;
  std::string cwd_;
  bool hadRuntime_ = false;
  std::string savedRuntime_;
  // Each test gets a new fixture object and starts from zero; a test that runs several passes
  // resets what it compares.
  int creates_ = 0, asked_ = 0;
  bool failCreate_ = false;
  std::vector<std::string> told_;
};

TEST_F(SetupPass, FirstPassMakesTheVolumesAndMarksTheInstallationComplete) {
  ASSERT_EQ(runConfigurationPass(env_), kPassDone);
  EXPECT_EQ(creates_, 1);
  EXPECT_TRUE(completed());
  EXPECT_EQ(settings().get(kVolumeSection, kVolInitKey, "", 31), "Y");
  std::string volPath;
  EXPECT_TRUE(readText(kTqvKey, "vol_path", 511, &volPath));
  EXPECT_EQ(volPath, root_ + "/");
  EXPECT_NE(readFileText(root_ + "/bin/sys.rc").find("\"" + root_ + "/data\""), std::string::npos);
  EXPECT_NE(readFileText(root_ + "/bin/file.rc").find("\"" + root_ + "/volumef\""), std::string::npos);
  std::string i5;
  EXPECT_TRUE(readText(kIndexKey, "I5", 4096, &i5));
  // The default index folder is the home folder, closed by "/" and then by the ";" that ends the
  // entry.
  EXPECT_EQ(i5, root_ + "/home/kim/;");
  EXPECT_TRUE(told_.empty());
}

TEST_F(SetupPass, LostVolInitWithVolumesPresentKeepsThem) {
  // VolInit is not set here, so the existing folder alone must prevent creation, which could
  // overwrite the user's records.
  writeFileText(root_ + "/volumef/labelled", "the user's labelled records");
  ASSERT_EQ(runConfigurationPass(env_), kPassDone);
  EXPECT_EQ(creates_, 0);
  EXPECT_EQ(readFileText(root_ + "/volumef/labelled"), "the user's labelled records");
  EXPECT_EQ(settings().get(kVolumeSection, kVolInitKey, "", 31), "Y");
  EXPECT_TRUE(completed());
}

TEST_F(SetupPass, VolInitCountsOnlyByItsFirstCharacter) {
  struct Case {
    const char* volInit;
    int creates;
  } cases[] = {{"Y", 0}, {"Yes", 0}, {"N", 1}, {"y", 1}, {"", 1}};
  for (const Case& c : cases) {
    creates_ = 0;
    // Without this, the folder left by an earlier case would itself suppress creation, and "N"
    // would give 0 instead of 1. It also shows that "Y" suffices with no folder present.
    std::filesystem::remove_all(root_ + "/volumef");
    setSetting(kVolInitKey, c.volInit);
    ASSERT_EQ(runConfigurationPass(env_), kPassDone) << c.volInit;
    EXPECT_EQ(creates_, c.creates) << c.volInit;
  }
}

TEST_F(SetupPass, RepeatedSeparatorsInVolPathCollapseAndTheFolderIsKept) {
  setSetting(kVolPathKey, root_ + "//srv//tqv/");
  ASSERT_EQ(runConfigurationPass(env_), kPassDone);
  std::string folder = root_ + "/srv/tqv/";
  EXPECT_EQ(settings().get(kVolumeSection, kVolPathKey, "", 511), folder);
  // Position 0 means that the file begins with this line.
  EXPECT_EQ(readFileText(root_ + "/bin/mail.rc").find("volume_device=\"" + folder + "volumem\"\n"), 0u);
  // sys.rc still names the base folder.
  EXPECT_NE(readFileText(root_ + "/bin/sys.rc").find("\"" + root_ + "/bin/mail.rc\""), std::string::npos);
}

TEST_F(SetupPass, VolPathThatWouldBreakTheEngineFilesFailsThePass) {
  // (A line break cannot come through the settings file, which ends the
  // value there; the engine files' own test covers it.)
  for (const char* bad : {"/idx\"x/", "/\"/"}) {
    // Each round must produce exactly one message of its own.
    told_.clear();
    setSetting(kVolPathKey, root_ + bad);
    EXPECT_EQ(runConfigurationPass(env_), kPassFailed) << bad;
    ASSERT_EQ(told_.size(), 1u);
    EXPECT_EQ(told_[0].rfind(kMsgBadVolumeFolder, 0), 0u);
    // The bad folder is refused before the volume files are written, and no volumes are created.
    EXPECT_FALSE(std::filesystem::exists(root_ + "/bin/file.rc"));
    EXPECT_FALSE(completed());
    EXPECT_EQ(creates_, 0);
  }
}

TEST_F(SetupPass, MissingOrEmptyAppPathFailsWithItsMessage) {
  ASSERT_TRUE(writeText(kTqvKey, "app_path", ""));
  EXPECT_EQ(runConfigurationPass(env_), kPassFailed);
  ASSERT_EQ(told_.size(), 1u);
  EXPECT_EQ(told_[0], kMsgNoAppPath);
  EXPECT_FALSE(completed());
}

TEST_F(SetupPass, AppPathOfAnyNameHasItsParentAsBase) {
  std::filesystem::create_directories(root_ + "/programs");
  ASSERT_TRUE(writeText(kTqvKey, "app_path", root_ + "/programs/"));
  std::filesystem::create_directories(root_ + "/bin");
  ASSERT_EQ(runConfigurationPass(env_), kPassDone);
  // The engine files go to bin below the base, although app_path names programs.
  EXPECT_EQ(readFileText(root_ + "/bin/sys.rc").find("data_location=\"" + root_ + "/data\"\n"), 0u);
}

TEST_F(SetupPass, VolumeCreationFailingThreeTimesEndsWithoutCompletion) {
  failCreate_ = true;
  EXPECT_EQ(runSetupWait(env_), -1);
  // The three attempts belong to one pass, so there is one message and no question.
  EXPECT_EQ(creates_, 3);
  EXPECT_EQ(asked_, 0);  // not a pass to repeat
  ASSERT_EQ(told_.size(), 1u);
  EXPECT_EQ(told_[0], kMsgVolumesFailed);
  EXPECT_FALSE(completed());
  // "N" is also the default passed here, so an absent key satisfies the check as well.
  EXPECT_EQ(settings().get(kVolumeSection, kVolInitKey, "N", 31), "N");
}

TEST_F(SetupPass, ThreeFailedPassesAskAndNoEnds) {
  ASSERT_TRUE(writeText(kTqvKey, "app_path", ""));
  EXPECT_EQ(runSetupWait(env_), -1);
  EXPECT_EQ(asked_, 1);
  // Each of the three passes reports its own failure before the single question is asked.
  EXPECT_EQ(told_.size(), 3u);
  // Yes starts three more passes.
  told_.clear();
  asked_ = 0;
  // Yes to the first question and no to the second: two rounds of three passes give six messages.
  env_.ask = [this](const std::string&) { return ++asked_ == 1; };
  EXPECT_EQ(runSetupWait(env_), -1);
  EXPECT_EQ(asked_, 2);
  EXPECT_EQ(told_.size(), 6u);
}

TEST_F(SetupPass, WaitsForIconReportAndFinishesEitherWay) {
  EXPECT_EQ(runSetupWait(env_), 0);  // no report: goes on after the polls
  EXPECT_TRUE(completed());
}

// The pass hides the page folders; the end of the set-up adds the
// product's line to the user's Firefox profile.
TEST_F(SetupPass, PageFoldersAreHiddenAndFirefoxIsTold) {
  // Two levels are needed: bin's list names html, and html's own list names js.
  std::filesystem::create_directories(root_ + "/bin/html/js");
  writeFileText(env_.home + "/.mozilla/firefox/profiles.ini", "[Profile0]\nPath=p.default\nIsRelative=1\n");
  std::filesystem::create_directories(env_.home + "/.mozilla/firefox/p.default");
  ASSERT_TRUE(writeText(kTqvKey, "version", "1.3.004"));
  EXPECT_EQ(runSetupWait(env_), 0);
  EXPECT_EQ(readFileText(root_ + "/bin/.hidden"), "html\n");
  EXPECT_EQ(readFileText(root_ + "/bin/html/.hidden"), "js\n");
  EXPECT_EQ(readFileText(env_.home + "/.mozilla/firefox/p.default/user.js"),
            "user_pref(\"general.useragent.extra.tqv\", \"TQV 1.3.004\"); // added by TQV set-up\n");
}

// The fixture's own runtime folder is the one the lock is taken in.
TEST_F(SetupPass, RefusesToStartWhileTheIndexerHostHoldsItsLock) {
  char err[256] = "";
  // The descriptor stays open until after the run, so the lock is held while the set-up tries to
  // start.
  int lock = ipcTakeInstance(err, sizeof err, kIndexerMutex);
  ASSERT_GE(lock, 0) << err;
  EXPECT_EQ(runSetupWait(env_), -1);
  ASSERT_EQ(told_.size(), 1u);
  EXPECT_EQ(told_[0], kMsgProductRunning);
  // The refusal comes before any pass, so nothing has been created.
  EXPECT_EQ(creates_, 0);
  EXPECT_FALSE(completed());
  close(lock);
}

TEST_F(SetupPass, SettingsComeFromTheRootNeverFromBesideTheProgramFolder) {
  // An installation settings file planted above a program folder outside
  // the root is not the installation's.
  std::string other = root_ + "/elsewhere";
  std::filesystem::create_directories(other + "/bin");
  // The value 7 differs from the default 0 and from the 1 in the root's file, so the result tells
  // which file was read.
  writeFileText(other + "/ins/TQV.data.rc", "[SET_TQV]\nADD1=REG_CONFIG_ETC-E2-DWORD-7\n");
  ASSERT_TRUE(writeText(kTqvKey, "app_path", other + "/bin"));
  ASSERT_EQ(runConfigurationPass(env_), kPassDone);
  EXPECT_EQ(dwordOr(kEtcKey, "E2", 0), 0);
  // The root's own file is imported.
  writeFileText(root_ + "/ins/TQV.data.rc", "[SET_TQV]\nADD1=REG_CONFIG_ETC-E2-DWORD-1\n");
  chmod((root_ + "/ins/TQV.data.rc").c_str(), 0600);
  // The installation is already complete from the first pass, yet a further pass still imports the
  // file.
  ASSERT_EQ(runConfigurationPass(env_), kPassDone);
  EXPECT_EQ(dwordOr(kEtcKey, "E2", 0), 1);
}

}  // namespace
