// Searches while records change: eight sessions search one table while two
// others insert, update and delete records, until both sides have done
// their share of work (kChanges changes and kSearches searches, however
// slowly the machine runs the threads; kMostMs of steady clock only ends a
// run in which one side never gets its turn; TQV_SEARCH_CONCURRENCY_MS
// makes a run of that length instead, a soak by hand). No search fails; none returns a record whose delete was
// committed before it began; every record whose insert was committed before
// it began, and whose delete was not committed before it ended, is found.
// Searches go through the public select and search exports, as the
// indexing engine's users reach them, each in a read transaction; each
// session has its own handles. (Searching outside a read transaction sees
// an update half done and misses its record: the test finds that.)
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "src-ts/hwzl.h"
#include "tests/hwzl-api/hwzl_fixture.h"

namespace {

constexpr int kSearchers = 8;
constexpr int kWriters = 2;
constexpr int kChanges = 60;
constexpr int kSearches = 40;
constexpr int kMostMs = 120000;
constexpr int kFirstRecords = 200;

// What the writers have done: the record ids whose insert or delete was
// committed, and those whose delete was begun (entered before the commit,
// so that a search which no longer finds a record whose delete committed
// an instant ago is not taken for one that missed it).
struct Ledger {
  std::mutex m;
  std::set<int> inserted, deleted, deleting;
  // The ids inserted and deleted as of now, and those being deleted.
  void snapshot(std::set<int>* in, std::set<int>* out, std::set<int>* going = nullptr) {
    std::lock_guard<std::mutex> l(m);
    *in = inserted;
    *out = deleted;
    if (going != nullptr) *going = deleting;
  }
};

class SearchWhileWriting : public KernelFolder {
 protected:
  void SetUp() override {
    KernelFolder::SetUp();
    char msg[1024] = "";
    int session = -1, volume = -1;
    ASSERT_TRUE(start_docs(msg, &session, &volume)) << msg;
    char* names[] = {(char*)"id", (char*)"tag", (char*)"n"};
    char* types[] = {(char*)"INT32 PRIMARY", (char*)"STRING VERBATIM", (char*)"INT32"};
    ASSERT_EQ(ts_volume_create_table(msg, volume, (char*)"LIVE", names, types, 3, nullptr, 0), 0) << msg;
    int table = -1, count = 0;
    ASSERT_EQ(ts_table_open(msg, volume, (char*)"LIVE", &table, &count), 0) << msg;
    char* members[] = {(char*)"tag"};
    ASSERT_EQ(ts_table_create_index(msg, table, (char*)"ix_tag", members, 1), 0) << msg;
    for (int k = 0; k < kFirstRecords; k++) ASSERT_EQ(insert(msg, table, k), 0) << msg;
    ASSERT_EQ(ts_table_close(msg, table), 0) << msg;
    ASSERT_EQ(ts_volume_eot(msg, volume), 0) << msg;
    ASSERT_EQ(ts_volume_close(msg, volume), 0) << msg;
    ASSERT_EQ(ts_session_disconnect(msg, session), 0) << msg;
    for (int k = 0; k < kFirstRecords; k++) ledger_.inserted.insert(k);  // record ids 0 ..
  }

  // Inserts the record of a key; *rowid its record id.
  static int insert(char* msg, int table, int key, int* rowid = nullptr) {
    std::string id = std::to_string(key), tag = "live", n = "0";
    char* values[] = {id.data(), tag.data(), n.data()};
    int lengths[] = {(int)id.size(), (int)tag.size(), (int)n.size()};
    int r = ts_table_insert_record(msg, table, values, lengths, 0, 0);
    if (r != 0 || rowid == nullptr) return r;
    char* key_values[] = {id.data()};
    char* out[3] = {};
    int out_lengths[3] = {}, fields = 0;
    return ts2_table_read_record_by_primary_key(msg, table, key_values, 1, out, out_lengths, rowid, &fields);
  }

  // One session with the volume and the table open.
  struct Session {
    char msg[1024] = "";
    int session = -1, volume = -1, table = -1;
    bool open() {
      char docs[] = "DOCS";
      int count = 0;
      return ts_session_connect(msg, &session) == 0 && ts_volume_open(msg, session, docs, 0, &volume) == 0 &&
             ts_table_open(msg, volume, (char*)"LIVE", &table, &count) == 0;
    }
    void close() {
      if (table >= 0) ts_table_close(msg, table);
      if (volume >= 0) ts_volume_close(msg, volume);
      if (session >= 0) ts_session_disconnect(msg, session);
    }
  };

  // Ids of the records "tag = 'live'" selects, or the failure.
  static bool search(Session& s, std::set<int>* keys) {
    keys->clear();
    if (ts2_table_add_select_query(s.msg, s.table, (char*)"tag = 'live'", nullptr) != 0) return false;
    static constexpr int kRoom = 4096;
    std::vector<int> ids(kRoom), ranks(kRoom);
    int returned = 0, total = 0;
    if (ts2_table_search(s.msg, s.table, ids.data(), ranks.data(), 0, kRoom, &returned, &total, nullptr, nullptr,
                         0) != 0)
      return false;
    if (returned != total) {
      snprintf(s.msg, sizeof s.msg, "%d of %d records returned", returned, total);
      return false;
    }
    keys->insert(ids.begin(), ids.begin() + returned);
    return true;
  }

  Ledger ledger_;
};

TEST_F(SearchWhileWriting, NoSearchFailsOrMissesACommittedChange) {
  char msg[1024] = "";
  ASSERT_EQ(ts_sys_initialize(msg, conf_.c_str()), 0) << msg;
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0}, searches{0}, changes{0};
  std::mutex report;
  std::string first_failure;
  auto fail = [&](const std::string& what) {
    std::lock_guard<std::mutex> l(report);
    if (failures++ == 0) first_failure = what;
  };

  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; w++) {
    threads.emplace_back([&, w] {
      Session s;
      if (!s.open()) return fail(std::string("writer open: ") + s.msg);
      // Writer w owns the keys with key % kWriters == w, from kFirstRecords
      // on; it deletes (for good or into the trash box) and updates some
      // of its own and of the first records.
      int next = kFirstRecords + w;
      unsigned seed = 17u + (unsigned)w;
      // Of the writer's records: key and record id (the first records' ids
      // are their keys).
      std::vector<std::pair<int, int>> mine;
      for (int k = w; k < kFirstRecords; k += kWriters) mine.push_back({k, k});
      while (!stop.load()) {
        if (ts_volume_bot(s.msg, s.volume, 1, 0, 0) != 0) {
          fail(std::string("bot: ") + s.msg);
          break;
        }
        const int op = (int)(rand_r(&seed) % 4);
        int key = -1, rowid = -1, r = 0;
        const bool inserting = op <= 1 || mine.empty();
        if (inserting) {
          key = next;
          next += kWriters;
          r = insert(s.msg, s.table, key, &rowid);
        } else {
          const size_t at = rand_r(&seed) % mine.size();
          key = mine[at].first;
          rowid = mine[at].second;
          std::string id = std::to_string(key);
          char* key_values[] = {id.data()};
          if (op == 2) {
            r = ts_table_delete_record_by_key(s.msg, s.table, key_values, 1, (int)(rand_r(&seed) % 2));
            mine.erase(mine.begin() + (long)at);
          } else {
            std::string tag = "live", n = std::to_string(rand_r(&seed) % 1000);
            char* values[] = {id.data(), tag.data(), n.data()};
            int lengths[] = {(int)id.size(), (int)tag.size(), (int)n.size()};
            r = ts_table_update_record(s.msg, s.table, values, lengths, 0, 0);
          }
        }
        if (r != 0) {
          fail(std::string("write: ") + s.msg);
          ts_volume_rbt(s.msg, s.volume);
          break;
        }
        // A delete is entered as begun before its commit, and every change
        // as done once it is committed.
        if (!inserting && op == 2) {
          std::lock_guard<std::mutex> l(ledger_.m);
          ledger_.deleting.insert(rowid);
        }
        if (ts_volume_eot(s.msg, s.volume) != 0) {
          fail(std::string("eot: ") + s.msg);
          break;
        }
        {
          std::lock_guard<std::mutex> l(ledger_.m);
          if (inserting) ledger_.inserted.insert(rowid);
          else if (op == 2) ledger_.deleted.insert(rowid);
        }
        if (inserting) mine.push_back({key, rowid});
        changes++;
        // A pause between transactions, as an indexer makes between
        // documents: the write lock is not held without a break.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      s.close();
    });
  }
  for (int q = 0; q < kSearchers; q++) {
    threads.emplace_back([&] {
      Session s;
      if (!s.open()) return fail(std::string("searcher open: ") + s.msg);
      while (!stop.load()) {
        std::set<int> before_in, before_out, after_in, after_out, after_going, found;
        ledger_.snapshot(&before_in, &before_out);
        // Each search in a read transaction of its own.
        if (ts_volume_bot(s.msg, s.volume, 0, 0, 0) != 0) {
          fail(std::string("read bot: ") + s.msg);
          break;
        }
        const bool ok = search(s, &found);
        ts_volume_eot(s.msg, s.volume);
        if (!ok) {
          fail(std::string("search: ") + s.msg);
          break;
        }
        ledger_.snapshot(&after_in, &after_out, &after_going);
        bool right = true;
        for (int k : found)
          if (right && before_out.count(k)) fail("deleted record " + std::to_string(k) + " found"), right = false;
        for (int k : before_in)
          if (right && !after_going.count(k) && !found.count(k))
            fail("record " + std::to_string(k) + " missed"), right = false;
        if (!right) break;
        searches++;
      }
      s.close();
    });
  }
  const char* soak = getenv("TQV_SEARCH_CONCURRENCY_MS");
  const int soak_ms = soak != nullptr && atoi(soak) > 0 ? atoi(soak) : 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(soak_ms > 0 ? soak_ms : kMostMs);
  while (std::chrono::steady_clock::now() < end && failures.load() == 0 &&
         (soak_ms > 0 || changes.load() < kChanges || searches.load() < kSearches))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  stop = true;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0) << first_failure;
  RecordProperty("searches", searches.load());
  RecordProperty("changes", changes.load());
  // Both sides did work while the other did.
  EXPECT_GE(searches.load(), kSearches);
  EXPECT_GE(changes.load(), kChanges);
}

}  // namespace
