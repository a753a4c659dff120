// Which search exports serve a view: a table handle that the frame takes
// for a view is refused by every search export with "unsupported function
// for view." except the two statement calls, which run their worker.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>

#include "src-ts/hwzl.h"
#include "src-ts/ts-frame.h"
#include "src-ts/ts-ftbl2.h"
#include "tests/hwzl-api/hwzl_open_table.h"

namespace {

// Ignores its handle and answers 1, so once this is installed as the hook every table handle
// counts as a view and the test needs no real one.
int always_view(C_TABLE_HANDLE*) { return 1; }

// Opens an ordinary table with an index on title, then makes the frame take it for a view. The
// order matters: the index is created while the handle still counts as a table.
class ViewFrame : public OpenTable {
 protected:
  ViewFrame() : OpenTable({{"id", "INT32 PRIMARY"}, {"title", "STRING"}, {"num", "INT32 META"}}, "SHELF") {}
  void SetUp() override {
    OpenTable::SetUp();
    // A fatal failure inside the base SetUp only leaves that function, so without this check the
    // index would be created on a table that may not be open.
    if (HasFatalFailure()) return;
    char* members[] = {(char*)"title"};
    ASSERT_EQ(ts_table_create_index(msg_, table_, (char*)"ix_title", members, 1), 0) << msg_;
    // Only the view test changes here; the name lookup passed is the same one that TearDown
    // passes.
    frame_set_table_hooks(ftbl_handle_table_name, always_view);
  }
  void TearDown() override {
    // The hook is set without naming a handle, so it would outlast this fixture. It is removed
    // before the base TearDown, which then meets an ordinary table again.
    frame_set_table_hooks(ftbl_handle_table_name, nullptr);
    OpenTable::TearDown();
  }
};

TEST_F(ViewFrame, OnlyTheStatementCallsServeAView) {
  // Static storage lets the lambdas below use these arrays without capturing them, and writable
  // arrays fit the char* parameters of the exports.
  static char title[] = "title", apple[] = "apple", none[] = "", num[] = "num";
  static char where[] = "title = 'apple'";
  struct {
    const char* what;
    std::function<int(char*, int)> call;
    // Chooses the expectation: true wants a return of 0, false wants -1 together with the exact
    // refusal message.
    bool served;
  } cases[] = {
      {"add_search_query",
       [](char* m, int t) { return ts2_table_add_search_query(m, t, title, apple, none, 0, 0, 0, 0, 0, 0); }, false},
      {"add_select_query", [](char* m, int t) { return ts2_table_add_select_query(m, t, where, none); }, false},
      {"add_search_query_by_record_no",
       [](char* m, int t) { return ts2_table_add_search_query_by_record_no(m, t, title, title, 0, 0, 0, 0); },
       false},
      {"add_search_query_by_record_value",
       [](char* m, int t) {
         return ts2_table_add_search_query_by_record_value(m, t, title, title, apple, 5, 0, 0);
       },
       false},
      {"search",
       [](char* m, int t) {
         // These outputs start unset and are never read; the check looks only at the return code
         // and the message.
         int ids[2], returned, total, length;
         unsigned int ranks[2];
         char keywords[8];
         return ts2_table_search(m, t, ids, ranks, 0, 2, &returned, &total, keywords, &length, 8);
       },
       false},
      {"select_entry",
       [](char* m, int t) {
         char key[8];
         char* keys[] = {key};
         int list[1];
         int* lists[] = {list};
         int count, counts[1];
         return ts2_table_select_entry(m, t, 1, 1, 8, keys, lists, &count, counts, 0);
       },
       false},
      {"load_page_rank_field", [](char* m, int t) { return ts2_table_load_page_rank_field(m, t, num); }, false},
      {"set_search_condition", [](char* m, int t) { return ts2_table_set_search_condition(m, t, 0, 0); }, false},
      {"control_relevant_keyword_count",
       [](char* m, int t) { return ts_table_control_relevant_keyword_count(m, t, nullptr, 0, 0); }, false},
      {"qx_retrieve",
       [](char* m, int t) {
         int ids[2], match[2], returned, total, found;
         unsigned int ranks[2];
         return ts_table_qx_retrieve(m, t, ids, ranks, match, &returned, &total, 0, 2, 0, nullptr, nullptr, &found,
                                     0, where, none, 0, 0);
       },
       false},
      {"qx_search",
       [](char* m, int t) {
         int ids[2], match[2], returned, total, found;
         unsigned int ranks[2];
         return ts_table_qx_search(m, t, ids, ranks, match, &returned, &total, 0, 2, 0, nullptr, nullptr, &found, 0);
       },
       false},
      {"read_record_by_primary_key",
       [](char* m, int t) {
         // The fixture itself stores no record, so a -1 alone could also mean a failed lookup; the
         // message comparison is what ties the failure to the view.
         char* keys[] = {(char*)"1"};
         char* values[4];
         int lengths[4], id, count;
         return ts2_table_read_record_by_primary_key(m, t, keys, 1, values, lengths, &id, &count);
       },
       false},
      {"get_document_frequency",
       [](char* m, int t) {
         int posts, occurrences;
         return ts_table_get_document_frequency(m, t, title, apple, &posts, &occurrences);
       },
       false},
      {"get_first_record",
       [](char* m, int t) {
         char* values[4];
         int lengths[4], count;
         return ts2_table_get_first_record(m, t, title, values, lengths, &count);
       },
       false},
      {"get_next_record",
       [](char* m, int t) {
         // No successful get_first_record comes before this call, since the case above it expects
         // a refusal.
         char* values[4];
         int lengths[4], count;
         return ts2_table_get_next_record(m, t, values, lengths, &count);
       },
       false},
      {"cluster_record",
       [](char* m, int t) {
         int ids[] = {0}, out1, out4;
         char* out2 = nullptr;
         int* out3 = nullptr;
         char* fields[] = {title};
         return ts_table_cluster_record(m, t, &out1, &out2, &out3, &out4, ids, 1, nullptr, 0, fields, 1, none, 0, 0,
                                        0, 0, 0, 0);
       },
       false},
      {"cluster_record2",
       [](char* m, int t) {
         int ids[] = {0}, out2, out3, out4;
         char* out1 = nullptr;
         return ts_table_cluster_record2(m, t, title, ids, 1, 0, 0, &out1, 0, &out2, &out3, 0, &out4);
       },
       false},
      {"select",
       [](char* m, int t) {
         int ids[2], returned, total;
         char keywords[8];
         return ts_table_select(m, t, where, none, 0, 0, 0, ids, 2, &returned, &total, keywords, 8);
       },
       true},
      {"select all",
       [](char* m, int t) {
         // This variant passes a null keyword buffer with size 0 and must still return 0.
         int ids[2], returned, total;
         return ts_table_select(m, t, none, none, 0, 0, 0, ids, 2, &returned, &total, nullptr, 0);
       },
       true},
      {"retrieve",
       [](char* m, int t) {
         int ids[2], returned, total;
         unsigned int ranks[2];
         char keywords[8];
         return ts_table_retrieve(m, t, where, none, 0, 0, 0, ids, ranks, 2, &returned, &total, keywords, 8);
       },
       true},
  };
  for (const auto& c : cases) {
    // All cases share one message buffer. Without this reset, the refusal left by cluster_record2
    // could still be there when select is checked, and a refused case could pass on the text of
    // the one before it.
    msg_[0] = 0;
    int r = c.call(msg_, table_);
    if (c.served) {
      // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports every
      // export that differs, by its name.
      EXPECT_EQ(r, 0) << c.what << ": " << msg_;
      EXPECT_STRNE(msg_, "unsupported function for view.") << c.what;
    } else {
      EXPECT_EQ(r, -1) << c.what;
      EXPECT_STREQ(msg_, "unsupported function for view.") << c.what;
    }
  }
}

}  // namespace
