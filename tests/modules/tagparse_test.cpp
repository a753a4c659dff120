// The tagged-record parser module through the kernel's fml adapter: the
// line and stream modes, reference values, the value limit, the kernel's
// heap shared with the module, and the failures with their texts.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src-ts/ts-log.h"
#include "src-ts/ts-mod-fml.h"
#include "sys/sy-heap.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-log_capture.h"
#include "tests/src-ts/ts-mod_fixture.h"

namespace {

using Record = std::vector<std::string>;  // "(null)" for a null value

// A parser of the product's module over a heap of the kernel's, which must
// be empty again once the parser is gone.
class Parser {
 public:
  Parser(std::vector<const char*> starts, std::vector<const char*> ends, std::vector<int32_t> kinds,
         std::vector<int32_t> map, int32_t limit = 1000)
      : starts_(starts), ends_(ends), kinds_(kinds), map_(map) {
    dir_.install_product(FML_MODULE_FILE);
    mod_fml_init(&m_, dir_.path());
    char msg[SY_MSG_SIZE] = "";
    EXPECT_EQ(sy_heap_init(msg, &heap_, 2, 1 << 20, 256, 0), 0) << msg;
    result_ = mod_fml_create(msg_, &m_, map_.data(), (int32_t)map_.size(), starts_.data(),
                             ends_.data(), kinds_.data(), (int32_t)starts_.size(), limit, &heap_,
                             &parser_);
  }
  ~Parser() {
    char msg[SY_MSG_SIZE] = "";
    if (parser_) mod_fml_destroy(msg, &m_, parser_);
    EXPECT_EQ(sy_heap_check_empty(&heap_), 0) << "the parser left memory on the heap";
    sy_heap_finalize(&heap_);
    mod_fml_free(&m_);
  }
  int created() const { return result_; }
  const char* msg() const { return msg_; }
  int open_string(const std::string& text, int mode) {
    text_ = text;
    return mod_fml_open_string(msg_, &m_, parser_, text_.data(), (int32_t)text_.size(), mode);
  }
  int open_file(const std::string& path, const char* short_name, int mode) {
    return mod_fml_open_file(msg_, &m_, parser_, path.c_str(), short_name, mode);
  }
  // Every record up to the end; stops at a failure, kept in last().
  std::vector<Record> all() {
    std::vector<Record> out;
    for (;;) {
      char** values = nullptr;
      int32_t* lengths = nullptr;
      last_ = mod_fml_parse(msg_, &m_, parser_, &values, &lengths);
      if (last_ != 0) break;
      Record r;
      for (size_t i = 0; i < map_.size(); i++)
        r.push_back(values[i] ? std::string(values[i], (size_t)lengths[i]) : "(null)");
      out.push_back(r);
    }
    mod_fml_close(msg_, &m_, parser_);
    return out;
  }
  int last() const { return last_; }

 private:
  ModuleDir dir_;
  C_FML_MODULE m_;
  C_PAGE_HEAP heap_{};
  std::vector<const char*> starts_, ends_;
  std::vector<int32_t> kinds_, map_;
  std::string text_;
  void* parser_ = nullptr;
  char msg_[SY_MSG_SIZE] = "";
  int result_ = -99;
  int last_ = -99;
};

TEST(Tagparse, LineModesSplitRecordsWhereATagRepeatsOrComesEarlier) {
  struct {
    int mode;
    const char* text;
    std::vector<Record> records;
  } cases[] = {
      // A later tag continues the record; the same or an earlier tag opens
      // the next; untagged lines belong to the current field; lines before
      // the first tagged one are skipped.
      {0, "skip\nTI a\nAB b\nc\nTI d\n", {{"a\n", "b\nc\n"}, {"d\n", "(null)"}}},
      {0, "TI a\nAB b\nAB c\n", {{"a\n", "b\n"}, {"(null)", "c\n"}}},
      // Mode 1: the tag ends the line, the text before it is the field's.
      {1, "a TI\nb AB\nc\nd TI\n", {{"a ", "b c\n"}, {"d ", "(null)"}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.mode == 0) {
      Parser p({"TI ", "AB "}, {"", ""}, {0, 0}, {0, 1});
      ASSERT_EQ(p.created(), 0) << p.msg();
      ASSERT_EQ(p.open_string(c.text, c.mode), 0);
      EXPECT_EQ(p.all(), c.records);
      EXPECT_EQ(p.last(), 1);
    } else {
      Parser p({"TI\n", "AB\n"}, {"", ""}, {0, 0}, {0, 1});
      ASSERT_EQ(p.created(), 0) << p.msg();
      ASSERT_EQ(p.open_string(c.text, c.mode), 0);
      EXPECT_EQ(p.all(), c.records);
      EXPECT_EQ(p.last(), 1);
    }
  }
}

TEST(Tagparse, StreamModesAndAnEndTagThatTurnsALineModeIntoPairs) {
  struct {
    std::vector<const char*> starts, ends;
    int mode;
    const char* text;
    std::vector<Record> records;
  } cases[] = {
      {{"A:", "B:"}, {"", ""}, 2, "A:1B:2A:3B:4", {{"1", "2"}, {"3", "4"}}},
      {{";", "|"}, {"", ""}, 3, "x;y|z;w|", {{"x", "y"}, {"z", "w"}}},
      {{"<t>", "<u>"}, {"</t>", "</u>"}, 20, "<t>x</t><u>yy</u>", {{"x", "yy"}}},
      // A non-empty end tag makes any mode the pair mode.
      {{"<t>", "<u>"}, {"</t>", "</u>"}, 0, "<t>x</t>\n<u>yy</u>", {{"x", "yy"}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    Parser p(c.starts, c.ends, {0, 0}, {0, 1});
    ASSERT_EQ(p.created(), 0) << p.msg();
    ASSERT_EQ(p.open_string(c.text, c.mode), 0);
    EXPECT_EQ(p.all(), c.records);
    EXPECT_EQ(p.last(), 1);
  }
}

TEST(Tagparse, ReferenceFieldsNameTheirBytesInTheSourceFile) {
  std::string path = std::string(TQV_SOURCE_DIR) + "/tests/data/tagparse/records.txt";
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::string bytes(4096, '\0');
  bytes.resize(fread(bytes.data(), 1, bytes.size(), f));
  fclose(f);
  // TI as text, AB as a reference to the source name, and again to the
  // short name; field 2 shares the TI tag with field 0.
  Parser p({"TI ", "AB "}, {"", ""}, {0, 1}, {0, 1, 0});
  ASSERT_EQ(p.created(), 0) << p.msg();
  ASSERT_EQ(p.open_file(path, "records", 0), 0) << p.msg();
  std::vector<Record> got = p.all();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0][0], "Seoul subway map\n");
  EXPECT_EQ(got[0][2], got[0][0]);
  for (auto& r : got) {
    long long offset = -1;
    int length = -1, used = 0;
    ASSERT_EQ(sscanf(r[1].c_str(), "%lld %d %n", &offset, &length, &used), 2) << r[1];
    EXPECT_EQ(r[1].substr((size_t)used), path);
    std::string referenced = bytes.substr((size_t)offset, (size_t)length);
    EXPECT_EQ(referenced, r == got[0] ? "Line 2 runs in a loop\naround the city centre.\n"
                                      : "Ferries leave hourly.\n");
  }

  Parser pair({"<t>"}, {"</t>"}, {2}, {0});
  ASSERT_EQ(pair.created(), 0) << pair.msg();
  ASSERT_EQ(pair.open_file(path, "short", 20), 0);
  EXPECT_EQ(pair.all(), std::vector<Record>{});
}

TEST(Tagparse, APairReferenceCountsFromTheFieldsFirstByte) {
  std::string path = std::string(TQV_TEST_TMP) + "/tagparse-pair.txt";
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("<t>x</t>", f);
  fclose(f);
  Parser p({"<t>"}, {"</t>"}, {1}, {0});
  ASSERT_EQ(p.open_file(path, "s", 20), 0) << p.msg();
  EXPECT_EQ(p.all(), std::vector<Record>{{"3 1 " + path}});
  remove(path.c_str());
}

TEST(Tagparse, ValuesAreCutToTheLimitAndAnEmptySourceHasNoRecord) {
  Parser p({"TI "}, {""}, {0}, {0}, 4);
  ASSERT_EQ(p.open_string("TI abcdefgh\n", 0), 0);
  EXPECT_EQ(p.all(), std::vector<Record>{{"abcd"}});
  ASSERT_EQ(p.open_string("", 0), 0);
  EXPECT_EQ(p.all(), std::vector<Record>{});
  EXPECT_EQ(p.last(), 1);
  // A value much larger than one block of its list still comes whole.
  Parser big({"TI "}, {""}, {0}, {0}, 100000);
  ASSERT_EQ(big.open_string("TI " + std::string(4000, 'y') + "\n" + std::string(30000, 'z'), 0), 0);
  std::vector<Record> got = big.all();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0][0].size(), 4001u + 30000u);
}

TEST(Tagparse, FailuresGiveTheirTexts) {
  {
    Parser p({"TI "}, {""}, {0}, {0});
    EXPECT_EQ(p.open_file(std::string(TQV_TEST_TMP) + "/no-such-file.txt", "n", 0), -1);
    EXPECT_NE(strstr(p.msg(), "cannot open file '"), nullptr) << p.msg();
    EXPECT_NE(strstr(p.msg(), "' (C84153)"), nullptr) << p.msg();
    ASSERT_EQ(p.open_string("TI a\n", 7), 0);
    EXPECT_EQ(p.all(), std::vector<Record>{});
    EXPECT_EQ(p.last(), -1);
    EXPECT_STREQ(p.msg(), "failed to read formatted documents.");
  }
  {
    // A field that names a tag the parser does not have.
    Parser p({"TI "}, {""}, {0}, {0, 3});
    EXPECT_EQ(p.created(), -1);
    EXPECT_STREQ(p.msg(), "field 1 names tag 3 of 1.");
  }
  {
    // A tag longer than a line is refused when the parser is made; one of
    // the longest length reads its records, also as the next field's end.
    std::string longest(FML_MAX_TAG_LENGTH, 'T'), longer(FML_MAX_TAG_LENGTH + 1, 'T');
    for (int which = 0; which < 2; which++) {
      std::vector<const char*> starts = {"A ", longer.c_str()}, ends = {"", ""};
      if (which == 1) std::swap(starts, ends);
      Parser p(starts, ends, {0, 0}, {0, 1});
      EXPECT_EQ(p.created(), -1) << which;
      EXPECT_STREQ(p.msg(), "tag 1 longer than 4095 bytes.");
    }
    Parser p({"A ", longest.c_str()}, {"", ""}, {0, 0}, {0, 1});
    ASSERT_EQ(p.created(), 0) << p.msg();
    ASSERT_EQ(p.open_string("A one" + longest + "two", FML_MODE_STREAM_NEXT), 0) << p.msg();
    std::vector<Record> want = {{"one", "two"}};
    EXPECT_EQ(p.all(), want);
  }
  {
    ModuleDir dir;
    C_FML_MODULE m;
    mod_fml_init(&m, dir.path());
    char msg[SY_MSG_SIZE] = "";
    EXPECT_EQ(mod_fml_close(msg, &m, nullptr), -1);
    EXPECT_STREQ(msg, "fml parser module not installed.");
    dir.install_garbage(FML_MODULE_FILE);
    EXPECT_EQ(mod_fml_close(msg, &m, nullptr), -1);
    EXPECT_STREQ(msg, "fml parser module corrupted.");
    {
      // A file that loads but lacks the entries is as corrupted, and the
      // log says so as it does for a file the loader refuses.
      LogCapture log("tagparse", LOG_ERROR);
      dir.install_fixture("zip_half", FML_MODULE_FILE);
      EXPECT_EQ(mod_fml_close(msg, &m, nullptr), -1);
      EXPECT_STREQ(msg, "fml parser module corrupted.");
      EXPECT_EQ(log.text(), "Error: \n");
    }
    mod_fml_free(&m);
  }
}

}  // namespace
