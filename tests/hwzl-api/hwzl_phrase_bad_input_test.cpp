// Queries of split words and phrases that a user may type and that push
// the phrase path to its edges, over the build's keyword library: each is
// answered with the records that hold it (or none), never a crash or a
// hang. The records: the whole words, their parts apart, and one record
// whose word 키 stands 100,000 times before the one place where 키패드
// stands, so that the phrases there are past the 12 locations a post
// keeps and the first word's every occurrence is searched for.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "tests/hwzl-api/hwzl_fixture.h"

namespace {

constexpr int kRepeats = 100000;

const char* const kRecords[] = {
    "명령행을 입력하면 키패드로 숫자를 넣을 수 있습니다.",  // 0: both whole words
    "명령을 내립니다. 한 행을 지웁니다. 키를 누르고 터치패드를 씁니다.",  // 1: parts apart
    nullptr,  // 2: the long record
    "키패드",  // 3: the word alone
};

std::string long_record() {
  std::string s;
  s.reserve(kRepeats * 5 + 64);
  for (int i = 0; i < kRepeats; i++) s += "키 ";
  return s + "끝에 키패드가 있습니다.";
}

class PhraseEdges : public KernelFolder {
 protected:
  void SetUp() override {
    KernelFolder::SetUp();
    write(conf_, "SYS_LOG = \"" + log_ + "\"\nVOLUME = DOCS, \"" + dir_ + "/docs.rc\"\nDATA_LOCATION = \"" +
                     TQV_DATA_DIR + "\"\n");
    ASSERT_TRUE(start_docs(msg_, &session_, &volume_)) << msg_;
    char* names[] = {(char*)"name", (char*)"body"};
    char* types[] = {(char*)"STRING PRIMARY", (char*)"TEXT"};
    ASSERT_EQ(ts_volume_create_table(msg_, volume_, (char*)"T", names, types, 2, nullptr, 0), 0) << msg_;
    int count = 0;
    ASSERT_EQ(ts_table_open(msg_, volume_, (char*)"T", &table_, &count), 0) << msg_;
    char* members[] = {(char*)"body"};
    ASSERT_EQ(ts_table_create_index(msg_, table_, (char*)"ix_body", members, 1), 0) << msg_;
    const std::string longest = long_record();
    for (size_t i = 0; i < std::size(kRecords); i++) {
      std::string name = "r" + std::to_string(i), text = kRecords[i] != nullptr ? kRecords[i] : longest;
      char* values[] = {name.data(), text.data()};
      int lengths[] = {(int)name.size(), (int)text.size()};
      ASSERT_EQ(ts_table_insert_record(msg_, table_, values, lengths, 0, utf8_), 0) << msg_;
      char* key[] = {name.data()};
      int id = -1;
      ASSERT_EQ(ts_table_get_record_no(msg_, table_, key, 1, &id), 0) << msg_;
      ids_.push_back(id);
    }
    ASSERT_EQ(ts_volume_eot(msg_, volume_), 0) << msg_;
    ASSERT_EQ(ts_volume_bot(msg_, volume_, 0, 0, 0), 0) << msg_;
  }
  void TearDown() override {
    if (table_ >= 0) ts_table_close(msg_, table_);
    KernelFolder::TearDown();
  }

  // The records (by their place in kRecords) a where text finds; -1 in
  // *status on a refusal, with its message in msg_.
  std::set<int> search(const std::string& where, int charset, int* status) {
    int ids[16], ranks[16], returned = 0, total = 0;
    char keywords[1024] = "";
    msg_[0] = 0;
    *status = ts_table_retrieve(msg_, table_, (char*)where.c_str(), nullptr, 0, charset, 0, ids, ranks, 16,
                                &returned, &total, keywords, (int)sizeof keywords);
    std::set<int> out;
    for (int i = 0; i < std::min(returned, 16); i++)
      out.insert((int)(std::find(ids_.begin(), ids_.end(), ids[i]) - ids_.begin()));
    return out;
  }

  char msg_[1024] = "";
  int session_ = -1, volume_ = -1, table_ = -1;
  int utf8_ = ts_intern_charset("UTF8");
  std::vector<int> ids_;
};

}  // namespace

TEST_F(PhraseEdges, EachIsAnsweredWithTheRecordsThatHoldIt) {
  std::string thirty;
  for (int i = 0; i < 30; i++) thirty += (i > 0 ? " " : "") + std::string(i % 2 ? "키패드" : "명령행");
  struct Case {
    std::string words;
    const char* method;
    std::set<int> found;
  };
  const Case cases[] = {
      // Only split words: each must stand whole.
      {"명령행 키패드", "ALLWORDTHRUINDEX", {0}},
      {"키패드", "ALLWORDTHRUINDEX", {0, 2, 3}},
      // A phrase of one word is the word.
      {"\"키패드\"", "ALLWORD", {0, 2, 3}},
      // The long record's 키 stands before 끝 only past the cap, 100,000
      // occurrences in.
      {"\"키 끝\"", "ALLWORD", {2}},
      {"\"끝 키\"", "ALLWORD", {2}},
      {"\"끝 명령\"", "ALLWORD", {}},
      {"\"끝에 키패드가\"", "ALLWORD", {2}},
  };
  for (const Case& c : cases) {
    int st = 0;
    EXPECT_EQ(search("body = '" + c.words + "' " + c.method, utf8_, &st), c.found) << c.words << " " << c.method;
    EXPECT_EQ(st, 0) << c.words << ": " << msg_;
  }
  // Thirty words in a row (sixty parts) are more than a word expression
  // holds: refused with the message that says so.
  for (const char* method : {"ALLWORD", "ALLWORDTHRUINDEX"}) {
    int st = 0;
    EXPECT_EQ(search("body = '\"" + thirty + "\"' " + method, utf8_, &st), std::set<int>{}) << method;
    EXPECT_EQ(st, -1) << method;
    EXPECT_NE(std::string(msg_).find("more than 30 words"), std::string::npos) << msg_;
  }
}

// The query's bytes in a charset they are not in: EUC-KR bytes read as
// UTF-8 and the other way round. Either a message or records, and
// nothing found that does not hold the words.
TEST_F(PhraseEdges, AQueryInAnotherCharsetIsAnsweredOrRefused) {
  const int euckr = ts_intern_charset("EUCKR");
  // 키패드 in EUC-KR.
  const std::string ksc = "\xc5\xb0\xc6\xd0\xb5\xe5";
  for (const std::string& words : {ksc, "\"" + ksc + " " + ksc + "\"", std::string("\"\xed\x82\xa4\xed\x8c\xa8\"")}) {
    for (int charset : {utf8_, euckr}) {
      int st = 0;
      std::set<int> found = search("body = '" + words + "' ALLWORD", charset, &st);
      if (st < 0) {
        EXPECT_NE(msg_[0], 0) << "a refusal without its message";
        continue;
      }
      for (int r : found) EXPECT_TRUE(r == 0 || r == 2 || r == 3) << "record " << r << " holds no 키패드";
    }
  }
}
