// Starting and stopping the engine over a fake pipeline: the order of the
// steps, a failure at each step undone completely, volume-changing scripts
// and the serialisation of script and volume runs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "indexer/hz-lifecycle.h"
#include "indexer/mail/ml-dbx-root.h"
#include "indexer/ts-schema.h"
#include "platform/config/registry-config.h"
#include "platform/registry/reg-store.h"
#include "tests/indexer/hz-fixture.h"

namespace {

using Steps = std::vector<std::string>;

// The second take() lists the stop steps alone, so take() must also empty the record. The daemon
// starts last and is killed first, which keeps requests away from an engine that is only partly
// up. Stopping also ends the detector, which has no step of its own in the start order.
TEST_F(FakeEngine, StartsAndStopsInOppositeOrders) {
  ASSERT_EQ(HWZI_Initialize(err_, "token"), 0) << err_;
  // The volumes' states are read (a script) before any thread or server
  // could use a volume that is not whole.
  EXPECT_EQ(fake_.take(),
            (Steps{"tsInitialize", "initTxf", "readEnvFromIni", "runScript", "initializeIndexing", "startDaemon"}));
  ASSERT_EQ(HWZI_Finalize(err_), 0) << err_;
  EXPECT_EQ(fake_.take(), (Steps{"killDaemon", "finalizeIndexing", "finalizeDetector", "finalizeTxf", "tsFinalize"}));
  // The list of steps shows only that the stops were called; the counter back at zero shows that
  // they balance the starts.
  EXPECT_EQ(fake_.started, 0);
  std::string text = log();
  // Log texts are matched byte for byte, spelling and tabs included, so new wording in the engine
  // has to be carried over here.
  EXPECT_NE(text.find("******   HWZI version 2.0.0 20070627:142400   ******"), std::string::npos);
  EXPECT_NE(text.find("* hwzi_initialize() end"), std::string::npos);
  // No mail stores on this system: start-up goes on and says so.
  EXPECT_NE(text.find("\tError: cannot read oe dbx directory\n\t"), std::string::npos);
  EXPECT_NE(text.find("\tError: cannot initialize oo\n\t"), std::string::npos);
  EXPECT_NE(text.find("finailzed TS"), std::string::npos);
  EXPECT_NE(text.find("* hwzi_finalize() end"), std::string::npos);
}

// Each case stores one folder value, starts the engine and compares the flag handed to the
// pipeline, the global flag and the log line. Start-up succeeds in every case: a bad mail folder
// costs a log line, not the start.
TEST_F(FakeEngine, TheStoreFolderOfTheSettingsMakesOutlookExpressAvailable) {
  reg_set_root(root_.c_str());
  reg_set_durable(0);
  mkdir((root_ + "/oe").c_str(), 0700);
  // A regular file where a folder is expected gives error 20 (not a directory), unlike the missing
  // path, which gives 2.
  std::ofstream(root_ + "/plain") << "x";
  struct {
    const char* value;  // null: no value
    int found;
    std::string line;  // the start-up line, empty: none
  } cases[] = {
      {nullptr, 0, "\tError: cannot read oe dbx directory\n\tcannot read registry for 'Store Root'\n\terror code is 2"},
      {"", 0, "\tError: cannot read oe dbx directory\n\tcannot read registry for 'Store Root'\n\terror code is 2"},
      {"plain", 0, "\tError: cannot read oe dbx directory\n\tcannot get long path\n error code is 20"},
      {"missing", 0, "\tError: cannot read oe dbx directory\n\tcannot get long path\n error code is 2"},
      {"oe/", 1, ""},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.value ? k.value : "(none)");
    char msg[REG_MSG_SIZE] = "";
    // Deleted first, so that the null case has no value at all instead of the one left by the case
    // before.
    reg_delete_value(msg, REG_HKLM, kIndexKey, OE_STORE_ROOT_VALUE);
    if (k.value) {
      // An empty value stays empty; prefixed with the root it would name an existing folder and be
      // found.
      std::string v = *k.value ? root_ + "/" + k.value : "";
      ASSERT_EQ(reg_set_value(msg, REG_HKLM, kIndexKey, OE_STORE_ROOT_VALUE, REG_SZ, v.c_str(), v.size() + 1), 0) << msg;
    }
    // Each start gets a fresh log. Otherwise the error lines of the earlier cases would still be
    // there when "oe/" expects none.
    unlink((root_ + "/temp/hwz.log").c_str());
    ASSERT_EQ(HWZI_Initialize(err_, ""), 0) << err_;
    EXPECT_EQ(fake_.oeFound, k.found);
    EXPECT_EQ(hzOutlookExpressAvailable.load(), k.found == 1);
    std::string text = log();
    if (k.line.empty())
      EXPECT_EQ(text.find("cannot read oe dbx directory"), std::string::npos) << text;
    else
      EXPECT_NE(text.find(k.line), std::string::npos) << text;
    ASSERT_EQ(HWZI_Finalize(err_), 0) << err_;
  }
  reg_set_root(nullptr);
}

// One step at a time is made to fail, then the same process starts again without the failure. The
// retry proves the undoing: a leftover from the failed start would show in its result or in the
// counter.
TEST_F(FakeEngine, AFailedStartUndoesEveryStepAndARetryStartsFromNothing) {
  struct Case {
    const char* step;
    const char* text;  // what the caller reads
  };
  const Case cases[] = {
      {"tsInitialize", "cannot initialize vrx\n\ttsInitialize failed"},
      {"initTxf", "initTxf failed"},
      {"readEnvFromIni", "readEnvFromIni failed"},
      {"initializeIndexing", "initializeIndexing failed"},
      {"startDaemon", "startDaemon failed"},  // the port is taken
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    fake_.failing = {c.step};
    EXPECT_EQ(HWZI_Initialize(err_, ""), 1);
    EXPECT_STREQ(err_, c.text);
    EXPECT_EQ(fake_.started, 0) << "a started step was left running";
    // Were the flag left set, the retry below would be refused with "already initialized".
    EXPECT_FALSE(hzInitialized.load());
    EXPECT_NE(log().find(std::string("\tError: cannot initialize\n\t\t") + c.text), std::string::npos);
    fake_.failing.clear();
    ASSERT_EQ(HWZI_Initialize(err_, ""), 0) << err_;
    // A step surviving the failed attempt would push this above 4.
    EXPECT_EQ(fake_.started, 4);  // engine, filter client, indexing, server: once each
    ASSERT_EQ(HWZI_Finalize(err_), 0) << err_;
    EXPECT_EQ(fake_.started, 0);
  }
}

TEST_F(FakeEngine, FinalizeBeforeInitializeAndTwoStarts) {
  EXPECT_EQ(HWZI_Finalize(err_), 1);
  EXPECT_STREQ(err_, "not initialized");
  // The closing log line contains the same text, so a count of 1 also means that the refused call
  // wrote no "end" line.
  EXPECT_EQ(count(log(), "* hwzi_finalize()"), 1);
  EXPECT_TRUE(fake_.take().empty());
  // start() has to leave the step record empty, since the check after the second Initialize counts
  // any step as a repeated start.
  start();
  EXPECT_EQ(HWZI_Initialize(err_, ""), 1);
  EXPECT_STREQ(err_, "already initialized");
  EXPECT_TRUE(fake_.take().empty()) << "a second start must not start the services again";
}

TEST_F(FakeEngine, PingAndRealTimeControlsAnswerInEveryState) {
  // Round 0 asks before the engine is started, round 1 after it; the null handle is accepted in
  // both.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(HWZI_Ping(err_), 0);
    EXPECT_EQ(HWZI_PauseRealTimeIndexing(err_, nullptr), 0);
    EXPECT_EQ(HWZI_ResumeRealTimeIndexing(err_, nullptr), 0);
    if (round == 0) start();
  }
}

TEST(VolumeChangingScripts, TheThreeWordsInAnyCase) {
  struct Case {
    const char* script;
    bool changing;
  };
  // Creating a table counts as a change although no volume is named, while a word split by a space
  // does not count.
  const Case cases[] = {{"create table X", true}, {"CREATE VOLUME file;", true}, {"Copy a", true},
                        {"sWaP volume", true},     {"select * from DOC", false}, {"", false},
                        {"cre ate", false}};
  for (const Case& c : cases) EXPECT_EQ(isVolumeChangingScript(c.script), c.changing) << c.script;
}

// Checks both the steps around a script and the text that reaches the engine. A built-in script is
// looked up by its exact name and only for kind 's': the lower-case name is passed on as it
// stands, yet still stops indexing because it contains "create".
TEST_F(FakeEngine, ScriptsStopIndexingOnlyAroundVolumeChanges) {
  struct Case {
    const char* script;
    char kind;
    const char* ran;  // "" when the built-in script of the name runs
    Steps steps;
  };
  const Steps around = {"finalizeIndexing", "runScript", "initializeIndexing"};
  const Case cases[] = {
      {"SWAP VOLUME file", 'c', "SWAP VOLUME file", around},
      {"select * from DOC;", 'c', "select * from DOC;", {"runScript"}},
      {"CREATE_VOLUME_MAIL", 's', "", around},
      {"create_volume_mail", 's', "create_volume_mail", around},  // runs the name itself, which says "create"
      {"CREATE_VOLUME_MAIL", 'x', "CREATE_VOLUME_MAIL", around},  // no schema set for another kind
  };
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    fake_.kind = c.kind;
    // Start-up runs a script of its own, and each case expects exactly one.
    fake_.scripts.clear();
    ASSERT_EQ(HWZI_RunScript(err_, nullptr, c.script), 0) << err_;
    EXPECT_EQ(fake_.take(), c.steps);
    ASSERT_EQ(fake_.scripts.size(), 1u);
    std::string expected = *c.ran != '\0' ? c.ran : builtInScriptByName('s', "CREATE_VOLUME_MAIL");
    EXPECT_EQ(fake_.scripts[0], expected);
  }
  // A failed volume change leaves indexing stopped.
  fake_.failing = {"runScript"};
  // No initializeIndexing follows in the steps, which is how the test sees that indexing was not
  // restarted.
  EXPECT_EQ(HWZI_RunScript(err_, nullptr, "swap volume"), 1);
  EXPECT_EQ(fake_.take(), (Steps{"finalizeIndexing", "runScript"}));
  EXPECT_NE(log().find("\tError: cannot run script\n\t\trunScript failed"), std::string::npos);
}

TEST_F(FakeEngine, VolumesBeforeStartTurnLoggingOnAndStopNothing) {
  // Switched off so that the check below can tell that HWZI_CreateVolume itself turned it on.
  useLog = false;
  ASSERT_EQ(HWZI_CreateVolume(err_), 0) << err_;
  EXPECT_TRUE(useLog);
  EXPECT_EQ(fake_.take(), (Steps{"createVolume"}));
  EXPECT_NE(log().find("* hwzi_createVolume() end"), std::string::npos);
  start();
  fake_.failing = {"createVolume"};
  EXPECT_EQ(HWZI_CreateVolume(err_), 1);
  EXPECT_EQ(fake_.take(), (Steps{"finalizeIndexing", "createVolume"}));
  EXPECT_NE(log().find("\tError: cannot create volume\n\t\tcreateVolume failed"), std::string::npos);
}

// Connection threads call both at once; each stops and restarts the
// indexing threads, so no two may overlap.
TEST_F(FakeEngine, ScriptAndVolumeRunsNeverOverlap) {
  // fetch_add returns the value before the addition: the first thread in gets 0, and a second one
  // arriving before it leaves gets 1 and is counted as an overlap.
  std::atomic<int> inside{0}, overlaps{0};
  auto busy = [&](char*) {
    if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
    // Holding the step open for a while gives the other threads time to run into it if nothing
    // keeps them out.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    inside.fetch_sub(1);
    return 0;
  };
  table_.runScript = [&](char* err, char*, int, const char*) { return busy(err); };
  table_.createVolume = [&](char* err, char) { return busy(err); };
  table_.finalizeIndexing = [](char*) { return 0; };
  table_.initializeIndexing = [](char*) { return 0; };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      // One buffer per thread; the fixture's err_ would be written by all four at once.
      char err[HWZI_ERRBUF_SIZE];
      for (int i = 0; i < 20; ++i) {
        // Even sums run a script and odd ones create volumes, so threads 0 and 1 begin with
        // different calls and the two kinds meet: 80 calls, 40 of each.
        if ((t + i) % 2 == 0)
          HWZI_RunScript(err, nullptr, "swap volume file");
        else
          HWZI_CreateVolume(err);
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(overlaps.load(), 0);
}

}  // namespace
