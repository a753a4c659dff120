// Searches beside a writer that commits without pause, as the indexing
// engine does during a full scan: four reader sessions begin read
// transactions and look up records committed before each search began,
// while one session commits a few records per transaction back to back.
// No begin and no search may fail, none may miss its record, and no
// reader's begin may wait while more than one write transaction ahead of it
// commits (two counted, as the writer counts a commit only after its end
// returns): a volume lock that lets a busy writer shut readers out fails
// here, since the readers then wait out the volume wait time or get in only
// between dozens of the writer's transactions. That bound holds however
// the machine schedules the threads; how many searches the readers make
// beside how many commits is printed (the benchmark search_beside_writer
// measures the rates). Plain and dirty reads alike. Uses the public header
// only.
#include <gtest/gtest.h>
#include <stdio.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "src-ts/hwzl.h"
#include "tests/hwzl-api/hwzl_open_table.h"

namespace {

class BesideWriter : public OpenTable, public ::testing::WithParamInterface<int> {
 protected:
  BesideWriter() : OpenTable({{"id", "STRING PRIMARY"}, {"title", "STRING VERBATIM"}}, "T") {}
};

double now_s() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Long enough for thousands of write transactions; the fault shows within
// the first few hundred.
const double kSeconds = 3.0;
const int kReaders = 4;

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
  std::vector<int> searches(kReaders, 0), most_passed(kReaders, 0);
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
        int before = transactions.load();
        if (ts_volume_bot(msg, volume, 0, 0, dirty) != 0) {
          if (first_failure[r].empty()) first_failure[r] = std::string("begin: ") + msg;
          failures++;
          continue;
        }
        most_passed[r] = std::max(most_passed[r], transactions.load() - before);
        std::string where = "title = 't" + std::to_string(want) + "'";
        int ids[4] = {-1, -1, -1, -1}, returned = -1, total = -1;
        char keywords[8];
        int rc = ts_table_select(msg, table, where.data(), (char*)"", 0, 0, 0, ids, 4, &returned, &total, keywords,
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

  int next = 1;
  std::mt19937 rng(99);
  const double end = now_s() + kSeconds;
  while (now_s() < end && !HasFatalFailure()) {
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
    EXPECT_GT(searches[r], 0);
    EXPECT_LE(most_passed[r], 2) << "write transactions committed while one begin waited";
    all += searches[r];
  }
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GT(transactions.load(), 20);
  printf("%d searches of %d readers beside %d write transactions\n", all, kReaders, transactions.load());
}

INSTANTIATE_TEST_SUITE_P(Reads, BesideWriter, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& p) { return p.param ? "Dirty" : "Plain"; });

}  // namespace
