// Sessions opening and closing tables at once in a pool small enough that
// every object serves tables and index files by turns: each open must load
// its schema, and the table-before-index lock order must hold per file (a
// lock-order checker sees one mutex per claim, not per pool slot).
#include <gtest/gtest.h>

#include <atomic>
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
}

}  // namespace
