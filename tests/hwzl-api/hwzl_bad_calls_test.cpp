// Calls a careless host makes through libhwzl.so: null names, null places
// for results and directory cursors used after their close. Each is refused
// with a text; none may crash or change anything.
#include <gtest/gtest.h>

#include <limits.h>

#include <functional>
#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "tests/hwzl-api/hwzl_fixture.h"

namespace {

// The calls receive a bare pointer without a length, so each message buffer must have room for the
// longest text they write.
constexpr int kMsg = 1024;

// Gives each test a fresh session and an open volume, so that a refusal can be put down to the one
// bad argument and not to a missing handle.
class BadCalls : public KernelFolder {
 protected:
  // The base runs first because conf_ comes from it. Each later step needs the one before: the
  // open takes both the session and the volume just created. ASSERT ends the setup at the first
  // failure and prints the library's own text.
  void SetUp() override {
    KernelFolder::SetUp();
    ASSERT_EQ(ts_sys_initialize(msg_, conf_.c_str()), 0) << msg_;
    ASSERT_EQ(ts_session_connect(msg_, &session_), 0) << msg_;
    ASSERT_EQ(ts_sys_create_volume(msg_, name_, 0), 0) << msg_;
    ASSERT_EQ(ts_volume_open(msg_, session_, name_, 0, &volume_), 0) << msg_;
  }
  char msg_[kMsg] = {};
  char name_[8] = "DOCS";
  // Both start at -1, so a handle that was never opened is not mistaken for handle 0.
  T_HANDLE session_ = -1, volume_ = -1;
};

// Each row makes one call with a null in a place that must be filled and gives the exact text
// expected. The rows without a name come first, then those without a place for a result.
TEST_F(BadCalls, NullNamesAndNullPlacesForResultsAreRefusedWithAText) {
  int n = 0, a = 0, b = 0, c = 0;
  unsigned u = 0, v = 0;
  double r1 = 0, r2 = 0;
  char state[16], text[64];
  char** dirs = nullptr;
  long cursor = 0;
  // Handed to the open with the null name, which must leave it at -1; this is checked after the
  // loop.
  T_HANDLE other = -1;
  const T_HANDLE h = volume_, s = session_;
  char* const docs = name_;
  struct Case {
    const char* call;
    // Lets lambdas with different captures share one table. They refer to the locals above by
    // reference, so these must live as long as the table does.
    std::function<int(char*)> run;
    const char* text;
  } cases[] = {
      {"open, null name", [&](char* m) { return ts_volume_open(m, s, nullptr, 0, &other); }, "no volume name given."},
      {"create, null name", [&](char* m) { return ts_sys_create_volume(m, nullptr, 0); }, "no volume name given."},
      {"monitor by name, null name",
       [&](char* m) {
         // The state and the counts have places here, and the text expected is the one about the
         // name.
         return ts_volume_monitor_by_name(m, nullptr, state, nullptr, nullptr, nullptr, &u, &v, &a, &b, &r1, &r2, &c,
                                          &n, &n, &n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
       },
       "no volume name given."},
      {"segment count by name, null name",
       [&](char* m) { return ts_volume_get_segment_count_by_name(m, nullptr, &n); }, "no volume name given."},
      {"volume devices, null name", [&](char* m) { return ts_volume_get_volume_device(m, nullptr, &dirs, &n); },
       "no volume name given."},
      {"log devices, null name", [&](char* m) { return ts_volume_get_log_device(m, nullptr, &dirs, &n); },
       "no volume name given."},
      {"temp devices, null name", [&](char* m) { return ts_volume_get_temp_device(m, nullptr, &dirs, &n); },
       "no volume name given."},

      {"open, no handle", [&](char* m) { return ts_volume_open(m, s, docs, 0, nullptr); },
       "no place for the volume handle."},
      {"volume info", [&](char* m) { return ts_volume_get_volume_info(m, h, nullptr, nullptr, nullptr, nullptr); },
       "no place for the state."},
      {"consistency", [&](char* m) { return ts_volume_check_consistency(m, h, nullptr); },
       "no place for the consistency flag."},
      {"consistency by name", [&](char* m) { return ts_sys_volume_consistent(m, docs, nullptr); },
       "no place for the consistency flag."},
      {"name", [&](char* m) { return ts_volume_get_name(m, h, nullptr); }, "no place for the name."},
      {"age", [&](char* m) { return ts_volume_get_age(m, h, nullptr); }, "no place for the age."},
      {"magic", [&](char* m) { return ts_volume_get_magic(m, h, nullptr); }, "no place for the magic number."},
      {"segment count", [&](char* m) { return ts_volume_get_segment_count(m, h, nullptr); }, "no place for the count."},
      {"segment count by name", [&](char* m) { return ts_volume_get_segment_count_by_name(m, docs, nullptr); },
       "no place for the count."},
      {"last segment", [&](char* m) { return ts_volume_get_last_segment(m, h, &a, nullptr, &c); },
       "no place for the size."},
      {"monitor",
       [&](char* m) {
         // The arguments match those of the by-name call above, except that the handle replaces
         // the name and the third &n is now null. That missing count is what the text reports.
         return ts_volume_monitor(m, h, state, nullptr, nullptr, nullptr, &u, &v, &a, &b, &r1, &r2, &c, &n, &n,
                                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
       },
       "no place for the count."},
      {"monitor by name",
       [&](char* m) {
         // Here the name is valid and the three counts have places, but the state is null, so the
         // complaint moves from the name to the state.
         return ts_volume_monitor_by_name(m, docs, nullptr, nullptr, nullptr, nullptr, &u, &v, &a, &b, &r1, &r2, &c,
                                          &n, &n, &n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
       },
       "no place for the state."},
      {"segment path", [&](char* m) { return ts_volume_get_volume_file_path(m, h, 0, nullptr, &n); },
       "no place for the path."},
      {"used size", [&](char* m) { return ts_volume_get_volume_file_used_size(m, h, 1, nullptr); },
       "no place for the size."},
      {"used size by extent", [&](char* m) { return ts_volume_get_volume_file_used_size_by_extent(m, h, 1, nullptr); },
       "no place for the size."},
      {"used segment count", [&](char* m) { return ts_volume_get_used_volume_file_count(m, h, nullptr); },
       "no place for the count."},
      {"age file count", [&](char* m) { return ts_volume_get_age_file_count(m, h, nullptr); },
       "no place for the count."},
      {"age file path", [&](char* m) { return ts_volume_get_age_file_path(m, h, 0, nullptr, &n); },
       "no place for the path."},
      {"volume devices, no list", [&](char* m) { return ts_volume_get_volume_device(m, docs, nullptr, &n); },
       "no place for the device list."},
      {"log devices, no count", [&](char* m) { return ts_volume_get_log_device(m, docs, &dirs, nullptr); },
       "no place for the count."},
      {"page usage", [&](char* m) { return ts_volume_format_page_usage(m, h, 1, nullptr); }, "no place for the text."},
      {"page ages", [&](char* m) { return ts_volume_format_page_age(m, h, 1, nullptr); }, "no place for the text."},
      {"page copy", [&](char* m) { return ts_volume_copy_page_data(m, h, 0, nullptr, &n); }, "no place for the page."},
      {"page copy in segment",
       [&](char* m) { return ts_volume_copy_page_data_in_segment(m, h, 0, 0, nullptr, &n); },
       "no place for the page."},
      {"record", [&](char* m) { return ts_volume_format_record(m, h, 0, 0, text, nullptr); },
       "no place for the length."},
      {"directory open", [&](char* m) { return ts_dir_open(m, h, nullptr); }, "no place for the cursor."},
      {"directory read",
       [&](char* m) {
         // Reading needs a live cursor, or the call would be refused for the cursor and not for
         // the name. If the open fails, the 0 returned here makes the -1 check fail.
         if (ts_dir_open(m, h, &cursor) < 0) return 0;
         int r = ts_dir_read_curr_entry(m, cursor, nullptr);
         // The close gets a buffer of its own, so that it cannot overwrite the refusal text in m
         // before the loop compares it.
         char ignored[kMsg];
         ts_dir_close(ignored, cursor);
         return r;
       },
       "no place for the name."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.call);
    // Several neighbouring rows expect the same text. Without this reset, a call that fails
    // silently would pass on the text left by the row before.
    snprintf(msg_, sizeof msg_, "unchanged");
    EXPECT_EQ(k.run(msg_), -1);
    EXPECT_STREQ(msg_, k.text);
  }
  EXPECT_EQ(other, -1);  // no handle was opened
  // A refused call must not leave a transaction open behind it.
  EXPECT_EQ(ts_sys_get_transaction_count(), 0);

  // The exports without a message buffer leave out what has no place.
  ts_sys_get_handle_status(nullptr, &n, nullptr, nullptr, nullptr, nullptr);
  // Only one place was given, and it is filled although its neighbours are null.
  EXPECT_EQ(n, 30);
  // The same rule with a longer list: the third place receives its value and the null ones are
  // skipped.
  ts_sys_monitor_buffer_cache(nullptr, nullptr, &a, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(a, 4096);
  // With no buffer to write into, the formatters hand back null instead of a text. The session and
  // the volume are open here, so the handles are not the reason.
  EXPECT_EQ(ts_format_session_handle(nullptr, session_), nullptr);
  EXPECT_EQ(ts_format_volume_handle(nullptr, volume_), nullptr);
  EXPECT_EQ(ts_format_table_handle(nullptr, 0), nullptr);
}

// Counts larger than any array of the caller (INT_MAX, one past the
// limits) are refused before an entry is read or cleared; at the limits
// the calls run.
TEST_F(BadCalls, PatchCountsPastTheArraysAreRefused) {
  // The expected texts below contain 65537 for one past each limit, so they assume that both
  // limits are 65536.
  constexpr int kBlocks = TS_PATCH_MAX_BLOCKS, kFiles = TS_PATCH_MAX_FILES;
  // Sized exactly to the limits: a call at the limit may touch each entry, while a larger count
  // would lead past the end. The entries start null, so no patch memory is held yet.
  std::vector<char*> blocks(kBlocks, nullptr), files(kFiles, nullptr);
  std::vector<int> block_bytes(kBlocks, 0), file_bytes(kFiles, 0);
  int used_blocks = 0, used_files = 0, last = 0, last_bytes = 0;
  const T_HANDLE h = volume_;
  char* const docs = name_;
  // Fixes the other arguments so that a row varies only the two counts. The arrays stay the same
  // size whatever count is claimed.
  auto create = [&](char* m, int max_blocks, int max_files) {
    return ts_volume_create_patch_for_incremental_copy(m, h, 0, blocks.data(), block_bytes.data(), max_blocks,
                                                       files.data(), file_bytes.data(), max_files, &used_blocks,
                                                       &used_files, &last, &last_bytes);
  };
  // Takes the pointers back by handle. It needs no byte counts, unlike the put below.
  auto destroy = [&](char* m, int block_count, int file_count) {
    return ts_volume_destroy_patch_for_incremental_copy(m, h, blocks.data(), block_count, files.data(), file_count);
  };
  // Works on the volume by name where the other two use the handle. It passes the same arrays, so
  // the counts are again the only thing that varies.
  auto put = [&](char* m, int block_count, int file_count) {
    return ts_volume_put_patch_for_incremental_copy(m, docs, blocks.data(), block_bytes.data(), block_count,
                                                    files.data(), file_bytes.data(), file_count, 1, 0, 0, 0);
  };
  struct Case {
    const char* call;
    std::function<int(char*)> run;
    // Both counts appear in the text even when only one is wrong. The create speaks of patch room,
    // since its counts are capacities; the other two speak of a patch count.
    const char* text;
  } cases[] = {
      {"create, INT_MAX blocks", [&](char* m) { return create(m, INT_MAX, 0); },
       "patch room out of range (2147483647 blocks, 0 files)."},
      {"create, INT_MAX files", [&](char* m) { return create(m, 1, INT_MAX); },
       "patch room out of range (1 blocks, 2147483647 files)."},
      {"create, one block past", [&](char* m) { return create(m, kBlocks + 1, 0); },
       "patch room out of range (65537 blocks, 0 files)."},
      {"create, negative", [&](char* m) { return create(m, -1, 0); },
       "patch room out of range (-1 blocks, 0 files)."},
      {"destroy, INT_MAX blocks", [&](char* m) { return destroy(m, INT_MAX, 0); },
       "patch count out of range (2147483647 blocks, 0 files)."},
      {"destroy, INT_MAX files", [&](char* m) { return destroy(m, 0, INT_MAX); },
       "patch count out of range (0 blocks, 2147483647 files)."},
      {"destroy, one file past", [&](char* m) { return destroy(m, 0, kFiles + 1); },
       "patch count out of range (0 blocks, 65537 files)."},
      {"put, INT_MAX blocks", [&](char* m) { return put(m, INT_MAX, 0); },
       "patch count out of range (2147483647 blocks, 0 files)."},
      {"put, INT_MAX files", [&](char* m) { return put(m, 0, INT_MAX); },
       "patch count out of range (0 blocks, 2147483647 files)."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.call);
    snprintf(msg_, sizeof msg_, "unchanged");
    // Only the sign of the result is fixed here; the exact text tells which check refused the
    // call.
    EXPECT_LT(k.run(msg_), 0);
    EXPECT_STREQ(msg_, k.text);
  }
  // At the limits: the whole patch of the new volume, then its destroy.
  ASSERT_EQ(create(msg_, kBlocks, kFiles), 0) << msg_;
  // Even a new volume yields a block. Without one, the null check on blocks[0] below would show
  // nothing, as the array starts out null.
  EXPECT_GE(used_blocks, 1);
  // Passes the full limits and not the used counts, so the destroy must accept the null entries
  // behind the used ones.
  EXPECT_EQ(destroy(msg_, kBlocks, kFiles), 0) << msg_;
  // The destroy clears the entry as well, so the caller is not left with a pointer to a block that
  // has been given back.
  EXPECT_EQ(blocks[0], nullptr);
}

// A closed cursor is refused, never freed or read again.
TEST_F(BadCalls, ADirectoryCursorIsRefusedAfterItsClose) {
  long cursor = 0;
  ASSERT_EQ(ts_dir_open(msg_, volume_, &cursor), 0) << msg_;
  // A cursor that was really opened is never 0 here, the value the variable started with.
  ASSERT_NE(cursor, 0);
  char name[32];
  // The 1 means that there is no entry to read; it differs from the -1 of a refusal, so an empty
  // directory is not an error.
  EXPECT_EQ(ts_dir_read_curr_entry(msg_, cursor, name), 1) << msg_;  // a new volume names nothing
  ASSERT_EQ(ts_dir_close(msg_, cursor), 0) << msg_;

  long reopened = 0;
  ASSERT_EQ(ts_dir_open(msg_, volume_, &reopened), 0) << msg_;  // the same slot, a new generation
  char text[64];
  // The value of the cursor is not known beforehand, so the expected text is built from it, in
  // upper-case hexadecimal as the library prints it.
  snprintf(text, sizeof text, "invalid directory cursor %lX.", cursor);
  // Works out to 0x7FFF0005, so its text ends in "7FFF0005." and differs from that of the closed
  // cursor.
  const long made_up = 0x7FFF0000L | 5;
  char made_up_text[64];
  snprintf(made_up_text, sizeof made_up_text, "invalid directory cursor %lX.", made_up);
  struct Case {
    const char* call;
    // These lambdas write straight into msg_ of the fixture, so they need no buffer argument.
    std::function<int()> run;
    const char* text;
  } cases[] = {
      {"close again", [&] { return ts_dir_close(msg_, cursor); }, text},
      {"read after close", [&] { return ts_dir_read_curr_entry(msg_, cursor, name); }, text},
      {"close of a cursor never opened", [&] { return ts_dir_close(msg_, made_up); }, made_up_text},
      {"read of a cursor never opened", [&] { return ts_dir_read_curr_entry(msg_, made_up, name); }, made_up_text},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.call);
    // Closing twice is an error that is reported, not a success that does nothing.
    EXPECT_EQ(k.run(), -1);
    EXPECT_STREQ(msg_, k.text);
  }
  // The cursor opened since is untouched by all of it.
  EXPECT_EQ(ts_dir_read_curr_entry(msg_, reopened, name), 1) << msg_;
  // The 0 shows that neither refused close released this cursor by mistake, although the old one
  // had used the same slot.
  EXPECT_EQ(ts_dir_close(msg_, reopened), 0) << msg_;
}

}  // namespace
