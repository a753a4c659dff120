#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/host-reg.h"
#include "hosts/tqv-cleanup.h"
#include "hosts/tqv-launcher.h"
#include "indexer/iz-log.h"
#include "platform/ipc/ipc-records.h"
#include "platform/registry/reg-store.h"
#include "sys/sy-clock.h"
#include "tests/hosts/launcher_loop.h"
#include "tests/hosts/tqvi_fixture.h"
#include "tests/platform/runtime_scope.h"

namespace {

namespace fs = std::filesystem;

// The launcher over stand-ins: every send, start, stop, page and box is
// recorded as one line of events, in order.
struct LauncherFixture {
  TempRegistry registry;
  std::string& root = registry.root;
  IpcWindow window;
  FakeIdle idle;
  std::vector<std::string> events;
  std::set<std::string> windows = {"TQV-I", "TQV-S"};
  // The children that answer a ping, during the send, as the real ones do.
  std::set<std::string> answering = {"TQV-I", "TQV-S"};
  int32_t lastPing = 0;
  std::set<int> takenPorts;
  int startResult = 0;
  std::unique_ptr<Launcher> launcher;

  LauncherFixture() {
    writeDword(kEtcKey, "E3", 1);
    writeText(kTqvKey, "install_user", "me");
    writeText(kTqvKey, "app_path", root + "/bin");
    LauncherSeams s;
    s.send = [this](const char* title, uint32_t message, uint32_t code, const std::string& rec) {
      events.push_back(std::string("send ") + title + " " + std::to_string(message) + " " +
                       std::to_string(code));
      if (!windows.count(title)) return 1;
      IpcRecord r;
      if (code == IPC_PING && ipcDecode(IpcReceiver::WebServer, code, rec.data(), rec.size(), &r) == 0) {
        lastPing = r.value;
        if (answering.count(title)) this->message(IPC_PONG, ipcEncodeInt(r.value));
      }
      return 0;
    };
    s.windowExists = [this](const char* title) { return windows.count(title) != 0; };
    s.startProgram = [this](const char* p) {
      events.push_back(std::string("start ") + p);
      if (startResult == 0) windows.insert(p);
      return startResult;
    };
    s.open = [this](const std::string& url) {
      events.push_back("open " + url);
      return 0;
    };
    s.stop = [this](const std::vector<std::string>& programs, int64_t waitMs) {
      std::string line = "stop";
      for (const auto& p : programs) line += " " + p;
      events.push_back(line + " " + std::to_string(waitMs));
    };
    s.portTaken = [this](int port) {
      events.push_back("probe " + std::to_string(port));
      return takenPorts.count(port) != 0;
    };
    s.box = [this](const std::string& text) { events.push_back("box " + text); };
    s.userName = [] { return std::string("me"); };
    s.runtimeDir = root;
    s.idle = &idle;
    launcher = std::make_unique<Launcher>(&window, s);
    window.setTimerHandler([this](int id) { launcher->onTimer(id); });
  }
  ~LauncherFixture() {
    launcher.reset();
    useLog = false;
    setProgramFolder("");
  }
  bool saw(const std::string& prefix) const {
    for (const auto& e : events)
      if (e.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  }
  size_t indexOf(const std::string& prefix) const {
    for (size_t i = 0; i < events.size(); i++)
      if (events[i].compare(0, prefix.size(), prefix) == 0) return i;
    return events.size();
  }
  int32_t message(uint32_t code, const std::string& data) {
    IpcMessage m;
    m.message = 0x4A;
    m.code = code;
    m.data = data;
    return launcher->onMessage(m);
  }
  void runFor(int64_t ms) { runLauncherFor(window, launcher, ms); }
  // The launcher's log from here on (the log switch on, in the root).
  void keepLog() {
    fs::create_directories(root + "/bin");
    setProgramFolder(root + "/bin");
    writeDword(kEtcKey, "E2", 1);  // the switch the dialog's start reads
    useLog = true;
  }
  std::string logText() {
    std::ifstream in(root + "/bin/temp/hwz.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Fires the watchdog's next step timer by hand, as the loop would.
  void fire(int id) {
    ASSERT_TRUE(window.timerArmed(id)) << id;
    launcher->onTimer(id);
  }
};

TEST(Launcher, StartChecksStopAtTheFirstThatFails) {
  {
    LauncherFixture f;
    reg_delete_value(nullptr, REG_HKLM, kEtcKey, "E3");
    EXPECT_EQ(f.launcher->checks(false, false), 1);
    EXPECT_TRUE(f.saw("box 조렌 데스크톱 검색이 초기화되지 않았습니다."));
  }
  {
    // E3 is a switch: 2 is not a completed set-up.
    LauncherFixture f;
    writeDword(kEtcKey, "E3", 2);
    EXPECT_EQ(f.launcher->checks(false, false), 1);
    EXPECT_TRUE(f.saw("box 조렌 데스크톱 검색이 초기화되지 않았습니다."));
  }
  {
    // A second launcher while the first runs opens the page; W2 unset
    // falls back to 7179.
    LauncherFixture f;
    writeText(kTqvKey, "runlevel", "1");
    EXPECT_EQ(f.launcher->checks(true, true), 1);
    EXPECT_EQ(f.events, (std::vector<std::string>{"open http://127.0.0.1:7179/"}));
    EXPECT_EQ(dwordOr(kEtcKey, "E1", -1), 1);
    writeText(kTqvKey, "runlevel", "0");
    f.events.clear();
    EXPECT_EQ(f.launcher->checks(false, true), 1);
    EXPECT_TRUE(f.saw("box 조렌 데스크톱 검색을 종료하는 중입니다."));
  }
  {
    LauncherFixture f;
    writeText(kTqvKey, "install_user", "someone");
    EXPECT_EQ(f.launcher->checks(false, false), 1);
    EXPECT_TRUE(f.saw("box 이미 다른 사용자에 의해"));
    std::string runlevel;
    readText(kTqvKey, "runlevel", 16, &runlevel);
    EXPECT_EQ(runlevel, "1");
  }
}

// The probes test the ports the product will bind: W2, the indexing port
// I30 and the filter daemon's, after the leftovers of a crashed launcher
// were stopped.
TEST(Launcher, PortProbesFollowTheSettingsAndComeAfterTheLeftoversStop) {
  struct Case {
    int w2, i30;  // 0: unset
    int taken;
  } cases[] = {
      {0, 0, 7179}, {7300, 0, 7300}, {0, 0, 31098}, {0, 31555, 31555}, {0, 0, 31097},
  };
  for (const Case& c : cases) {
    LauncherFixture f;
    if (c.w2) writeDword(kWebServerKey, "W2", c.w2);
    if (c.i30) writeDword(kIndexKey, "I30", c.i30);
    f.takenPorts.insert(c.taken);
    EXPECT_EQ(f.launcher->checks(false, false), 1) << c.taken;
    EXPECT_EQ(f.events.back(), "box 다른 프로그램이 127.0.0.1:" + std::to_string(c.taken) +
                                   "를 사용중이므로 프로그램을 실행할 수 없습니다.");
    EXPECT_LT(f.indexOf("stop TQV-F TQV-MF TQV-S TQV-I"), f.indexOf("probe"));
  }
  LauncherFixture f;
  writeDword(kIndexKey, "I30", 31555);
  EXPECT_EQ(f.launcher->checks(false, false), 0);
  EXPECT_FALSE(f.saw("probe 31098"));
  EXPECT_TRUE(f.saw("probe 31555"));
}

// An update's journal left by a cut-off apply: the checks run the
// installation's updapply --recover and wait for it before anything
// starts; a recovery that fails ends the start.
TEST(Launcher, ACutOffUpdateIsRecoveredBeforeTheStart) {
  struct Case {
    int exitCode;
    int checks;
  } cases[] = {{0, 0}, {1, 1}};
  for (const Case& c : cases) {
    LauncherFixture f;
    fs::create_directories(f.root + "/bin");
    fs::create_directories(f.root + "/update");
    std::ofstream(f.root + "/update/journal") << "TQV-APPLY 1 1.0 2.0\n";
    // The stub takes its time, so a launcher that did not wait would see
    // no record yet.
    std::ofstream(f.root + "/bin/updapply")
        << "#!/bin/sh\nsleep 0.3\necho \"$*\" > " << f.root << "/recovered\nexit " << c.exitCode << "\n";
    fs::permissions(f.root + "/bin/updapply", fs::perms::owner_all);
    EXPECT_EQ(f.launcher->checks(false, false), c.checks) << c.exitCode;
    std::ifstream in(f.root + "/recovered");
    std::string args;
    std::getline(in, args);
    EXPECT_EQ(args, "--recover");
    EXPECT_EQ(f.saw("box 업데이트 도중 에러가"), c.exitCode != 0);
    EXPECT_EQ(f.saw("probe"), c.exitCode == 0);
  }
  // Without a journal nothing is run.
  LauncherFixture f;
  fs::create_directories(f.root + "/bin");
  std::ofstream(f.root + "/bin/updapply") << "#!/bin/sh\ntouch " << f.root << "/recovered\n";
  fs::permissions(f.root + "/bin/updapply", fs::perms::owner_all);
  EXPECT_EQ(f.launcher->checks(false, false), 0);
  EXPECT_FALSE(fs::exists(f.root + "/recovered"));
}

// Without a tray the watchdog still runs; a log-on start waits 300 ms.
TEST(Launcher, ChildrenStartAndTheWatchdogRunsHeadless) {
  SyClockSpeedScope fast(100);
  LauncherFixture f;
  writeDword(kEtcKey, "E1", 1);
  f.launcher->dialogStart();
  EXPECT_FALSE(f.saw("start TQV-I"));
  EXPECT_EQ(dwordOr(kIndexKey, "I20", 0), 1);
  f.runFor(500);
  EXPECT_TRUE(f.saw("start TQV-I"));
  EXPECT_TRUE(f.window.timerArmed(kTimerWatchBegin));
  EXPECT_EQ(f.launcher->watchdog().mode(), WATCH_WINDOWS);

  LauncherFixture g;
  g.startResult = -1;
  g.launcher->dialogStart();
  EXPECT_TRUE(g.saw("start TQV-I"));
  EXPECT_FALSE(g.window.timerArmed(kTimerWatchBegin));
  g.runFor(2000);  // the internal-error path: shutdown, box, end
  EXPECT_TRUE(g.saw("box 내부 오류가 발생하여"));
}

TEST(Launcher, AMissingChildIsRestartedWithinTwoStepsAndTheWatchEndsAfterTheLimit) {
  SyClockSpeedScope fast(1000);
  LauncherFixture f;
  f.launcher->watchdog().start();
  f.windows.erase("TQV-I");
  // The watch's timers are fired in turn by hand: a loop that wakes late on
  // a loaded machine arms each next step from its late hour, so the end of
  // a run of fixed length could come before the second step.
  EXPECT_TRUE(f.window.timerArmed(kTimerWatchBegin));
  f.launcher->onTimer(kTimerWatchBegin);
  for (int step = 0; step < 2 && !f.saw("start TQV-I"); step++) {
    ASSERT_TRUE(f.window.timerArmed(kTimerWatchStep));
    f.launcher->onTimer(kTimerWatchStep);
  }
  EXPECT_LT(f.indexOf("stop TQV-I"), f.indexOf("start TQV-I"));
  EXPECT_TRUE(f.saw("start TQV-I"));
  EXPECT_EQ(f.launcher->watchdog().restartCount(), 1);

  // A child that never comes back: 20 restarts, the last one, then no
  // more watching.
  f.startResult = 0;
  for (int i = 0; i < kWatchRestarts - 1; i++) {
    f.windows.erase("TQV-S");
    f.windows.erase("TQV-I");
    ASSERT_EQ(f.launcher->watchdog().restartChild(i % 2), 0);
  }
  EXPECT_EQ(f.launcher->watchdog().restartCount(), kWatchRestarts);
  EXPECT_EQ(f.launcher->watchdog().restartChild(0), -1);
  EXPECT_NE(f.launcher->watchdog().errorText().find("[TQV-I]"), std::string::npos);

  LauncherFixture g;
  g.launcher->watchdog().start();
  g.launcher->watchdog().stop();  // before the watch begins
  g.windows.clear();
  g.runFor(kWatchBeginMs + 3 * kWatchStepMs);
  EXPECT_FALSE(g.saw("start"));
}

// The ping mode: each step pings one child, the two in turn, and restarts
// the one that has not answered 5 s later, whether its window is gone or it
// no longer answers; an answer that comes after the send still counts.
TEST(Launcher, PingModeRestartsAChildThatStopsAnswering) {
  SyClockSpeedScope fast(1000);
  LauncherFixture f;
  f.keepLog();
  f.launcher->watchdog().start(WATCH_PING);
  f.fire(kTimerWatchBegin);
  EXPECT_NE(f.logText().find("TQV child manager start. (mode:0)"), std::string::npos);
  EXPECT_FALSE(f.window.timerArmed(kTimerWatchStep));
  const std::string ping = " 74 " + std::to_string(IPC_PING);
  // Both answer: a ping to each in turn, no restart.
  for (const char* child : {"TQV-I", "TQV-S", "TQV-I"}) {
    f.events.clear();
    f.fire(kTimerPing);
    EXPECT_EQ(f.events, std::vector<std::string>{std::string("send ") + child + ping});
    f.fire(kTimerPongCheck);
  }
  EXPECT_EQ(f.launcher->watchdog().restartCount(), 0);
  // The web server's window stays but it no longer answers: it is stopped
  // and started again at the check, not at the ping.
  f.answering.erase("TQV-S");
  f.events.clear();
  f.fire(kTimerPing);
  EXPECT_FALSE(f.saw("start"));
  f.fire(kTimerPongCheck);
  EXPECT_EQ(f.events, (std::vector<std::string>{"send TQV-S" + ping, "stop TQV-S 0", "start TQV-S"}));
  EXPECT_EQ(f.launcher->watchdog().restartCount(), 1);
  EXPECT_NE(f.logText().find("*** (TQV-S) is alive!!!.(alive count:1)(C2913)"), std::string::npos);
  // The indexer host's window is gone: nothing is sent, and it is restarted.
  f.windows.erase("TQV-I");
  f.events.clear();
  f.fire(kTimerPing);
  EXPECT_TRUE(f.events.empty());
  f.fire(kTimerPongCheck);
  EXPECT_EQ(f.events, (std::vector<std::string>{"stop TQV-I 0", "start TQV-I"}));
  // An answer that arrives after the send, before the check, counts; one
  // with another value does not.
  f.answering.clear();
  f.fire(kTimerPing);  // TQV-S
  f.message(IPC_PONG, ipcEncodeInt(f.lastPing));
  f.events.clear();
  f.fire(kTimerPongCheck);
  EXPECT_FALSE(f.saw("start"));
  f.fire(kTimerPing);  // TQV-I
  f.message(IPC_PONG, ipcEncodeInt(f.lastPing + 1));
  f.fire(kTimerPongCheck);
  EXPECT_EQ(f.events, (std::vector<std::string>{"send TQV-I" + ping, "stop TQV-I 0", "start TQV-I"}));
  // The 21st restart is the last: no timer of the watch is left.
  while (f.launcher->watchdog().restartCount() < kWatchRestarts) f.launcher->watchdog().restartChild(0);
  f.answering.clear();
  f.fire(kTimerPing);
  f.fire(kTimerPongCheck);
  EXPECT_FALSE(f.launcher->watchdog().watching());
  for (int id : {kTimerPing, kTimerPongCheck, kTimerWatchStep}) EXPECT_FALSE(f.window.timerArmed(id)) << id;
  EXPECT_NE(f.logText().find("*** cannot manage for child death."), std::string::npos);
  // Stop before a check: nothing more is pinged.
  LauncherFixture g;
  g.launcher->watchdog().start(WATCH_PING);
  g.fire(kTimerWatchBegin);
  g.fire(kTimerPing);
  g.launcher->watchdog().stop();
  EXPECT_FALSE(g.window.timerArmed(kTimerPongCheck));
  EXPECT_FALSE(g.window.timerArmed(kTimerPing));
}

// The commands whose programs are not part of this product answer as a
// start that failed, with its log lines, and start nothing; an unreadable
// L3 at a settings change is logged.
TEST(Launcher, CommandsOfOutsideProgramsLogTheFailedStart) {
  LauncherFixture f;
  f.keepLog();
  f.launcher->dialogStart();
  f.events.clear();
  EXPECT_EQ(f.launcher->command(CMD_UPLOAD_HELPER), 0);
  EXPECT_EQ(f.message(IPC_RUN_MAO, ipcEncodeNotice()), 0);
  EXPECT_EQ(f.message(IPC_RUN_MAO_2, ipcEncodeNotice()), 0);
  EXPECT_FALSE(f.saw("start"));
  EXPECT_FALSE(f.saw("box"));
  std::string log = f.logText();
  const std::string bin = f.root + "/bin/";
  for (const std::string& line :
       {"[" + bin + "NBWC-FM " + kLaunchToken + "] cannot create process (C3392)", std::string("error: cannot run NBWC-FM.(C2334)"),
        "[" + bin + "mao.tqv :] cannot create process (C3392)", "[" + bin + "mao.tqv |] cannot create process (C3392)"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  EXPECT_EQ(log.find("***3 error"), std::string::npos);
  f.message(IPC_SETTINGS_CHANGED, ipcEncodeNotice());
  EXPECT_NE(f.logText().find("***3 error:cannot read Config\\Lock L3."), std::string::npos) << f.logText();
  // Headless there is no dialog 100 to show.
  EXPECT_EQ(f.launcher->command(CMD_OLD_ABOUT), -1);
}

TEST(Launcher, ChildFailuresNameThePortOfTheFailingChild) {
  SyClockSpeedScope fast(100);
  struct Case {
    int32_t value;
    int port;
  } cases[] = {
      {(int32_t)IPC_WEB_BIND_FAILED, 7179},
      {(int32_t)IPC_ENGINE_BIND_FAILED, 31400},
      {(int32_t)IPC_INDEXER_BIND_FAILED, 31400},
  };
  for (const Case& c : cases) {
    LauncherFixture f;
    writeDword(kIndexKey, "I30", 31400);
    f.message(IPC_CHILD_FAILED, ipcEncodeInt(c.value));
    f.runFor(2000);
    EXPECT_TRUE(f.saw("box " + std::to_string(c.port) + " 포트를 사용할 수 없습니다.")) << c.value;
    EXPECT_TRUE(f.saw("stop TQV-F TQV-MF TQV-S TQV-I"));
    EXPECT_TRUE(f.window.ended());
  }
  // A record of the wrong size is ignored.
  LauncherFixture f;
  f.message(IPC_CHILD_FAILED, ipcEncodeInt(0) + "x");
  EXPECT_FALSE(f.window.timerArmed(kTimerInternalError));
}

TEST(Launcher, MenuCommandsReachTheIndexer) {
  LauncherFixture f;
  writeDword(kIndexKey, "I20", 1);
  EXPECT_EQ(f.launcher->command(CMD_INDEX_IDLE), 0);  // already the mode: nothing
  EXPECT_TRUE(f.events.empty());
  EXPECT_EQ(f.launcher->command(CMD_INDEX_ALWAYS), 0);
  EXPECT_EQ(dwordOr(kIndexKey, "I20", -1), 0);
  EXPECT_EQ(f.events.back(), "send TQV-I 74 " + std::to_string(IPC_CONFIGURE));
  f.launcher->command(CMD_STOP_INDEXING);
  EXPECT_EQ(f.events.back(), "send TQV-I 74 " + std::to_string(IPC_STOP_INDEXING));
  EXPECT_EQ(dwordOr(kIndexKey, "I61", -1), 0);
  f.launcher->command(CMD_FORCE_INDEXING);
  EXPECT_EQ(dwordOr(kIndexKey, "I61", -1), 1);
  f.launcher->dialogStart();
  f.events.clear();
  f.launcher->command(CMD_OPTION_PAGE);
  EXPECT_EQ(f.events.back(), "open http://127.0.0.1:7179/option.html");
  EXPECT_EQ(f.launcher->command(12345), -1);
}

// The index reset's answer says whether the indexer was reached, which the
// options page shows.
TEST(Launcher, TheIndexResetAnswersWhetherTheIndexerGotIt) {
  LauncherFixture f;
  EXPECT_EQ(f.message(IPC_RESET_INDEX, ipcEncodeNotice()), 0);
  EXPECT_EQ(f.events.back(), "send TQV-I 74 " + std::to_string(IPC_RECREATE_VOLUME));
  f.windows.erase("TQV-I");
  EXPECT_NE(f.message(IPC_RESET_INDEX, ipcEncodeNotice()), 0);
}

// The shutdown asks each child to end and gives it the whole bound before
// any signal, then clears what the user's session left.
TEST(Launcher, ShutdownAsksFirstWaitsTheBoundThenClearsUp) {
  LauncherFixture f;
  fs::create_directories(f.root + "/mopen");
  std::ofstream(f.root + "/mopen/mail.eml") << "x";
  IpcMessage quit;
  quit.message = WM_APP_QUIT;
  f.launcher->onMessage(quit);
  size_t exitS = f.indexOf("send TQV-S 74 " + std::to_string(IPC_EXIT));
  size_t exitI = f.indexOf("send TQV-I 74 " + std::to_string(IPC_EXIT));
  size_t stop = f.indexOf("stop TQV-F TQV-MF TQV-S TQV-I " + std::to_string(kShutdownBoundMs));
  EXPECT_LT(exitS, exitI);
  EXPECT_LT(exitI, stop);
  EXPECT_LT(stop, f.events.size());
  std::string runlevel;
  readText(kTqvKey, "runlevel", 16, &runlevel);
  EXPECT_EQ(runlevel, "0");
  EXPECT_FALSE(fs::exists(f.root + "/mopen"));
  EXPECT_TRUE(f.window.ended());
  EXPECT_FALSE(f.saw("box"));
}

TEST(LauncherCleanup, OnlyRegularFilesOfOurOwnOpenFolderAreRemoved) {
  RuntimeScope rt;
  std::string keep = rt.base + "/keep";
  fs::create_directories(keep);
  std::ofstream(keep + "/precious") << "x";
  // A link in place of the folder: refused, the target is untouched.
  ASSERT_EQ(symlink(keep.c_str(), (rt.base + "/mopen").c_str()), 0);
  EXPECT_EQ(clearTempOpenFolder(rt.base), -1);
  EXPECT_TRUE(fs::exists(keep + "/precious"));
  unlink((rt.base + "/mopen").c_str());
  // Inside: a link to the file elsewhere and a folder stay; files go.
  fs::create_directories(rt.base + "/mopen/sub");
  std::ofstream(rt.base + "/mopen/a.eml") << "x";
  std::ofstream(rt.base + "/mopen/sub/b.eml") << "x";
  ASSERT_EQ(symlink((keep + "/precious").c_str(), (rt.base + "/mopen/link").c_str()), 0);
  EXPECT_EQ(clearTempOpenFolder(rt.base), 1);
  EXPECT_TRUE(fs::exists(keep + "/precious"));
  EXPECT_TRUE(fs::exists(rt.base + "/mopen/sub/b.eml"));
  EXPECT_EQ(clearTempOpenFolder(rt.base + "/none"), 0);
  if (getuid() == 0) {
    fs::remove_all(rt.base + "/mopen");
    fs::create_directories(rt.base + "/mopen");
    std::ofstream(rt.base + "/mopen/theirs") << "x";
    ASSERT_EQ(chown((rt.base + "/mopen").c_str(), 65534, 65534), 0);
    EXPECT_EQ(clearTempOpenFolder(rt.base), -1);
    EXPECT_TRUE(fs::exists(rt.base + "/mopen/theirs"));
  }
}

TEST(LauncherCleanup, OnlySoundStylesheetNamesAreDeletedInsideTheirFolder) {
  LauncherFixture f;
  std::string xsl = f.root + "/bin/sample/xsl";
  fs::create_directories(xsl);
  for (const char* n : {"list.xsl", "other.xsl", "noslash.xsl"}) std::ofstream(xsl + "/" + n) << "x";
  std::ofstream(f.root + "/bin/sample/outside.xsl") << "x";
  const char* key = "SOFTWARE\\TQV\\Config\\OpenAPI";
  for (const char* name : {"http://a/list.xsl", "http://a/..", "b/.hidden.xsl", "noslash.xsl",
                           "c/x\\..\\outside.xsl", "d/"})
    writeText(key, name, "1");
  EXPECT_EQ(clearOpenApi(), 1);
  EXPECT_FALSE(fs::exists(xsl + "/list.xsl"));
  EXPECT_TRUE(fs::exists(xsl + "/noslash.xsl"));
  EXPECT_TRUE(fs::exists(xsl + "/other.xsl"));
  EXPECT_TRUE(fs::exists(f.root + "/bin/sample/outside.xsl"));
  std::vector<RegValue> left;
  reg_list_values(nullptr, REG_HKLM, key, &left);
  EXPECT_TRUE(left.empty());
  for (const char* bad : {"", ".xsl", "..", "a b.xsl", "x.xslt", "../x.xsl"})
    EXPECT_FALSE(stylesheetNameOk(bad)) << bad;
  EXPECT_TRUE(stylesheetNameOk("search-list_2.xsl"));
}

}  // namespace
