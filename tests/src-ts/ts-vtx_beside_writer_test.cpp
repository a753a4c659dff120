// Searches beside a writer that commits without pause, as the indexing
// engine does during a full scan: four reader sessions begin read
// transactions and look up records committed before each search began,
// while one session commits a few records per transaction back to back.
// No begin and no search may fail, and none may miss its record. No
// reader's request may wait in the volume lock's queue while more than one
// write hold ends: a volume lock that lets a busy writer shut readers out
// fails here, since the readers then wait out the volume wait time or get
// in only between dozens of the writer's transactions. The count is the lock's own
// (the write holds that ended while the request held its place in the
// queue), not the commits seen around the begin call, which a reader that
// the machine leaves unscheduled before or after its request would count
// too. The writer goes on until every reader has made its searches, not
// for a time, so that a slow machine makes the run longer, never wrong.
// Through the public calls, on the kernel archive so that the lock's count
// can be read.
#include <gtest/gtest.h>
#include <stdio.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "src-ts/hwzl.h"
#include "src-ts/ts-lock.h"
#include "sys/sy-file-seam.h"
#include "tests/hwzl-api/hwzl_open_table.h"

namespace {

class BesideWriter : public OpenTable, public ::testing::WithParamInterface<int> {
 protected:
  BesideWriter() : OpenTable({{"id", "STRING PRIMARY"}, {"title", "STRING VERBATIM"}}, "T") {}
};

const int kReaders = 4;
// The writer's transactions and each reader's searches before the run ends;
// a lock that starves readers shows within the first few dozen
// transactions. The writer stops at kMostTransactions whatever the readers
// did, so that such a lock ends in a failure rather than a long run.
const int kTransactions = 60;
const int kSearches = 20;
const int kMostTransactions = 3000;

TEST_P(BesideWriter, ReadersKeepPaceAndFindEveryCommittedRecord) {
  const int dirty = GetParam();
  char* members[] = {(char*)"title"};
  ASSERT_EQ(ts_table_create_index(msg_, table_, (char*)"ix_title", members, 1), 0) << msg_;
  std::atomic<int> committed{0};     // records 0 .. committed-1 are committed
  std::atomic<int> transactions{0};  // write transactions ended
  auto store = [&](int n) {
    std::string id = std::to_string(n), title = "t" + std::to_string(n);
    char* values[] = {id.data(), title.data()};
    int lengths[] = {(int)id.size(), (int)title.size()};
    ASSERT_EQ(ts_table_store_record(msg_, table_, values, lengths, 0, 0), 0) << msg_;
    ASSERT_EQ(ts_table_insert_internal_keyword(msg_, table_, (char*)"title", title.data(), n, nullptr, 0), 0) << msg_;
  };
  store(0);
  ASSERT_EQ(ts_volume_eot(msg_, volume_), 0) << msg_;
  committed = 1;

  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::vector<std::atomic<int>> searches(kReaders);
  std::vector<int> most_passed(kReaders, 0);
  std::vector<std::string> first_failure(kReaders);
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; r++) {
    readers.emplace_back([&, r] {
      char msg[1024] = "";
      int session = -1, volume = -1, table = -1, fields = 0;
      if (ts_session_connect(msg, &session) != 0 || ts_volume_open(msg, session, volume_name_, 0, &volume) != 0 ||
          ts_table_open(msg, volume, (char*)"T", &table, &fields) != 0) {
        first_failure[r] = std::string("open: ") + msg;
        failures++;
        return;
      }
      std::mt19937 rng(r);
      while (!stop.load()) {
        int known = committed.load();
        int want = (int)(rng() % (unsigned)known);
        int rc = ts_volume_bot(msg, volume, 0, 0, dirty);
        most_passed[r] = std::max(most_passed[r], vlock_last_read_passes());
        if (rc != 0) {
          if (first_failure[r].empty()) first_failure[r] = std::string("begin: ") + msg;
          failures++;
          continue;
        }
        std::string where = "title = 't" + std::to_string(want) + "'";
        int ids[4] = {-1, -1, -1, -1}, returned = -1, total = -1;
        char keywords[8];
        rc = ts_table_select(msg, table, where.data(), (char*)"", 0, 0, 0, ids, 4, &returned, &total, keywords,
                                 (int)sizeof(keywords));
        if (rc != 0 || returned != 1 || ids[0] != want) {
          if (first_failure[r].empty())
            first_failure[r] = "search for " + std::to_string(want) + " of " + std::to_string(known) + ": rc " +
                               std::to_string(rc) + ", " + std::to_string(returned) + " found, " + msg;
          failures++;
        }
        if (ts_volume_eot(msg, volume) != 0) {
          if (first_failure[r].empty()) first_failure[r] = std::string("end: ") + msg;
          failures++;
        }
        searches[r]++;
      }
      ts_table_close(msg, table);
      ts_volume_close(msg, volume);
      ts_session_disconnect(msg, session);
    });
  }

  // Whether every reader has made its searches.
  auto readers_done = [&] {
    for (auto& n : searches)
      if (n.load() < kSearches) return false;
    return true;
  };
  int next = 1;
  std::mt19937 rng(99);
  while (!HasFatalFailure() && transactions.load() < kMostTransactions &&
         (transactions.load() < kTransactions || !readers_done())) {
    ASSERT_EQ(ts_volume_bot(msg_, volume_, 1, 0, dirty), 0) << msg_;
    int n = 1 + (int)(rng() % 20);
    for (int i = 0; i < n; i++) store(next + i);
    ASSERT_EQ(ts_volume_eot(msg_, volume_), 0) << msg_;
    next += n;
    committed = next;
    transactions++;
  }
  stop = true;
  for (auto& t : readers) t.join();
  // The fixture's tear-down expects a transaction of its own to end.
  ASSERT_EQ(ts_volume_bot(msg_, volume_, 1, 0, 0), 0) << msg_;

  int all = 0;
  for (int r = 0; r < kReaders; r++) {
    SCOPED_TRACE("reader " + std::to_string(r));
    EXPECT_EQ(first_failure[r], "");
    EXPECT_GE(searches[r].load(), kSearches);
    EXPECT_LE(most_passed[r], 1) << "write holds ended while one read request waited";
    all += searches[r].load();
  }
  EXPECT_EQ(failures.load(), 0);
  printf("%d searches of %d readers beside %d write transactions\n", all, kReaders, transactions.load());
}

// A reader does not wait for the forces of a commit: once the commit has
// made its last change, a read transaction begins, finds the record the
// commit stores and ends while the commit's first force is held up (the
// file seam's observer holds it until the reader is through, or a few
// seconds when the reader never gets in, so that the fault fails the test
// instead of hanging it).
class CommitForces : public OpenTable {
 protected:
  CommitForces() : OpenTable({{"id", "STRING PRIMARY"}, {"title", "STRING VERBATIM"}}, "T") {}
};

struct HeldForce {
  std::function<void()> reader;  // run at the first force, on its own thread
  std::atomic<int> forces{0};
  std::atomic<bool> through{false};
};
HeldForce* g_held = nullptr;

void held_write(void*, int, int64_t, int64_t) {}
void held_sync(void*, int) {
  if (g_held->forces++ != 0) return;
  std::thread t([] {
    g_held->reader();
    g_held->through = true;
  });
  for (int i = 0; i < 5000 && !g_held->through.load(); i++) usleep(1000);
  t.detach();
}

TEST_F(CommitForces, AReaderGetsInWhileTheCommitForces) {
  char* members[] = {(char*)"title"};
  ASSERT_EQ(ts_table_create_index(msg_, table_, (char*)"ix_title", members, 1), 0) << msg_;
  ASSERT_EQ(ts_volume_eot(msg_, volume_), 0) << msg_;
  char rmsg[1024] = "";
  int session = -1, volume = -1, table = -1, fields = 0;
  ASSERT_EQ(ts_session_connect(rmsg, &session), 0) << rmsg;
  ASSERT_EQ(ts_volume_open(rmsg, session, volume_name_, 0, &volume), 0) << rmsg;
  ASSERT_EQ(ts_table_open(rmsg, volume, (char*)"T", &table, &fields), 0) << rmsg;

  ASSERT_EQ(ts_volume_bot(msg_, volume_, 1, 0, 0), 0) << msg_;
  std::string id = "7", title = "t7";
  char* values[] = {id.data(), title.data()};
  int lengths[] = {1, 2};
  ASSERT_EQ(ts_table_store_record(msg_, table_, values, lengths, 0, 0), 0) << msg_;
  ASSERT_EQ(ts_table_insert_internal_keyword(msg_, table_, (char*)"title", title.data(), 0, nullptr, 0), 0) << msg_;

  auto held = std::make_unique<HeldForce>();  // outlives a reader left behind
  std::atomic<int> found{-1};
  std::string failure;
  held->reader = [&] {
    if (ts_volume_bot(rmsg, volume, 0, 0, 0) != 0) {
      failure = std::string("begin: ") + rmsg;
      return;
    }
    int ids[4] = {-1, -1, -1, -1}, returned = -1, total = -1;
    char keywords[8];
    if (ts_table_select(rmsg, table, (char*)"title = 't7'", (char*)"", 0, 0, 0, ids, 4, &returned, &total, keywords,
                        (int)sizeof(keywords)) != 0)
      failure = std::string("search: ") + rmsg;
    found = returned;
    if (ts_volume_eot(rmsg, volume) != 0) failure = std::string("end: ") + rmsg;
  };
  g_held = held.get();
  static const T_FILE_SEAM seam = {held_write, held_sync, nullptr, nullptr};
  sy_seam_install(&seam);
  int rc = ts_volume_eot(msg_, volume_);
  sy_seam_install(nullptr);
  EXPECT_EQ(rc, 0) << msg_;
  EXPECT_GT(held->forces.load(), 0);
  EXPECT_TRUE(held->through.load()) << "the reader waited for the commit's forces";
  // A reader left behind by the fault gets in now; wait for it before the
  // sessions go.
  for (int i = 0; i < 20000 && !held->through.load(); i++) usleep(1000);
  ASSERT_TRUE(held->through.load());
  EXPECT_EQ(failure, "");
  EXPECT_EQ(found.load(), 1);
  ts_table_close(rmsg, table);
  ts_volume_close(rmsg, volume);
  ts_session_disconnect(rmsg, session);
  // The fixture's tear-down expects a transaction of its own to end.
  ASSERT_EQ(ts_volume_bot(msg_, volume_, 1, 0, 0), 0) << msg_;
}

INSTANTIATE_TEST_SUITE_P(Reads, BesideWriter, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& p) { return p.param ? "Dirty" : "Plain"; });

}  // namespace
