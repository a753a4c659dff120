/*
 * Checks the line editor's history and its word completion without a terminal, by direct calls.
 * The history tests build a base path, let the editor load and append to the `.hst` file beside
 * it, and compare the entries in memory with the bytes on disk both before and after finalize. The
 * completion test needs no editor, only a word list.
 */
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "sys/sy-line.h"

namespace {

// The process id keeps test processes running at the same time off each other's files.
std::string temp_base(const char* name) { return std::string(TQV_TEST_TMP) + "/sy-line-" + name + "-" + std::to_string(getpid()); }

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SyLineHistory, TheSixtyFifthLineDropsTheOldestAndTheFileKeepsSixtyFour) {
  std::string base = temp_base("full");
  unlink((base + ".hst").c_str());
  C_LINE_EDITOR editor;
  sy_line_editor_init(&editor, base.c_str());
  for (int i = 0; i < 65; i++) ASSERT_EQ(sy_line_history_add(&editor, ("line " + std::to_string(i)).c_str(), 1), 0);
  EXPECT_EQ(editor.count, 64);
  EXPECT_STREQ(sy_line_history_entry(&editor, 0), "line 1");
  EXPECT_STREQ(sy_line_history_entry(&editor, 63), "line 64");
  EXPECT_STREQ(sy_line_history_entry(&editor, 64), "");
  EXPECT_STREQ(sy_line_history_entry(&editor, -1), "");
  sy_line_editor_finalize(&editor);
  std::string text = read_file(base + ".hst");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 64);
  EXPECT_EQ(text.rfind("line 1\n", 0), 0u);
  unlink((base + ".hst").c_str());
}

// Blank lines are dropped, line ends (either kind) are cut, and a last line
// without its end stays whole; what the editor adds is appended at once.
TEST(SyLineHistory, FileIsReadBackAndAddedLinesAppended) {
  std::string base = temp_base("file");
  {
    std::ofstream out(base + ".hst", std::ios::binary);
    out << "first\r\n \t\r\n\nsecond\nlast without end";
  }
  C_LINE_EDITOR editor;
  sy_line_editor_init(&editor, base.c_str());
  ASSERT_EQ(editor.count, 3);
  EXPECT_STREQ(sy_line_history_entry(&editor, 0), "first");
  EXPECT_STREQ(sy_line_history_entry(&editor, 1), "second");
  EXPECT_STREQ(sy_line_history_entry(&editor, 2), "last without end");
  ASSERT_EQ(sy_line_editor_add(&editor, "added"), 0);
  EXPECT_NE(read_file(base + ".hst").find("last without endadded\n"), std::string::npos)
      << "the line is appended to the file as it is";
  sy_line_editor_finalize(&editor);
  // After finalize the file holds one entry per line, so the two lines run together above are
  // apart again.
  EXPECT_EQ(read_file(base + ".hst"), "first\nsecond\nlast without end\nadded\n");
  unlink((base + ".hst").c_str());
}

// A pending line is kept once, and the next line added takes its place.
TEST(SyLineHistory, PendingLineIsReplacedByTheNextLine) {
  C_LINE_EDITOR editor;
  // Nothing creates this directory, so the history starts empty.
  sy_line_editor_init(&editor, (temp_base("pending") + "/absent").c_str());
  sy_line_history_add(&editor, "kept", 1);
  sy_line_history_add(&editor, "draft", 0);
  sy_line_history_add(&editor, "draft", 0);
  EXPECT_EQ(editor.count, 2);
  EXPECT_EQ(editor.committed, 0);
  sy_line_history_add(&editor, "done", 1);
  // "done" took index 1 from "draft", hence still two entries.
  EXPECT_EQ(editor.count, 2);
  EXPECT_STREQ(sy_line_history_entry(&editor, 1), "done");
  EXPECT_EQ(editor.committed, 1);
  sy_line_editor_finalize(&editor);
}

TEST(SyLineComplete, FirstMatchAndCommonPrefix) {
  const char* words[] = {"SELECT", "SELF", "sum"};
  struct Case {
    const char* text;
    int index;
    int length;
  };
  // Matching ignores case: "se" fits SELECT and SELF, which share three letters, so the first
  // index and length 3 come back.
  const Case cases[] = {
      {"s", 0, 1},     // sum shares only the s
      {"se", 0, 3},
      {"sele", 0, 6},  // only SELECT
      {"su", 2, 3},
      {"x", -1, 0},
      {"selects", -1, 0},  // longer than every word
  };
  for (const Case& c : cases) {
    // No case expects 7, so an output left unset shows up.
    int index = 7, length = 7;
    sy_line_complete(words, 3, c.text, &index, &length);
    EXPECT_EQ(index, c.index) << c.text;
    if (c.index >= 0) {
      EXPECT_EQ(length, c.length) << c.text;
    }
  }
}

}  // namespace
