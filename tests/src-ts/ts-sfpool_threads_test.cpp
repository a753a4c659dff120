// Sessions opening and closing tables at once in a pool small enough that
// every object serves tables and index files by turns: each open must load
// its schema, the table-before-index lock order must hold per file (a
// lock-order checker sees one mutex per claim, not per pool slot), and
// sessions that close one table together leave nothing held.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>

#include "src-ts/ts-ftbl2.h"
#include "src-ts/ts-hnd.h"
#include "tests/src-ts/ts-ftbl_table_fixture.h"

namespace {

const std::vector<FieldDef> kFields = {{"id", "INT32 PRIMARY"}, {"title", "STRING"}, {"body", "TEXT"}};

class SharedPool : public TableFiles {
 protected:
  void SetUp() override {
    TableFiles::SetUp();
    // One partition of a few objects: closed files' objects are reused at once.
    sfpool_finalize(&pool_);
    ASSERT_EQ(sfpool_init_sized(&pool_, msg_, nullptr, 12, 12), 0) << msg_;
    for (const char* name : {"a", "b"}) {
      TableDefArgs d(kFields, {});
      ASSERT_EQ(ftbl_create_table(session_, vol_, name, d.names.data(), d.types.data(), d.field_count(),
                                  d.defs.data(), d.constraint_count()),
                0)
          << msg_;
    }
  }
  int held_objects() {
    int n = 0;
    for (int i = 0; i < pool_.count; i++)
      for (int k = 0; k < pool_.parts[i].count; k++) n += sfile_use_count(&pool_.parts[i].files[k]) > 0;
    return n;
  }
};

TEST_F(SharedPool, SessionsOpenAndCloseTablesWhoseObjectsChangeKind) {
  std::atomic<int> failures{0};
  auto run = [&](const char* first, const char* second) {
    char msg[1024] = "";
    int s = -1;
    if (new_session_handle(msg, &s) < 0) {
      failures++;
      return;
    }
    session_set_message_buffer(s, msg);
    for (int i = 0; i < 40; i++) {
      const char* name = i % 2 ? first : second;
      C_STORAGE_FILE* t = aclb_acquire(s, vol_, name);
      if (t == nullptr) {
        failures++;
        continue;
      }
      if (ftbl_load_schema(t, s, name) < 0 || ftbl_schema(t) == nullptr) failures++;
      ftbl_release_schema(t, s);
      aclb_release(s, t);
    }
  };
  // Sequentially first: table a's objects then serve b's index files and
  // the other way round, which is what linked two files' locks before.
  run("a", "b");
  run("b", "a");
  std::thread x(run, "a", "b"), y(run, "b", "a");
  x.join();
  y.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(held_objects(), 0);
}

// Both sessions give up the schema before either gives up the table: each
// then sees the other still holding the file, and the schema (with its index
// files' holds) must still go with the last release.
TEST_F(SharedPool, TwoSessionsClosingOneTableAtOnceReleaseItsIndexFiles) {
  std::barrier both(2);
  std::atomic<int> failures{0};
  auto run = [&] {
    char msg[1024] = "";
    int s = -1;
    if (new_session_handle(msg, &s) < 0) {
      failures++;
      both.arrive_and_drop();
      return;
    }
    session_set_message_buffer(s, msg);
    C_STORAGE_FILE* t = aclb_acquire(s, vol_, "a");
    if (t == nullptr || ftbl_load_schema(t, s, "a") < 0) failures++;
    both.arrive_and_wait();
    if (t != nullptr) ftbl_release_schema(t, s);
    both.arrive_and_wait();
    if (t != nullptr) aclb_release(s, t);
  };
  std::thread x(run), y(run);
  x.join();
  y.join();
  ASSERT_EQ(failures.load(), 0);
  EXPECT_EQ(held_objects(), 0);
  // The next session loads a fresh schema.
  C_STORAGE_FILE* t = aclb_acquire(session_, vol_, "a");
  ASSERT_NE(t, nullptr) << msg_;
  ASSERT_EQ(ftbl_load_schema(t, session_, "a"), 0) << msg_;
  ftbl_release_schema(t, session_);
  aclb_release(session_, t);
  EXPECT_EQ(held_objects(), 0);
}

}  // namespace
