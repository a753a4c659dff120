// The summarizer adapter with the product's summary module: its load
// failures name the module and clear once the file is right, and a loaded
// module writes the passage of the sample in tests/data/summary.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-mod-summary.h"
#include "src-ts/ts-mod-table.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-mod_fixture.h"
#include "tests/sys/sy-heap_fixture.h"

namespace {


// Runs the summarizer on module files that a test places in the fixture's directory after the
// module record has been bound to it, so loading is put off until a summary is asked for. Two
// tests go through that record by way of a shared helper, which hands back the return code and the
// text. The last one leaves the record alone and reaches the module through a table it puts into
// the current workspace.
class Summary : public ::testing::Test {
 protected:
  void SetUp() override { mod_summary_init(&s_, dir_.path()); }
  void TearDown() override { mod_summary_free(&s_); }
  // The size goes to the module unchecked against the local buffer, so callers must keep it at 512
  // or less. On failure the result is emptied, which makes the return code the only sign that
  // tells a failure from an empty summary.
  int summarize(const char* keywords, const std::string& text, const char* before,
                const char* after, int size, std::string* got) {
    char out[512];
    int len = -1;
    int r = mod_summarize_text(msg_, &s_, keywords, text.c_str(), (int)text.size(), before, after,
                               out, size, &len);
    *got = r == 0 ? std::string(out, len) : std::string();
    return r;
  }
  ModuleDir dir_;
  C_SUMMARY_MODULE s_;
  char msg_[SY_MSG_SIZE] = "";
};

TEST_F(Summary, LoadFailuresGiveTheirTextsAndTheNextCallLoadsTheMendedFile) {
  struct Case {
    const char* what;
    void (*install)(ModuleDir*);
    const char* text;
  } cases[] = {
      {"no file", [](ModuleDir*) {}, "automatic summarization module not installed."},
      {"not a library", [](ModuleDir* d) { d->install_garbage(SUMMARY_MODULE_FILE); },
       "automatic summarization module corrupted."},
      {"no entry", [](ModuleDir* d) { d->install_fixture("zip_half", SUMMARY_MODULE_FILE); },
       "automatic summarization module not properly installed."},
  };
  std::string got;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the case before installed; otherwise "no file" would be the only case sure of
    // its starting state.
    dir_.remove(SUMMARY_MODULE_FILE);
    c.install(&dir_);
    EXPECT_EQ(summarize("x", "x y", "", "", 64, &got), -1);
    EXPECT_STREQ(msg_, c.text);
    // The slot must stay unloaded after a failure, because the call after the loop reuses this
    // same record and has to try the file again.
    EXPECT_EQ(s_.slot.loaded.load(), 0);
  }
  dir_.remove(SUMMARY_MODULE_FILE);
  dir_.install_product(SUMMARY_MODULE_FILE);
  ASSERT_EQ(summarize("y", "x y", "[", "]", 64, &got), 0) << msg_;
  EXPECT_EQ(got, "x [y]");
}

TEST_F(Summary, TheSampleGivesThePassageAroundItsKeywordsMarked) {
  dir_.install_product(SUMMARY_MODULE_FILE);
  std::string base = std::string(TQV_SOURCE_DIR) + "/tests/data/summary/";
  std::string text = read_whole_file(base + "news.txt");
  std::string keywords = read_whole_file(base + "news-keywords.txt");
  std::string got;
  ASSERT_EQ(summarize(keywords.c_str(), text, "<b>", "</b>", 120, &got), 0) << msg_;
  EXPECT_EQ(got, read_whole_file(base + "news-summary.txt"));
  // One byte below the 120 passed in, leaving room for a terminating 0.
  EXPECT_LE(got.size(), 119u);
}

TEST_F(Summary, TheExportGoesThroughTheWorkspacesTable) {
  ASSERT_EQ(conf_init(msg_, nullptr), 0) << msg_;
  Heap heap{8, 1 << 20};
  C_MODULE_TABLE* saved = wsp_current()->modules;
  C_MODULE_TABLE* t = nullptr;
  ASSERT_EQ(modtab_create(msg_, &t, dir_.path(), 4, &heap.h), 0) << msg_;
  wsp_current()->modules = t;
  char out[32];
  int len = -1;
  // With no message buffer given, the error text is expected in the workspace's default message.
  EXPECT_EQ(ts_mod_summarize_text(nullptr, "a", "a b", 3, "", "", out, sizeof out, &len), -1);
  EXPECT_STREQ(wsp_current()->default_message, "automatic summarization module not installed.");
  dir_.install_product(SUMMARY_MODULE_FILE);
  EXPECT_EQ(ts_mod_summarize_text(msg_, "b", "a b", 3, "", "", out, sizeof out, &len), 0);
  // The keyword "b" is found, but both marks are empty, so the three bytes come back unchanged.
  EXPECT_EQ(std::string(out, len), "a b");
  modtab_free(&t);
  // The workspace must get its former table back before the configuration is finalized, as the
  // test's own table is already freed.
  wsp_current()->modules = saved;
  conf_finalize();
}

}  // namespace
