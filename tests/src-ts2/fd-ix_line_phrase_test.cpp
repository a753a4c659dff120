// Phrases and proximity in a line-structured text field (TEXT LINE), asked
// through the statement language and indexed by the language module's
// line-by-line call: a place is (line << 5 & 0x7FE0) | (word & 0x1F), so
// past its 1,024th line a value's places repeat those of its first lines,
// and a post keeps at most the capped count of a word's places. The search
// must still find a phrase or NEAR that stands in one line after either,
// never one whose words stand in two lines, and never one that only the
// repeated places seem to show.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "src-ts2/fd-or-gap.h"
#include "src-ts2/fd-or-recut.h"
#include "tests/hwzl-api/hwzl_fixture.h"

namespace {

using Ids = std::set<int>;

// `n` lines of one filler word each.
std::string fillers(int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += "x\n";
  return s;
}

// The values of the body, one record each, numbered from 0 by id.
const std::vector<std::string>& bodies() {
  static const std::vector<std::string> b = {
      // 0: the phrase in the first line.
      "alpha beta\n",
      // 1: the words in two lines, one after the other.
      "alpha\nbeta\n",
      // 2: the phrase in line 1,100 only; alpha alone in line 1,000 before
      // it, so its places do not ascend past the 1,024th line.
      fillers(1000) + "alpha\n" + fillers(99) + "alpha beta\n",
      // 3: the phrase in the last line before the 1,024th, alpha alone at
      // the start.
      "alpha\n" + fillers(1022) + "alpha beta\n",
      // 4: alpha alone in line 76 and beta the second word of line 1,100,
      // which the places of line 76 stand for: no phrase anywhere.
      fillers(76) + "alpha\n" + fillers(1023) + "x beta\n",
      // 5: alpha in 20 lines before the phrase, all within 1,024 lines: the
      // post keeps the first of them only.
      [] {
        std::string s;
        for (int i = 0; i < 20; i++) s += "alpha x\n";
        return s + "alpha beta\n";
      }(),
      // 6: as 5, but the words of the last line apart.
      [] {
        std::string s;
        for (int i = 0; i < 20; i++) s += "alpha x\n";
        return s + "alpha x beta\n";
      }(),
      // 7: the phrase past the 1,024th line with its alpha in 20 lines
      // before it.
      [] {
        std::string s;
        for (int i = 0; i < 20; i++) s += "alpha x\n";
        return s + fillers(1100) + "x alpha beta\n";
      }(),
      // 8: alpha in 20 lines, then one line of 32 words whose 31st is alpha
      // and 32nd beta: the index reads a line in pieces of 31 words, so the
      // two stand in two lines of its places.
      [] {
        std::string s;
        for (int i = 0; i < 20; i++) s += "alpha x\n";
        for (int i = 0; i < 30; i++) s += "x ";
        return s + "alpha beta\n";
      }(),
      // 9: as 4, the stored places of line 76 making a phrase of alpha
      // and the wrapped beta; a first line of beta, a filler and twelve
      // words alpha starts, each once, where a prefix of alpha meets as
      // many places as the cap but no word of them is at its cap.
      [] {
        std::string s = "beta x";
        for (char c = 'a'; c < 'a' + 12; c++) s += std::string(" alpha") + c;
        return s + "\n" + fillers(75) + "alpha\n" + fillers(1023) + "x beta\n";
      }(),
  };
  return b;
}

// Short values: every list under the cap is complete, nothing is read.
const std::vector<std::string>& short_bodies() {
  static const std::vector<std::string> b = {"alpha beta\n", "alpha\nbeta\n", "x\nx alpha beta\n",
                                             "beta alpha\n"};
  return b;
}

class LineTable : public KernelFolder {
 protected:
  virtual const std::vector<std::string>& values() = 0;
  void SetUp() override {
    KernelFolder::SetUp();
    // The stand-in takes keyword occurrences from 1 on.
    use_standin_modules("[KOREAN]\nMBCS_STOP_LEVEL = 1\n");
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(start_docs(msg_, &session_, &volume_)) << msg_;
    char* names[] = {(char*)"id", (char*)"body"};
    char* types[] = {(char*)"INT32 PRIMARY", (char*)"TEXT LINE"};
    ASSERT_EQ(ts_volume_create_table(msg_, volume_, (char*)"LINES", names, types, 2, nullptr, 0), 0) << msg_;
    int count = 0;
    ASSERT_EQ(ts_table_open(msg_, volume_, (char*)"LINES", &table_, &count), 0) << msg_;
    char* members[] = {(char*)"body"};
    ASSERT_EQ(ts_table_create_index(msg_, table_, (char*)"ix_body", members, 1), 0) << msg_;
    for (size_t i = 0; i < values().size(); i++) {
      std::string id = std::to_string(i), body = values()[i];
      char* values[] = {id.data(), body.data()};
      int lengths[] = {(int)id.size(), (int)body.size()};
      ASSERT_EQ(ts_table_insert_record(msg_, table_, values, lengths, 0, 0), 0) << "record " << i << ": " << msg_;
    }
    // The posts of new records are written when their transaction ends.
    ASSERT_EQ(ts_volume_eot(msg_, volume_), 0) << msg_;
    ASSERT_EQ(ts_volume_bot(msg_, volume_, 0, 0, 0), 0) << msg_;
  }
  void TearDown() override {
    if (table_ >= 0) ts_table_close(msg_, table_);
    KernelFolder::TearDown();
  }
  // The ids of the records the where text finds.
  Ids find(const std::string& where) {
    std::string w = where;
    int ids[16] = {}, returned = 0, total = 0;
    unsigned ranks[16] = {};
    char words[256] = "";
    EXPECT_EQ(ts_table_retrieve(msg_, table_, w.data(), nullptr, 0, 0, 0, ids, ranks, 16, &returned, &total, words,
                                (int)sizeof words),
              0)
        << msg_ << ": " << where;
    Ids out;
    for (int i = 0; i < returned && i < 16; i++) out.insert(ids[i]);
    return out;
  }

  char msg_[1024] = "";
  int session_ = -1, volume_ = -1, table_ = -1;
};

class LinePhrases : public LineTable {
  const std::vector<std::string>& values() override { return bodies(); }
};

class ShortLines : public LineTable {
  const std::vector<std::string>& values() override { return short_bodies(); }
};

struct Case {
  const char* where;
  Ids ids;  // by rowid
};

TEST_F(LinePhrases, APhraseStandsInOneLineWhereverTheLineIs) {
  const Case cases[] = {
      {"body = '\"alpha beta\"' ALLWORD", {0, 2, 3, 5, 7}},
      {"body = 'alpha ~1 beta' BOOLEAN", {0, 2, 3, 5, 7}},
      {"body = 'alpha ^1 beta' BOOLEAN", {0, 2, 3, 5, 7}},
      {"body = 'beta ^1 alpha' BOOLEAN", {0, 2, 3, 5, 7}},
      {"body = 'alpha ~2 beta' BOOLEAN", {0, 2, 3, 5, 6, 7}},
      {"body = 'alpha ^99 beta' BOOLEAN", {0, 2, 3, 5, 6, 7}},
      // Words apart under ALLWORD stand in one line of such a field.
      {"body = 'alpha beta' ALLWORD", {0, 2, 3, 5, 6, 7}},
      {"body = 'x ~1 alpha ~1 beta' BOOLEAN", {7}},
      {"body = 'alpha* ^1 beta' BOOLEAN", {0, 2, 3, 5, 7}},
  };
  // The fast form, and the reference form that cuts every line of a
  // record at every pair it cannot settle.
  for (int reference : {0, 1}) {
    fdor_recut_set_reference(reference);
    for (const Case& c : cases) EXPECT_EQ(find(c.where), c.ids) << c.where << " (reference " << reference << ")";
  }
  fdor_recut_set_reference(0);
}

TEST_F(ShortLines, ListsUnderTheCapDecideWithoutReadingARecord) {
  const Case cases[] = {
      {"body = '\"alpha beta\"' ALLWORD", {0, 2}},
      {"body = 'alpha ^1 beta' BOOLEAN", {0, 2, 3}},
      {"body = 'alpha ^99 beta' BOOLEAN", {0, 2, 3}},
      {"body = 'x ~1 alpha ~1 beta' BOOLEAN", {2}},
  };
  for (const Case& c : cases) {
    const int64_t cut = fdor_recut_bytes(), heads = fdor_gap_length_reads();
    EXPECT_EQ(find(c.where), c.ids) << c.where;
    EXPECT_EQ(fdor_recut_bytes(), cut) << c.where;
    EXPECT_EQ(fdor_gap_length_reads(), heads) << c.where;
  }
}

// An update indexes through the same cut: a value that repeats its places
// past the wrap replaces one without a phrase, and a phrase is no longer
// found where its value went.
TEST_F(LinePhrases, AnUpdatedValueIsJudgedByItsLines) {
  ASSERT_EQ(ts_volume_eot(msg_, volume_), 0) << msg_;
  ASSERT_EQ(ts_volume_bot(msg_, volume_, 1, 0, 0), 0) << msg_;
  const std::pair<const char*, std::string> updates[] = {{"1", bodies()[2]}, {"0", "x\nalpha\n"}};
  for (const auto& u : updates) {
    std::string id = u.first, body = u.second;
    char* values[] = {id.data(), body.data()};
    int lengths[] = {(int)id.size(), (int)body.size()};
    ASSERT_EQ(ts_table_update_record(msg_, table_, values, lengths, 0, 0), 0) << "record " << id << ": " << msg_;
  }
  ASSERT_EQ(ts_volume_eot(msg_, volume_), 0) << msg_;
  ASSERT_EQ(ts_volume_bot(msg_, volume_, 0, 0, 0), 0) << msg_;
  EXPECT_EQ(find("body = '\"alpha beta\"' ALLWORD"), (Ids{1, 2, 3, 5, 7}));
  EXPECT_EQ(find("body = 'alpha ^99 beta' BOOLEAN"), (Ids{1, 2, 3, 5, 6, 7}));
}

}  // namespace
