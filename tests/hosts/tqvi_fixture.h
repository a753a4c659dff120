// Stand-ins for the indexer host's engine, idle source, launcher and web
// server, over a private registry root.
#ifndef TESTS_HOSTS_TQVI_FIXTURE_H
#define TESTS_HOSTS_TQVI_FIXTURE_H

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "hosts/tqvi-host.h"
#include "platform/ipc/ipc-records.h"
#include "platform/registry/reg-hive.h"
#include "platform/registry/reg-store.h"
#include "tests/tqv-test-scratch.h"
#include "websupport/ws-reg.h"

// Records every call; a call named in fail answers 1 with its text.
struct StubEngine : HostEngine {
  // Holds the names in call order, failed calls included, so a test can compare whole sequences.
  // Tests clear it after startUp() when they want just what follows.
  std::vector<std::string> calls;
  std::map<std::string, std::string> fail;
  // What getStatus hands back: fullScanState for the name IS_FULL_SCAN_STATE, fullScanIndexing for
  // other names.
  std::string fullScanState = "NO", fullScanIndexing = "NO";
  // Logs the name before it looks for a failure, so a step set to fail still shows in calls. The
  // caller's err buffer must hold 1024 bytes, and it stays untouched on success.
  int call(char* err, const char* name) {
    calls.push_back(name);
    auto it = fail.find(name);
    if (it == fail.end()) return 0;
    snprintf(err, 1024, "%s", it->second.c_str());
    return 1;
  }
  int initialize(char* e, const char*) override { return call(e, "initialize"); }
  int finalize(char* e) override { return call(e, "finalize"); }
  int createHandle(char* e) override { return call(e, "createHandle"); }
  int destroyHandle(char* e) override { return call(e, "destroyHandle"); }
  int startFullScan(char* e) override { return call(e, "startFullScan"); }
  int resumeFullScan(char* e) override { return call(e, "resumeFullScan"); }
  int pauseFullScan(char* e) override { return call(e, "pauseFullScan"); }
  int pauseRealTime(char* e) override { return call(e, "pauseRealTime"); }
  int resumeRealTime(char* e) override { return call(e, "resumeRealTime"); }
  // Fills value even when the call is set to fail. The copy has no length limit, so value must
  // have room for the chosen string and its terminator.
  int getStatus(char* e, const char* name, char* value) override {
    int r = call(e, "getStatus");
    strcpy(value, strcmp(name, "IS_FULL_SCAN_STATE") == 0 ? fullScanState.c_str()
                                                          : fullScanIndexing.c_str());
    return r;
  }
  int configureEnvironment(char* e) override { return call(e, "configureEnvironment"); }
  int createVolume(char* e) override { return call(e, "createVolume"); }
  size_t count(const std::string& name) const {
    size_t n = 0;
    for (const auto& c : calls) n += c == name;
    return n;
  }
};

// An idle source a test sets by hand: initiateResult 0 plays a machine without an input hook, and
// seconds is the idle time the host reads at its next check.
struct FakeIdle : IdleSource {
  int initiateResult = 1;
  int32_t seconds = 0;
  int initiate() override { return initiateResult; }
  int32_t idleSeconds() override { return seconds; }
  void endUp() override {}
};

// A private registry root under /tmp for one test, removed afterwards.
struct TempRegistry {
  // Must stay above root, whose initializer asks it for the path.
  TqvScratchDir scratch{"tqv-host", TqvScratchPlace::kSystemTmp};
  std::string root = scratch.path();
  TempRegistry() { reg_set_root(root.c_str()); }
  // Runs before the members are destroyed, so the registry has left the folder by the time scratch
  // goes.
  ~TempRegistry() { reg_set_root(nullptr); }
  // A copy's destructor would reset the registry root while the first object still needs it.
  TempRegistry(const TempRegistry&) = delete;
  TempRegistry& operator=(const TempRegistry&) = delete;
};

struct HostFixture {
  TempRegistry registry;
  std::string& root = registry.root;
  StubEngine engine;
  FakeIdle idle;
  IpcWindow window;  // timers only; no socket is opened
  std::vector<std::pair<uint32_t, IpcRecord>> toLauncher;
  int launcherResult = 0;
  int webStarts = 0;
  int webFailures = 0;  // starts that fail
  std::string webToken;
  time_t now = 0;  // 0: the real clock
  std::unique_ptr<IndexerHost> host;

  HostFixture() {
    // Defaults a test may overwrite before startUp(): idle-only mode off and an idle period of 30
    // seconds.
    setDword("SOFTWARE\\TQV\\Config\\Index", "I20", 0);
    setDword("SOFTWARE\\TQV\\Config\\Index", "I21", 30);
    setText("SOFTWARE\\TQV", "app_path", root + "/bin");
    HostSeams s;
    s.engine = &engine;
    s.idle = &idle;
    // Decodes the record as the launcher would, so tests compare fields instead of bytes. It is
    // kept before launcherResult is returned, so a send set to fail is listed too.
    s.toLauncher = [this](uint32_t code, const std::string& rec) {
      IpcRecord r;
      ipcDecode(IpcReceiver::Launcher, code, rec.data(), rec.size(), &r);
      toLauncher.push_back({code, r});
      return launcherResult;
    };
    s.startWebServer = [this](const std::string&, const std::string& token) {
      webStarts++;
      webToken = token;
      // With webFailures at 2, the first two starts give -1 and the third gives 0. The counter
      // keeps falling below zero, so assign it anew instead of adding to it.
      return webFailures-- > 0 ? -1 : 0;
    };
    s.now = [this] { return now ? now : time(nullptr); };
    host = std::make_unique<IndexerHost>(&window, s, kLaunchToken);
    window.setTimerHandler([this](int id) { host->onTimer(id); });
  }
  ~HostFixture() { host.reset(); }
  void setDword(const char* key, const char* name, int32_t v) {
    ASSERT_EQ(SetRegValue(key, name, REG_DWORD, &v, sizeof v, 0), 0);
  }
  void setText(const char* key, const char* name, const std::string& v) {
    ASSERT_EQ(SetRegValue(key, name, REG_SZ, v.c_str(), (uint32_t)v.size() + 1, 0), 0);
  }
  // Calls onMessage directly, so the result is the host's immediate answer; work the host puts on
  // a timer waits for runFor().
  int32_t text(uint32_t code, const char* a1 = "", const char* a2 = "") {
    IpcMessage m;
    m.message = 0x4A;
    m.code = code;
    m.data = ipcEncodeText(a1, a2);
    return host->onMessage(m);
  }
  int32_t intMessage(uint32_t code, int32_t v) {
    IpcMessage m;
    m.message = 0x4A;
    m.code = code;
    m.data = ipcEncodeInt(v);
    return host->onMessage(m);
  }
  // Runs the window's timers for ms clock milliseconds, or until the host
  // ends its loop.
  bool runFor(int64_t ms) {
    bool timedOut = false;
    // Timer -1 is the deadline, an id apart from the host's own, which are passed on to it.
    window.setTimer(-1, ms);
    window.setTimerHandler([this, &timedOut](int id) {
      if (id != -1) return host->onTimer(id);
      timedOut = true;
      window.endLoop(0);
    });
    window.run();
    // Needed when the host ended the loop first, since the deadline would otherwise still be armed
    // in the next run. The handler is replaced too, because it refers to the local timedOut.
    window.killTimer(-1);
    window.setTimerHandler([this](int id) { host->onTimer(id); });
    return !timedOut;
  }
};

#endif
