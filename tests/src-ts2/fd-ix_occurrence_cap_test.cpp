// Phrases and proximity past the occurrence cap: the postings keep the
// first 12 locations of a word in a record, as the language module's
// MAX_KEYWORD_OCCURRENCE does, while the records store their whole text. A
// phrase, NEAR or WITHIN that stands only after the 12th occurrence of one
// of its words is found (the stored value is cut again), one that does not
// stand anywhere is not, and chains of three words carry the full
// locations up from the pair below them.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src-ts/ts-bcache-fixed.h"
#include "src-ts/ts-fpst-code.h"
#include "src-ts/ts-ftbl0-page.h"
#include "src-ts/ts-tdel.h"
#include "src-ts2/fd-ev-tree.h"
#include "src-ts2/fd-or-gap.h"
#include "src-ts2/fd-or-recut.h"
#include "sys/sy-bytes.h"
#include "tests/src-ts2/fd-ix_corpus_fixture.h"

namespace {

using Ids = std::vector<int32_t>;

// `n` times "alpha filler".
std::string alphas(int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += "alpha filler ";
  return s;
}

// Bodies (title "t"): the cap is 12 locations a word.
const char* const kBodies[] = {
    // 0: "alpha beta" only after 15 alphas.
    "@15 alpha beta",
    // 1: alpha often, beta alone and far from every alpha.
    "@15 omega beta",
    // 2: both words past the cap: beta 14 times before, the pair after.
    ("beta x beta x beta x beta x beta x beta x beta x beta x beta x beta x beta x beta x beta x beta x @13 "
     "alpha beta"),
    // 3: a three-word phrase after the cap of its first word.
    "@14 alpha beta gamma",
    // 4: "alpha beta" early (kept), "alpha beta gamma" only after the cap.
    "alpha beta @14 alpha beta gamma",
    // 5: a record under the cap: the stored locations decide.
    "alpha beta gamma",
    // 6: the pair in the wrong order past the cap.
    "@15 beta alpha",
};

// Records stored as their words joined by blanks, 12 locations posted a
// word.
class CappedTable : public CorpusTable {
 protected:
  std::string stored_text(int field, const CorpusRecord& r) override {
    const std::vector<std::string>& w = field == C_TITLE ? r.title : r.body;
    std::string s;
    for (const std::string& x : w) s += (s.empty() ? "" : " ") + x;
    return s;
  }
  size_t posted_locations() override { return 12; }
  // One record a body, titled "t", numbered from 0.
  template <typename Bodies>
  static std::vector<CorpusRecord> body_records(const Bodies& bodies) {
    std::vector<CorpusRecord> out;
    for (const std::string& b : bodies) {
      CorpusRecord r;
      r.rowid = (int32_t)out.size();
      r.title = {"t"};
      r.body = split_blanks(b);
      out.push_back(r);
    }
    return out;
  }
};

class OccurrenceCap : public CappedTable {
 protected:
  std::vector<CorpusRecord> records() override {
    std::vector<CorpusRecord> out;
    int32_t id = 0;
    for (const char* b : kBodies) {
      std::string body = b;
      if (body.rfind("@", 0) == 0 || body.find(" @") != std::string::npos) {
        size_t at = body.find('@');
        size_t end = body.find(' ', at);
        body = body.substr(0, at) + alphas(std::stoi(body.substr(at + 1, end - at - 1))) + body.substr(end + 1);
      }
      CorpusRecord r;
      r.rowid = id++;
      r.title = {"t"};
      r.body = split_blanks(body);
      out.push_back(r);
    }
    return out;
  }
};

struct Case {
  int method;
  int distance;
  const char* value;
  Ids ids;
};

const Case kCases[] = {
    // WITHIN 1 and NEAR 1 of the pair, by operator and by method.
    {FDEVA_BOOLEAN, -1, "alpha ~1 beta", {0, 2, 3, 4, 5}},
    {FDEVA_BOOLEAN, -1, "alpha ^1 beta", {0, 2, 3, 4, 5, 6}},
    {8, 1, "alpha beta", {0, 2, 3, 4, 5}},
    {7, 1, "beta alpha", {0, 2, 3, 4, 5, 6}},
    {FDEVA_BOOLEAN, -1, "beta ~1 alpha", {4, 6}},
    // A quoted phrase of the general methods is a WITHIN-1 chain.
    {FDEVA_ALLWORD, -1, "\"alpha beta\"", {0, 2, 3, 4, 5}},
    // Three words: the pair's full locations reach the third word.
    {FDEVA_BOOLEAN, -1, "alpha ~1 beta ~1 gamma", {3, 4, 5}},
    {FDEVA_ALLWORD, -1, "\"alpha beta gamma\"", {3, 4, 5}},
    {FDEVA_BOOLEAN, -1, "(alpha ~1 beta) ^1 gamma", {3, 4, 5}},
    // Words that never stand together stay apart past the cap too.
    {FDEVA_BOOLEAN, -1, "alpha ~1 omega", {}},
    {FDEVA_BOOLEAN, -1, "filler ~1 beta", {6}},
    {FDEVA_BOOLEAN, -1, "omega ~1 beta", {1}},
    {FDEVA_BOOLEAN, -1, "alpha ~1 beta ~1 omega", {}},
    // An AND needs no locations; a wide NEAR finds the far beta of 1.
    {FDEVA_BOOLEAN, -1, "alpha & beta", {0, 1, 2, 3, 4, 5, 6}},
    {FDEVA_BOOLEAN, -1, "alpha ^3 beta", {0, 1, 2, 3, 4, 5, 6}},
};

TEST_F(OccurrenceCap, PhrasesAfterTheLastKeptLocationAreFound) {
  ASSERT_EQ(ts_conf()->lang[kKorean].max_keyword_occurrence, 12);
  IndexEval ev(msg_, h_);
  for (const Case& c : kCases) {
    int st = 0;
    Ids got = ev.run("ix_body", c.value, c.method, c.distance, &st);
    EXPECT_EQ(st, 0) << c.value << ": " << msg_;
    EXPECT_EQ(got, c.ids) << c.method << " " << c.value;
  }
}

// With a cap of 15 the stored 12 locations are the whole list as far as
// the search can tell, so nothing is cut again; at a cap below the stored
// count every record at it is.
TEST_F(OccurrenceCap, TheCapComesFromTheLanguage) {
  IndexEval ev(msg_, h_);
  const int32_t saved = ts_conf()->lang[kKorean].max_keyword_occurrence;
  ts_conf()->lang[kKorean].max_keyword_occurrence = 15;
  int st = 0;
  EXPECT_EQ(ev.run("ix_body", "alpha ~1 beta", FDEVA_BOOLEAN, -1, &st), (Ids{4, 5})) << msg_;
  ts_conf()->lang[kKorean].max_keyword_occurrence = 2;
  EXPECT_EQ(ev.run("ix_body", "alpha ~1 beta ~1 gamma", FDEVA_BOOLEAN, -1, &st), (Ids{3, 4, 5})) << msg_;
  ts_conf()->lang[kKorean].max_keyword_occurrence = saved;
}

// A record whose posted pair stands within the kept locations, while the
// cut of its stored value does not name the first word there (the index
// made the term of another written form, as a stem or a compound's part):
// the kept locations already prove the phrase, and the cut past the cap
// must not take that back.
class KeptMatchStands : public CorpusTable {
 protected:
  std::vector<CorpusRecord> records() override {
    CorpusRecord r;
    r.rowid = 0;
    r.title = {"t"};
    r.body = split_blanks("alpha beta " + alphas(14) + "alpha");
    return {r};
  }
  std::string stored_text(int field, const CorpusRecord&) override {
    return field == C_TITLE ? "t" : "delta beta " + alphas(14) + "alpha";
  }
  size_t posted_locations() override { return 12; }
};

TEST_F(KeptMatchStands, APhraseOfTheKeptLocationsIsFoundAtTheCap) {
  IndexEval ev(msg_, h_);
  for (const Case& c : {Case{FDEVA_BOOLEAN, -1, "alpha ~1 beta", {0}}, Case{FDEVA_ALLWORD, -1, "\"alpha beta\"", {0}},
                        Case{FDEVA_BOOLEAN, -1, "alpha ^1 beta", {0}}, Case{FDEVA_BOOLEAN, -1, "beta ~1 delta", {}}}) {
    int st = 0;
    EXPECT_EQ(ev.run("ix_body", c.value, c.method, c.distance, &st), c.ids) << c.value << ": " << msg_;
    EXPECT_EQ(st, 0) << c.value;
  }
}

}  // namespace

// Past the cap a phrase is judged over the stretches around its rarest
// word, in text order until one holds it, and the verdict on a stretch is
// kept by its bytes for the rest of the query: a later stretch still
// decides when an earlier one fails, a record whose stretch has the same
// place and length but other bytes gets its own verdict, and where a tree
// holds two such phrases each decides a record for itself.
class PhraseStretches : public CappedTable {
 protected:
  std::vector<CorpusRecord> records() override {
    const std::string bodies[] = {
        "beta alpha " + alphas(14) + "alpha beta",  // 0: the first stretch fails, the second holds it
        alphas(15) + "alpha zz beta",                // 1: apart
        alphas(15) + "zz alpha beta",                // 2: together, beta where 1 has it
        alphas(15) + "zz alpha beta",                // 3: a copy of 2
        alphas(15) + "alpha zz beta",                // 4: a copy of 1
        "beta " + alphas(15),                        // 5: the wrong order only
        alphas(15) + "beta alpha",                   // 6: the wrong order, past the cap
    };
    return body_records(bodies);
  }
};

TEST_F(PhraseStretches, EachRecordIsJudgedOnItsOwnBytes) {
  IndexEval ev(msg_, h_);
  for (const Case& c : {Case{FDEVA_ALLWORD, -1, "\"alpha beta\"", {0, 2, 3}},
                        Case{FDEVA_BOOLEAN, -1, "beta ~1 alpha", {0, 5, 6}},
                        Case{FDEVA_BOOLEAN, -1, "zz ~1 beta", {1, 4}},
                        Case{FDEVA_BOOLEAN, -1, "alpha ~1 zz ~1 beta", {1, 4}},
                        // Two proximity tops, the first without a bound: each
                        // judges record 6 on its own.
                        Case{FDEVA_BOOLEAN, -1, "(beta ~99 alpha) & (alpha ~1 beta)", {0}},
                        Case{FDEVA_BOOLEAN, -1, "(alpha ~1 beta) & (beta ~99 alpha)", {0}}}) {
    int st = 0;
    EXPECT_EQ(ev.run("ix_body", c.value, c.method, c.distance, &st), c.ids) << c.value << ": " << msg_;
    EXPECT_EQ(st, 0) << c.value;
  }
}

// Past a gap wider than a post's two-byte delta: a post keeps no location
// after the first gap it cannot hold (none at all where the first lies
// past it), so in a long record a list under the cap may lack places that
// the text holds. Each record below is judged against what its words say,
// in the fast and in the reference form; the gap stands just below or
// just past the delta's largest value, on one side or both.
namespace {

constexpr int kDelta = FPST_LOC_DELTA_MAX;

std::string fillers(int n) {
  std::string s;
  s.reserve(2 * (size_t)n);
  for (int i = 0; i < n; i++) s += "x ";
  return s;
}

// The bodies, with the places of their words in the comments.
std::vector<std::string> long_bodies() {
  return {
      // 0: "beta alpha" only after a gap of 33,000 words: both lists keep one place.
      "alpha beta " + fillers(33000) + "beta alpha gamma",
      // 1: alpha at 0 and kDelta, beta at 1 and kDelta - 1: every place kept.
      "alpha beta " + fillers(kDelta - 3) + "beta alpha",
      // 2: alpha at 0 and kDelta + 1 (lost), beta at 1 and kDelta (kept).
      "alpha beta " + fillers(kDelta - 2) + "beta alpha",
      // 3: beta at 0 and kDelta + 2 (lost), alpha at 30000 and kDelta + 3 (kept).
      "beta " + fillers(29999) + "alpha " + fillers(kDelta + 1 - 30000) + "beta alpha",
      // 4: alpha first at kDelta (kept), beta first at kDelta + 1: beta's post keeps none.
      fillers(kDelta) + "alpha beta",
      // 5: both first past kDelta: both posts keep none.
      fillers(kDelta + 1) + "alpha beta",
      // 6: both first just below kDelta + 1: kept.
      fillers(kDelta - 1) + "alpha beta",
      // 7: long, the pair only apart past the gap.
      "alpha beta " + fillers(33000) + "alpha x beta x gamma",
      // 8 to 10: short records.
      "beta x alpha gamma",
      "beta alpha",
      "delta x epsilon",
  };
}

class LongTexts : public CappedTable {
 protected:
  std::vector<CorpusRecord> records() override {
    return body_records(long_bodies());
  }
  // What the text holds: a chain of words read left to right, each step
  // keeping the places of its right word that stand within the distance
  // of a place kept before (after it, for WITHIN; either side, for NEAR).
  Ids holding_chain(const std::vector<std::string>& words, int distance, bool ordered) const {
    Ids out;
    for (const CorpusRecord& r : corpus_) {
      std::set<int> kept;
      for (size_t i = 0; i < r.body.size(); i++)
        if (r.body[i] == words[0]) kept.insert((int)i);
      for (size_t w = 1; w < words.size() && !kept.empty(); w++) {
        std::set<int> next;
        for (size_t i = 0; i < r.body.size(); i++) {
          if (r.body[i] != words[w]) continue;
          for (int p : kept) {
            const int d = (int)i - p;
            if ((ordered ? d >= 1 : d != 0) && (d <= distance && d >= -distance)) next.insert((int)i);
          }
        }
        kept = next;
      }
      if (!kept.empty()) out.push_back(r.rowid);
    }
    return out;
  }
};

struct ChainCase {
  int method;
  int distance;  // of the method, -1 for the operators'
  const char* value;
  std::vector<std::string> words;
  int step;  // the chain's distance
  bool ordered;
};

const ChainCase kChains[] = {
    {FDEVA_BOOLEAN, -1, "beta ~1 alpha", {"beta", "alpha"}, 1, true},
    {FDEVA_BOOLEAN, -1, "alpha ~1 beta", {"alpha", "beta"}, 1, true},
    {FDEVA_BOOLEAN, -1, "beta ^1 alpha", {"beta", "alpha"}, 1, false},
    {FDEVA_BOOLEAN, -1, "alpha ~2 beta", {"alpha", "beta"}, 2, true},
    {FDEVA_BOOLEAN, -1, "beta ^2 alpha", {"beta", "alpha"}, 2, false},
    {8, 1, "beta alpha", {"beta", "alpha"}, 1, true},
    {7, 2, "gamma beta", {"gamma", "beta"}, 2, false},
    {FDEVA_ALLWORD, -1, "\"beta alpha\"", {"beta", "alpha"}, 1, true},
    // Three words: the pair below feeds the one above.
    {FDEVA_BOOLEAN, -1, "beta ~1 alpha ~1 gamma", {"beta", "alpha", "gamma"}, 1, true},
    {FDEVA_ALLWORD, -1, "\"beta alpha gamma\"", {"beta", "alpha", "gamma"}, 1, true},
    {FDEVA_BOOLEAN, -1, "alpha ~2 beta ~2 gamma", {"alpha", "beta", "gamma"}, 2, true},
};

TEST_F(LongTexts, ProximityPastAWideGapIsJudgedByTheText) {
  // The model agrees with the records as written above.
  EXPECT_EQ(holding_chain({"beta", "alpha"}, 1, true), (Ids{0, 1, 2, 3, 9}));
  EXPECT_EQ(holding_chain({"alpha", "beta"}, 1, true), (Ids{0, 1, 2, 4, 5, 6, 7}));
  IndexEval ev(msg_, h_);
  for (int reference = 0; reference < 2; reference++) {
    fdor_recut_set_reference(reference);
    for (const ChainCase& c : kChains) {
      int st = 0;
      const Ids got = ev.run("ix_body", c.value, c.method, c.distance, &st);
      EXPECT_EQ(st, 0) << c.value << ": " << msg_;
      EXPECT_EQ(got, holding_chain(c.words, c.step, c.ordered)) << "reference " << reference << ": " << c.value;
    }
  }
  fdor_recut_set_reference(0);
}

// Where the lists prove nothing is lost no text is read: a short record in
// a table with long ones costs the look at its stored length only, once a
// tree, and a table of short records not even that.
TEST_F(LongTexts, AShortRecordsTextIsNotRead) {
  IndexEval ev(msg_, h_);
  const int64_t bytes = fdor_recut_bytes(), heads = fdor_gap_length_reads();
  int st = 0;
  EXPECT_EQ(ev.run("ix_body", "epsilon ~1 delta", FDEVA_BOOLEAN, -1, &st), Ids{}) << msg_;
  EXPECT_EQ(fdor_recut_bytes(), bytes);
  EXPECT_EQ(fdor_gap_length_reads(), heads + 1);
  // Two pairs the stored places do not prove, one they do: one look.
  EXPECT_EQ(ev.run("ix_body", "(epsilon ~1 delta) | (epsilon ^1 delta) | (delta ~2 epsilon)", FDEVA_BOOLEAN, -1, &st),
            Ids{10})
      << msg_;
  EXPECT_EQ(fdor_recut_bytes(), bytes);
  EXPECT_EQ(fdor_gap_length_reads(), heads + 2);
}

// The field's largest length must bound a trashed record too: one deleted
// for good after the long record went to the trash box leaves no live
// record, and the long one restored is searched against that bound.
TEST_F(LongTexts, ARestoredLongRecordIsStillJudgedByItsText) {
  int done = 0;
  const int32_t long_one = 0;
  ASSERT_EQ(tdel_delete_records(session_, h_->table, &long_one, 1, 1, &done), 0) << msg_;
  ASSERT_EQ(done, 1);
  Ids rest;
  for (const CorpusRecord& r : corpus_)
    if (r.rowid != long_one) rest.push_back(r.rowid);
  ASSERT_EQ(tdel_purge_records(session_, h_->table, rest.data(), (int)rest.size(), &done), 0) << msg_;
  ASSERT_EQ(done, (int)rest.size());
  ASSERT_EQ(tdel_undelete_records(session_, h_->table, &long_one, 1, 0, &done), 0) << msg_;
  ASSERT_EQ(done, 1);
  IndexEval ev(msg_, h_);
  int st = 0;
  // Its "beta alpha" stands only past the gap.
  EXPECT_EQ(ev.run("ix_body", "beta ~1 alpha", FDEVA_BOOLEAN, -1, &st), Ids{long_one}) << msg_;
  EXPECT_EQ(st, 0) << msg_;
}

// A volume whose field statistics were never kept holds 0 as the largest
// length: that is no bound for records with posts, and each record's own
// length decides instead.
TEST_F(LongTexts, StatisticsNeverKeptLeaveEachRecordToItsLength) {
  C_TABLE_SCHEMA* s = ftbl_schema(h_->table);
  {
    FixedPage fx(session_);
    ASSERT_EQ(fx.fix(s->volume_id, s->table_file_no, s->field_page, 1), 0) << msg_;
    uint8_t* d = fx.page() + offsetof(T_FIELD_PAGE, fields) + sizeof(T_FIELD_DESC) * C_BODY;
    sy_put_le32(d + offsetof(T_FIELD_DESC, max_length), 0);
    sy_put_le32(d + offsetof(T_FIELD_DESC, min_length), 0);
    sy_put_le64(d + offsetof(T_FIELD_DESC, total_length), 0);
    fx.dirty();
  }
  IndexEval ev(msg_, h_);
  int st = 0;
  EXPECT_EQ(ev.run("ix_body", "beta ~1 alpha", FDEVA_BOOLEAN, -1, &st),
            holding_chain({"beta", "alpha"}, 1, true))
      << msg_;
  EXPECT_EQ(st, 0) << msg_;
}

}  // namespace

TEST_F(OccurrenceCap, ATableOfShortRecordsReadsNoLength) {
  IndexEval ev(msg_, h_);
  const int64_t heads = fdor_gap_length_reads();
  for (const Case& c : kCases) {
    int st = 0;
    ev.run("ix_body", c.value, c.method, c.distance, &st);
    EXPECT_EQ(st, 0) << c.value << ": " << msg_;
  }
  EXPECT_EQ(fdor_gap_length_reads(), heads);
}
