/*
 * Drives an IndexerHost through start-up, launcher messages, timers and shutdown, and judges it by
 * the calls its engine logged and the records it sent the launcher. Registry values are set before
 * startUp(), which reads them; messages are then passed straight to onMessage(). Work the host
 * postpones happens inside runFor(), whose result tells whether the host ended its own loop (true)
 * or the time ran out (false). Several tests clear the engine's log after start-up, so that the
 * expected list holds just the calls of the step under test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/tqvi-host.h"
#include "platform/ipc/ipc-records.h"
#include "sys/sy-clock.h"
#include "tests/hosts/tqvi_fixture.h"

namespace {

using Calls = std::vector<std::string>;

TEST(IndexerHost, StartsTheEngineTheScanAndTheWebServerInOrder) {
  HostFixture f;
  ASSERT_EQ(f.host->startUp(), 0) << f.host->errorText();
  // Real-time indexing comes on before the full scan is started, and the log must match as a
  // whole, so an extra engine call fails here too.
  EXPECT_EQ(f.engine.calls, (Calls{"initialize", "createHandle", "resumeRealTime", "startFullScan"}));
  EXPECT_EQ(f.webStarts, 1);
  EXPECT_EQ(f.webToken, kLaunchToken);
  EXPECT_TRUE(f.host->indexingEnabled());
  EXPECT_FALSE(f.host->firstStart());

  // This fixture points the registry at its own root while f still exists, so f must not be used
  // for registry work from here on.
  HostFixture idle;
  idle.setDword("SOFTWARE\\TQV\\Config\\Index", "I20", 1);
  ASSERT_EQ(idle.host->startUp(), 0);
  // In idle-only mode the start-up leaves the scan paused and arms the idle check, which starts it
  // once the machine has been idle long enough.
  EXPECT_EQ(idle.engine.calls.back(), "pauseFullScan");
  EXPECT_TRUE(idle.window.timerArmed(kTimerIdleCheck));

  // Idle-only is a switch: on only when it reads exactly 1.
  HostFixture two;
  two.setDword("SOFTWARE\\TQV\\Config\\Index", "I20", 2);
  ASSERT_EQ(two.host->startUp(), 0);
  EXPECT_EQ(two.engine.count("startFullScan"), 1u);
  EXPECT_FALSE(two.window.timerArmed(kTimerIdleCheck));
}

// Without an input hook the host still indexes in real time, decides the
// first full scan and starts the web server.
TEST(IndexerHost, NoInputHookStillRunsTheRestOfTheStartUp) {
  HostFixture f;
  f.idle.initiateResult = 0;
  ASSERT_EQ(f.host->startUp(), 0);
  // The failure is left in the error text although startUp() answers 0.
  EXPECT_NE(strstr(f.host->errorText(), "(C2393)"), nullptr);
  EXPECT_EQ(f.engine.count("resumeRealTime"), 1u);
  EXPECT_EQ(f.engine.count("startFullScan"), 1u);
  EXPECT_EQ(f.webStarts, 1);
}

// The value sent to the launcher depends on the engine's error text: one that mentions bind, in
// capitals or not, gives IPC_INDEXER_BIND_FAILED, another text gives 0.
TEST(IndexerHost, AFailedStartUpTellsTheLauncherAndShutsTheEngineDown) {
  struct Case {
    const char* step;
    const char* text;
    int32_t value;
  } cases[] = {
      {"createHandle", "socket BIND error", (int32_t)IPC_INDEXER_BIND_FAILED},
      {"resumeRealTime", "cannot watch folders", 0},
      {"startFullScan", "Bind: address in use", (int32_t)IPC_INDEXER_BIND_FAILED},
  };
  for (const Case& c : cases) {
    HostFixture f;
    f.engine.fail[c.step] = c.text;
    EXPECT_EQ(f.host->startUp(), -1) << c.step;
    ASSERT_EQ(f.toLauncher.size(), 1u) << c.step;
    EXPECT_EQ(f.toLauncher[0].first, (uint32_t)IPC_CHILD_FAILED);
    EXPECT_EQ(f.toLauncher[0].second.value, c.value) << c.step;
    // Even when createHandle itself failed, finalize is the last call, since initialize had
    // already succeeded.
    EXPECT_EQ(f.engine.calls.back(), "finalize") << c.step;
    EXPECT_TRUE(f.window.ended());
    // The web server comes after the engine steps, so a failure in one of them must leave it
    // unstarted.
    EXPECT_EQ(f.webStarts, 0);
  }
}

TEST(IndexerHost, TheWebServerIsStartedAtMostFourTimes) {
  // runFor() counts clock milliseconds, so the faster clock keeps the real wait short.
  SyClockSpeedScope fast(100);
  HostFixture f;
  // More failures than the host has starts, so startUp() uses up its tries by itself and gives up
  // with -1.
  f.webFailures = 100;
  EXPECT_EQ(f.host->startUp(), -1);
  EXPECT_EQ(f.webStarts, kWebServerStarts);
  EXPECT_EQ(f.toLauncher.back().second.value, 0);

  // Started once, then three failure notices use up the other starts: the
  // fourth notice finds none left and the host reports and ends.
  HostFixture g;
  ASSERT_EQ(g.host->startUp(), 0);
  for (int i = 0; i < 3; i++) {
    g.webFailures = 0;
    g.intMessage(IPC_SERVER_START_FAILED, 0);
    // False means that the 2000 ms ran out with the host still alive; the restart asked for by the
    // notice falls within them. One start plus three restarts makes the 4 checked below.
    ASSERT_FALSE(g.runFor(2000));
  }
  EXPECT_EQ(g.webStarts, 4);
  g.intMessage(IPC_SERVER_START_FAILED, 0);
  EXPECT_TRUE(g.runFor(2000));
  EXPECT_EQ(g.webStarts, 4);
  EXPECT_EQ(g.toLauncher.back().first, (uint32_t)IPC_CHILD_FAILED);
  EXPECT_EQ(g.toLauncher.back().second.value, 0);
  EXPECT_EQ(g.engine.calls.back(), "finalize");
}

TEST(IndexerHost, ABindFailureOfTheWebServerIsForwardedAndEndsTheHost) {
  SyClockSpeedScope fast(100);
  for (uint32_t code : {IPC_ENGINE_BIND_FAILED, IPC_WEB_BIND_FAILED}) {
    HostFixture f;
    ASSERT_EQ(f.host->startUp(), 0);
    // The message is answered with 0 first; the report and the end of the host are awaited in
    // runFor().
    EXPECT_EQ(f.intMessage(code, 0), 0);
    EXPECT_TRUE(f.runFor(2000));
    // The launcher gets the very code that came in, so it can tell an engine bind failure from one
    // of the web server.
    EXPECT_EQ(f.toLauncher.back().second.value, (int32_t)code);
    EXPECT_EQ(f.engine.calls.back(), "finalize");
  }
}

// IPC_EXIT and a close both answer at once and end the host 200 ms later,
// after the engine's shutdown steps in their order.
TEST(IndexerHost, ExitAndCloseShutTheEngineDownBeforeTheHostEnds) {
  SyClockSpeedScope fast(100);
  for (bool close : {false, true}) {
    HostFixture f;
    ASSERT_EQ(f.host->startUp(), 0);
    // Drops the start-up calls, so the list compared below is the shutdown alone.
    f.engine.calls.clear();
    IpcMessage m;
    if (close) {
      m.message = WM_CLOSE_MSG;
      EXPECT_EQ(f.host->onMessage(m), 0);
    } else {
      EXPECT_EQ(f.text(IPC_EXIT), 0);
    }
    // Nothing may reach the engine before the message is answered; the shutdown waits for its
    // timer.
    EXPECT_TRUE(f.engine.calls.empty());
    EXPECT_TRUE(f.runFor(1000));
    EXPECT_EQ(f.engine.calls, (Calls{"pauseRealTime", "destroyHandle", "finalize"})) << close;
    EXPECT_FALSE(f.host->engineLive());
  }
}

// One host goes through the commands in turn, and each step builds on the mode the step before
// left behind, so their order matters.
TEST(IndexerHost, TextCommandsKeepTheModeTheUserChose) {
  HostFixture f;
  ASSERT_EQ(f.host->startUp(), 0);
  EXPECT_EQ(f.text(IPC_STOP_INDEXING), 0);
  EXPECT_EQ(f.host->stoppedByUser(), 1);
  EXPECT_FALSE(f.host->indexingEnabled());
  // Reconfiguring keeps a stopped scan paused.
  f.engine.calls.clear();
  EXPECT_EQ(f.text(IPC_CONFIGURE), 0);
  EXPECT_EQ(f.engine.calls, (Calls{"configureEnvironment", "pauseFullScan"}));
  EXPECT_FALSE(f.host->indexingEnabled());
  f.intMessage(IPC_QUERY_INDEXING, 0);  // a query with the wrong layout
  EXPECT_TRUE(f.toLauncher.empty());
  f.text(IPC_QUERY_INDEXING);
  ASSERT_EQ(f.toLauncher.size(), 1u);
  EXPECT_EQ(f.toLauncher[0].first, (uint32_t)IPC_INDEXING_STATE);
  // The answer carries 0 because the user's stop is still in force after the reconfiguration.
  EXPECT_EQ(f.toLauncher[0].second.value, 0);

  // Forcing lifts the user's stop and resumes the paused scan; it does not start a new one.
  EXPECT_EQ(f.text(IPC_FORCE_INDEXING), 0);
  EXPECT_EQ(f.host->stoppedByUser(), 0);
  EXPECT_EQ(f.engine.calls.back(), "resumeFullScan");
  EXPECT_TRUE(f.host->indexingEnabled());

  // Refresh in idle mode: the next idle moment starts a new scan.
  f.setDword("SOFTWARE\\TQV\\Config\\Index", "I20", 1);
  EXPECT_EQ(f.text(IPC_REFRESH_INDEXING), 0);
  // firstStart() true again is what makes the idle check call startFullScan instead of
  // resumeFullScan.
  EXPECT_TRUE(f.host->firstStart());
  EXPECT_TRUE(f.window.timerArmed(kTimerIdleCheck));

  f.engine.fail["configureEnvironment"] = "bad settings";
  // The failure shows twice: as the answer 1 to the sender and as a message to the launcher.
  EXPECT_EQ(f.text(IPC_CONFIGURE), 1);
  EXPECT_EQ(f.toLauncher.back().first, (uint32_t)IPC_CONFIGURE_FAILED);

  // A code the host does not know is answered with -1 and leaves the text checked next.
  EXPECT_EQ(f.text(4242), -1);
  EXPECT_STREQ(f.host->errorText(), "invalid MSG.(C3391)\n");

  f.text(IPC_ECHO, "one", "two");
  EXPECT_EQ(f.toLauncher.back().first, (uint32_t)IPC_ECHO_REPLY);
  EXPECT_EQ(f.toLauncher.back().second.arg1, "one");
  EXPECT_EQ(f.toLauncher.back().second.arg2, "two");
  f.launcherResult = 1;  // no launcher window
  f.text(IPC_ECHO, "one", "two");
  EXPECT_NE(strstr(f.host->errorText(), "(C3304)"), nullptr);
}

TEST(IndexerHost, TwoVolumeRequestsWithinTheDelayMakeOneVolume) {
  SyClockSpeedScope fast(100);
  HostFixture f;
  ASSERT_EQ(f.host->startUp(), 0);
  EXPECT_EQ(f.text(IPC_RECREATE_VOLUME), 0);
  // Ends while the first request is still waiting: 300 ms in, the second one arrives, and the two
  // together must give one createVolume.
  f.runFor(300);
  EXPECT_EQ(f.text(IPC_RECREATE_VOLUME), 0);
  f.runFor(1000);
  EXPECT_EQ(f.engine.count("createVolume"), 1u);
  EXPECT_TRUE(f.host->indexingEnabled());
  EXPECT_FALSE(f.host->firstStart());  // the new volume's scan started afresh
  // One start came from startUp(), the other from the new volume.
  EXPECT_EQ(f.engine.count("startFullScan"), 2u);
}

// With I21 at 30 the scan runs for idle times from 31 up to 30 + kIdleImplausible seconds. At 30
// the user still counts as active, and a larger reading than the upper limit is not believed, so
// both pause the scan.
TEST(IndexerHost, TheIdleCheckCountsTheIdlePeriodItselfAsActive) {
  struct Case {
    int32_t idle;
    const char* call;
  } cases[] = {
      {30, "pauseFullScan"},
      {31, "startFullScan"},
      {30 + kIdleImplausible, "startFullScan"},
      {30 + kIdleImplausible + 1, "pauseFullScan"},
  };
  for (const Case& c : cases) {
    HostFixture f;
    f.setDword("SOFTWARE\\TQV\\Config\\Index", "I20", 1);
    ASSERT_EQ(f.host->startUp(), 0);
    f.engine.calls.clear();
    f.idle.seconds = c.idle;
    f.host->onTimer(kTimerIdleCheck);
    EXPECT_EQ(f.engine.calls, (Calls{c.call})) << c.idle;
    // The check arms itself again whether it paused or started the scan.
    EXPECT_TRUE(f.window.timerArmed(kTimerIdleCheck));
  }
  // After the first start, idleness resumes the scan; an engine failure
  // ends the check.
  HostFixture f;
  f.setDword("SOFTWARE\\TQV\\Config\\Index", "I20", 1);
  ASSERT_EQ(f.host->startUp(), 0);
  // 100 is past the 30-second period, so the first check starts the scan and the second finds it
  // started and resumes it.
  f.idle.seconds = 100;
  f.host->onTimer(kTimerIdleCheck);
  f.host->onTimer(kTimerIdleCheck);
  EXPECT_EQ(f.engine.calls.back(), "resumeFullScan");
  f.engine.fail["resumeFullScan"] = "engine busy";
  f.host->onTimer(kTimerIdleCheck);
  EXPECT_FALSE(f.window.timerArmed(kTimerIdleCheck));
}

// The scan counts as running when both status values read YES; then the due time asks for the two
// values and does nothing more.
TEST(IndexerHost, AScheduledTimeLeavesARunningScanAlone) {
  SyClockSpeedScope fast(100);
  HostFixture f;
  ASSERT_EQ(f.host->startUp(), 0);
  f.engine.calls.clear();
  f.engine.fullScanState = "YES";
  f.engine.fullScanIndexing = "YES";
  f.host->onScheduleDue();
  EXPECT_EQ(f.engine.calls, (Calls{"getStatus", "getStatus"}));
  f.engine.calls.clear();
  f.engine.fullScanIndexing = "NO";
  f.setDword("SOFTWARE\\TQV\\Config\\Index", "I20", 1);
  f.host->onScheduleDue();
  // With one value at NO, the old scan is paused and a new one started. The last pause comes from
  // idle-only mode, which holds the new scan back until the idle check lets it go.
  EXPECT_EQ(f.engine.calls,
            (Calls{"getStatus", "getStatus", "pauseFullScan", "startFullScan", "pauseFullScan"}));
  EXPECT_TRUE(f.window.timerArmed(kTimerIdleCheck));
}

}  // namespace
