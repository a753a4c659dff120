// COPY VOLUME from tqv-engined: the whole copy and the incremental copy
// after 1,000 changes (without a hot buffer, with one attached through a
// volume handle and by name, and with every block spilled to disk at the
// memory floor), each target page-equal to the daemon's volume once the
// daemon stopped and this engine attached it; a copy the connection cut
// removes what it received and the next one succeeds; the daemon's own
// refusals reach the statement.
#include <gtest/gtest.h>

#include <string>

#include "sys/sy-clock.h"

#include "tests/hwzm-rpc/copy_fixture.h"
#include "tests/hwzm-rpc/copy_peers.h"

namespace {

constexpr int kRecords = 300;

class RemoteCopy : public copyfix::CopyEngine {
 protected:
  std::vector<std::string> volumes() override { return {"R", "S"}; }
  void SetUp() override {
    copyfix::CopyEngine::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(daemon_root_.make("source", {"DOCS"}, tqvFreePort()));
    ASSERT_TRUE(daemon_.start(daemon_root_.dir, daemon_root_.conf, daemon_root_.port, daemon_root_.dir + "/out"))
        << rpcfix::read_file(daemon_root_.dir + "/out");
    std::string address = "127.0.0.1:" + std::to_string(daemon_root_.port);
    ASSERT_EQ(VRXC_Initialize(err_, "TQV", address.c_str(), &remote_), 0) << err_;
    copyfix::make_volume(remote_, "DOCS", kRecords);
  }
  void TearDown() override {
    if (remote_ != nullptr) VRXC_Finalize(err_, remote_);
    remote_ = nullptr;
    daemon_.stop();
    copyfix::CopyEngine::TearDown();
  }
  std::string source(int port = 0) {
    return "//127.0.0.1:" + std::to_string(port != 0 ? port : daemon_root_.port) + "/DOCS";
  }
  // The daemon stops and its volume joins this engine, for a comparison
  // of their pages.
  void take_over_source() {
    VRXC_Finalize(err_, remote_);
    remote_ = nullptr;
    daemon_.stop();
    ASSERT_EQ(run("attach volume DOCS, " + daemon_root_.dir + "/DOCS.rc ;"), 0) << err_;
  }

  rpcfix::EngineRoot daemon_root_;
  rpcpeer::EngineProcess daemon_;
  T_VRXC_LINK* remote_ = nullptr;
};

TEST_F(RemoteCopy, TheWholeVolumeEqualsTheSource) {
  ASSERT_EQ(run("copy volume " + source() + " to R buffer_size = 64 kb recv_rate = 0 ;"), 0) << err_;
  EXPECT_TRUE(leftovers("R").empty());
  EXPECT_EQ(records("R"), kRecords);
  std::string trace = root_.trace();
  for (const char* line : {"copying //127.0.0.1:", "[ Network Disk  Time Recv_size Recv_cnt   Filename ]\n",
                           "ts00000._vd ]\n", "ts00000._pv ]\n", "recv buf usage = ", " / 64 KB (", "copying OK.\n"})
    EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;
  take_over_source();
  EXPECT_EQ(compare("DOCS", "R"), 0) << err_;
}

// The daemon's message at the start of the stream fails the copy with it.
TEST_F(RemoteCopy, TheDaemonsRefusalsReachTheStatement) {
  EXPECT_EQ(run("copy volume //127.0.0.1:" + std::to_string(daemon_root_.port) + "/NOPE to R ;"), -1);
  EXPECT_NE(std::string(err_).find("NOPE"), std::string::npos) << err_;
  EXPECT_NE(root_.trace().find("copying failed ("), std::string::npos);
  EXPECT_TRUE(leftovers("R").empty());
  ASSERT_EQ(run("copy volume " + source() + " to R ;"), 0) << err_;
  // Up to date: the copy stops with the daemon's check, nothing changed.
  EXPECT_EQ(run("copy volume " + source() + " to R incrementally ;"), 1);
  EXPECT_STREQ(err_, "replica 'R' up-to-date.");
  EXPECT_NE(root_.trace().find("copying aborted (1, replica 'R' up-to-date.)\n"), std::string::npos);
  // A copy with a change log: the daemon refuses it without a stream, and
  // its reply is read in place of the stream's first unit.
  copyfix::change(remote_, "DOCS", kRecords, "셋째 ");
  EXPECT_EQ(run("copy volume " + source() + " to R incrementally using change log ;"), -1);
  EXPECT_STREQ(err_, "not supported in this version.");
  EXPECT_EQ(records("R"), kRecords);
  // Not a replica of the source.
  copyfix::make_volume(link_, "S", 3);
  EXPECT_EQ(run("copy volume " + source() + " to S incrementally ;"), -1);
  EXPECT_STREQ(err_, "volume 'S' not a replica of 'DOCS'.");
  EXPECT_TRUE(leftovers("S").empty());
}

// A connection cut in the middle of the first file: what came is removed,
// the target untouched, and the next copy succeeds.
TEST_F(RemoteCopy, ACutCopyRemovesWhatItReceived) {
  rpcpeer::CountingProxy proxy(daemon_root_.port, 100000);
  proxy.start();
  SyClockSpeedScope fast(1000);
  EXPECT_LT(run("copy volume " + source(proxy.port()) + " to R ;"), 0);
  EXPECT_TRUE(proxy.cut());
  EXPECT_STRNE(err_, "");
  EXPECT_TRUE(leftovers("R").empty());
  EXPECT_LT(records("R"), 0);
  ASSERT_EQ(run("copy volume " + source(proxy.port()) + " to R ;"), 0) << err_;
  EXPECT_EQ(records("R"), kRecords);
  proxy.stop();
}

// The incremental copy in each form of its hot buffer.
struct Form {
  const char* name;
  const char* options;
  const char* conf;
  const char* present;  // a line this form writes
  const char* absent;   // and one it does not
  bool spill = false;  // free memory below the floor
};

class RemoteIncremental : public RemoteCopy, public ::testing::WithParamInterface<Form> {
 protected:
  std::string extra_conf() override { return GetParam().conf; }
};

TEST_P(RemoteIncremental, AfterAThousandChangesTheTargetEqualsTheSource) {
  ASSERT_EQ(run("copy volume " + source() + " to R ;"), 0) << err_;
  if (GetParam().spill) copyfix::spill_every_block();
  int count = copyfix::change(remote_, "DOCS", kRecords, "둘째 ");
  ASSERT_EQ(count, kRecords);
  ASSERT_EQ(run("copy volume " + source() + " to R incrementally " + GetParam().options + " ;"), 0) << err_;
  std::string trace = root_.trace();
  for (const char* line : {"with RECV_RATE=", "source info ", "[ Network Disk  Time Recv_size Patch   ]\n",
                           " downloaded.\n", "R updating the volume files (update_rate=0) ...\n", "copying OK ("})
    EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;
  EXPECT_NE(trace.find(GetParam().present), std::string::npos) << GetParam().present << "\n" << trace;
  EXPECT_EQ(trace.find(GetParam().absent), std::string::npos) << GetParam().absent << "\n" << trace;
  EXPECT_TRUE(leftovers("R").empty());
  EXPECT_EQ(records("R"), count);
  take_over_source();
  EXPECT_EQ(compare("DOCS", "R"), 0) << err_;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, RemoteIncremental,
    ::testing::Values(Form{"NoHotBuffer", "dirty_read = disallow", "", "1 memory block transferred", "creating buffer"},
                      Form{"ThroughAHandle", "logging = off", "TEST_FAST_HOT_BUFFER = NO\n", "R opening volume to attach buffer...\n", "Dsk 0"},
                      Form{"ByName", "", "TEST_FAST_HOT_BUFFER = YES\n", "R buffer detached.\n",
                           "opening volume to"},
                      // Free memory below the floor: every block spilled.
                      Form{"AtTheMemoryFloor", "", "", "0 memory block transferred (0)", "Mem 0", true}),
    [](const ::testing::TestParamInfo<Form>& i) { return std::string(i.param.name); });

}  // namespace
