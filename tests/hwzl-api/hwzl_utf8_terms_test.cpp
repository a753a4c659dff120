// Records written in UTF-8 (the charset code of "UTF8") through the
// kernel's exports alone, with the keyword library the kernel loads from
// the build's data location, and searched in natural language: each word
// finds exactly the records it stands in, whatever the letters around it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "tests/hwzl-api/hwzl_fixture.h"

namespace {

class Utf8Terms : public KernelFolder {
 protected:
  void SetUp() override {
    KernelFolder::SetUp();
    write(conf_, "SYS_LOG = \"" + log_ + "\"\nVOLUME = DOCS, \"" + dir_ + "/docs.rc\"\nDATA_LOCATION = \"" +
                     TQV_DATA_DIR + "\"\n");
    ASSERT_TRUE(start_docs(msg_, &session_, &volume_)) << msg_;
    char* names[] = {(char*)"NAME", (char*)"BODY"};
    char* types[] = {(char*)"STRING PRIMARY", (char*)"TEXT"};
    ASSERT_EQ(ts_volume_create_table(msg_, volume_, (char*)"NOTES", names, types, 2, nullptr, 0), 0) << msg_;
    int count = 0;
    ASSERT_EQ(ts_table_open(msg_, volume_, (char*)"NOTES", &table_, &count), 0) << msg_;
    char* members[] = {(char*)"BODY"};
    ASSERT_EQ(ts_table_create_index(msg_, table_, (char*)"NOTES_TEXT", members, 1), 0) << msg_;
  }
  void TearDown() override {
    if (table_ >= 0) ts_table_close(msg_, table_);
    KernelFolder::TearDown();
  }

  int insert(const std::string& name, const std::string& body) {
    char* values[] = {(char*)name.data(), (char*)body.data()};
    int lengths[] = {(int)name.size(), (int)body.size()};
    EXPECT_EQ(ts_table_insert_record(msg_, table_, values, lengths, 0, utf8_), 0) << msg_ << ": " << name;
    char* key[] = {(char*)name.data()};
    int id = -1;
    EXPECT_EQ(ts_table_get_record_no(msg_, table_, key, 1, &id), 0) << msg_;
    return id;
  }
  void commit() {
    ASSERT_EQ(ts_volume_eot(msg_, volume_), 0) << msg_;
    ASSERT_EQ(ts_volume_bot(msg_, volume_, 0, 0, 0), 0) << msg_;
  }
  std::set<int> search(const std::string& word) {
    std::string where = "BODY = '" + word + "' NATURAL";
    constexpr int kRoom = 16;
    std::vector<int> ids(kRoom), ranks(kRoom);
    int returned = 0, total = 0;
    char keywords[1024] = "";
    EXPECT_GE(ts_table_retrieve(msg_, table_, where.data(), nullptr, 0, utf8_, 0, ids.data(), ranks.data(), kRoom,
                                &returned, &total, keywords, (int)sizeof keywords),
              0)
        << msg_ << ": " << where;
    return std::set<int>(ids.begin(), ids.begin() + std::max(0, std::min(returned, kRoom)));
  }

  char msg_[1024] = "";
  int session_ = -1, volume_ = -1, table_ = -1;
  int utf8_ = ts_intern_charset("UTF8");
};

// Three Han characters that code page 949 does not hold: each is a term of
// its own, never one shared stand-in for all three.
TEST_F(Utf8Terms, HanCharactersOutsideTheKoreanCodePageFindOnlyTheirOwnRecord) {
  const char* const kHan[] = {"仮", "们", "亿"};
  int ids[3];
  for (int i = 0; i < 3; i++) ids[i] = insert("han" + std::to_string(i), std::string(kHan[i]) + " 설명 문서");
  commit();
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(kHan[i]);
    EXPECT_EQ(search(kHan[i]), std::set<int>{ids[i]});
  }
  EXPECT_EQ(search("설명").size(), 3u);
}

// A run of 2,000 Hangul syllables without a blank, then two words: the
// words after the long run are still indexed, whether the run is one
// syllable over and over, a cycle, random syllables or real words.
TEST_F(Utf8Terms, WordsAfterALongRunWithoutABlankAreFound) {
  std::vector<std::string> runs;
  runs.push_back("");
  for (int i = 0; i < 2000; i++) runs.back() += "가";
  runs.push_back("");
  const std::string cycle = "가나다라마";
  for (int i = 0; i < 2000; i++) runs.back() += cycle.substr((size_t)(i % 5) * 3, 3);
  runs.push_back("");
  unsigned x = 12345;
  for (int i = 0; i < 2000; i++) {
    x = x * 1103515245u + 12345u;
    unsigned cp = 0xAC00 + (x >> 8) % 11172;
    char b[4] = {(char)(0xE0 | (cp >> 12)), (char)(0x80 | ((cp >> 6) & 0x3F)), (char)(0x80 | (cp & 0x3F)), 0};
    runs.back() += b;
  }
  // Sentences of real words with their blanks taken out, as a page reduced
  // to Hangul alone: the analyser finds many words in such a run.
  const std::string sentences =
      "검색창에찾을낱말을적고입력키를누르면문서와편지와방문한웹페이지가함께나타납니다"
      "결과목록에서파일을고르면그파일을만든프로그램이열리고폴더를고르면파일관리자가열립니다";
  runs.push_back("");
  for (size_t at = 0; runs.back().size() < 2000 * 3; at = (at + 3) % sentences.size())
    runs.back() += sentences.substr(at, 3);
  std::vector<int> ids;
  for (size_t k = 0; k < runs.size(); k++) ids.push_back(insert("long" + std::to_string(k), runs[k] + " 사과 나무"));
  insert("other", "배 나무");
  commit();
  EXPECT_EQ(search("사과"), std::set<int>(ids.begin(), ids.end()));
}

}  // namespace
