// The statements on whole volumes through VRXC_Query on a local link, over a
// scratch pair of volumes: SWAP VOLUME and its way back, COMPARE VOLUME of
// volumes that differ, RECOVER and UNRECOVER with nothing to do, CREATE
// CHANGE LOG, SYNC and its total line, and the refusal of aggregated
// volumes.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "client/hwzm.h"
#include "src-ts/hwzl.h"
#include "tests/hwzm-api/hwzm_fixture.h"

namespace {

void keep(const char*, const char*, const char* output, int length, int*, void* user) {
  ((std::vector<std::string>*)user)->push_back(std::string(output, (size_t)length));
}

class VolumeMaintenance : public LocalLink {
 protected:
  std::string more_conf() override {
    return volume_conf("one") + volume_conf("two") + "VOLUME = web, { //127.0.0.1:1/docs }\n";
  }
  void SetUp() override {
    LocalLink::SetUp();
    ASSERT_EQ(run("create volume by force one ;use volume one ;create table A(K\tint32 null) ;"
                  "create volume by force two ;use volume two ;create table B(K\tint32 null) ;use volume one ;"),
              0)
        << err_;
  }
  int run(const std::string& text) {
    seen_.clear();
    return VRXC_Query(err_, link_, "", volume_name_, text.c_str(), keep, &seen_);
  }
  // Whether the volume holds the table, through the kernel.
  bool holds(const char* volume, const char* table) {
    char msg[1024] = "";
    int session = 0, handle = 0, created = -1;
    EXPECT_EQ(ts_session_connect(msg, &session), 0) << msg;
    EXPECT_EQ(ts_volume_open(msg, session, (char*)volume, 1, &handle), 0) << msg;
    EXPECT_EQ(ts_volume_table_created(msg, handle, (char*)table, &created), 0) << msg;
    ts_volume_close(msg, handle);
    ts_session_disconnect(msg, session);
    return created == 1;
  }
  char volume_name_[64] = "";
  std::vector<std::string> seen_;
};

TEST_F(VolumeMaintenance, SwapAndBackToTheOriginalNames) {
  ASSERT_EQ(run("swap volume one two ;"), 0) << err_;
  EXPECT_STREQ(err_, "");
  EXPECT_TRUE(holds("one", "B"));
  EXPECT_TRUE(holds("two", "A"));
  ASSERT_EQ(run("swap volume one two to \"ORIGINAL\" ;"), 0) << err_;
  EXPECT_TRUE(holds("one", "A"));
  EXPECT_TRUE(holds("two", "B"));
  // A pair under its own names stays as it is.
  EXPECT_EQ(run("swap volume one two to \"ORIGINAL\" ;"), 1);
  EXPECT_STREQ(err_, "original volumes.");
  EXPECT_TRUE(holds("one", "A"));
}

TEST_F(VolumeMaintenance, CompareFindsTheDifferenceAndChangesNothing) {
  int rc = run("compare volume one two ;");
  EXPECT_GT(rc, 0) << err_;
  EXPECT_STREQ(err_, "volumes differ.");
  EXPECT_TRUE(holds("one", "A"));
  EXPECT_FALSE(holds("one", "B"));
  EXPECT_TRUE(holds("two", "B"));
  EXPECT_FALSE(holds("two", "A"));
  // Both read transactions ended: the volumes take changes again.
  ASSERT_EQ(run("use volume one ;create table C(K\tint32 null) ;use volume two ;drop table B ;"), 0) << err_;
  EXPECT_LT(run("compare volume one nosuch ;"), 0);
  EXPECT_STRNE(err_, "");
}

TEST_F(VolumeMaintenance, RecoverAndUnrecoverWithNothingToDo) {
  int rc = run("recover volume ;");
  EXPECT_GT(rc, 0) << err_;
  EXPECT_STREQ(err_, "Nothing to recover.");
  // A redo with nothing to do is a success.
  EXPECT_EQ(run("unrecover volume ;"), 0) << err_;
  EXPECT_STREQ(err_, "Nothing to unrecover.");
  EXPECT_TRUE(holds("one", "A"));
  // Without a current volume they are refused.
  volume_name_[0] = 0;
  EXPECT_EQ(run("recover volume ;"), -1);
  EXPECT_STREQ(err_, "no volume selected.");
}

// Commits write their pages through, so a cache after them holds none to
// flush: the singular form of 0.
TEST_F(VolumeMaintenance, SyncReportsThePagesItWrote) {
  for (const char* text : {"create table D(K\tint32 null) ;sync ;", "sync out ;"}) {
    SCOPED_TRACE(text);
    ASSERT_EQ(run(text), 0) << err_;
    EXPECT_EQ(seen_.back(), "Total 0 page flushed.\n");
    EXPECT_STREQ(err_, "");
  }
}

TEST_F(VolumeMaintenance, ChangeLogsAndAggregatedVolumes) {
  EXPECT_GE(run("create change log for volume one ;"), 0) << err_;
  EXPECT_LT(run("create change log for volume nosuch ;"), 0);
  for (const char* text : {"swap volume one web ;", "swap volume web one ;", "compare volume web one ;",
                           "compare volume one web ;", "attach volume web, /nonexistent/web.rc ;",
                           "use volume web ;recover volume ;", "use volume web ;unrecover volume ;"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(run(text), -1);
    EXPECT_STREQ(err_, "not applicable to aggregated volumes.");
  }
  EXPECT_LT(run("attach volume extra, /nonexistent/extra.rc ;"), 0);
  EXPECT_STRNE(err_, "");
}

}  // namespace
