// Gateway definitions kept in a table's gateway page: created, read back by
// name and number, described, dropped and their Notes time rewritten; they
// survive a reopen of the volume and a truncate, the definition reader lays
// them out, every failure leaves the page as it was, and a damaged page is
// reported, never over-read.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "src-ts/ts-ftbl0-gway.h"
#include "src-ts/ts-ftbl2-bind.h"
#include "src-ts/ts-ftbl2.h"
#include "sys/sy-bytes.h"
#include "tests/src-ts/ts-ftbl_table_fixture.h"

namespace {

// A definition and the caller's memory its words point to.
struct Def {
  std::string name, fields, source;
  std::vector<std::string> a, b;  // start/end texts, right/left names, values/field names
  // numbers holds the value kinds of a file gateway and the column formats of the types other than
  // 0 and 6; a Notes gateway uses neither vector.
  std::vector<int32_t> marks, numbers;
  std::vector<const char*> pa, pb;
  std::vector<void*> w;
  int type = 0;

  // Builds the argument words anew on each call, because a copied Def would otherwise keep
  // pointers to the strings of the Def it was copied from. The result points into this object and
  // holds until the Def changes, is destroyed or words() runs again.
  void* const* words() {
    pa.clear(), pb.clear();
    for (const std::string& s : a) pa.push_back(s.c_str());
    for (const std::string& s : b) pb.push_back(s.c_str());
    // Counts and type numbers travel in the same pointer-sized words as the addresses, so they are
    // cast and not pointed to.
    auto n = [](size_t v) { return (void*)(intptr_t)v; };
    // The position of a word depends on the type: the item count is word 8 for type 0, word 4 for
    // type 6 and word 3 for the others. The reading tests index words_ by these same positions.
    if (type == 0)
      w = {n(0),           (void*)name.c_str(), (void*)fields.c_str(), marks.data(),   n(marks.size()),
           (void*)pa.data(), (void*)pb.data(),    numbers.data(),        n(a.size()), n(2)};
    else if (type == 6)
      w = {n(6), (void*)name.c_str(), (void*)fields.c_str(), (void*)source.c_str(), n(a.size()), (void*)pa.data(),
           (void*)pb.data()};
    else
      w = {n(type), (void*)name.c_str(), (void*)source.c_str(), n(a.size()), (void*)pa.data(), numbers.data(),
           (void*)pb.data()};
    return w.data();
  }
  // Must agree with the lists built in words(): ten words for type 0, seven for the rest, the
  // unknown type 9 included.
  int count() const { return type == 0 ? 10 : 7; }
};

Def file_gateway(const std::string& name) {
  Def d;
  d.type = 0;
  d.name = name;
  d.fields = "title  body   author";
  d.a = {"<T>", "<B>", "<A>"};
  // An empty end text is left out of the description, so the body line of kFileText shows its
  // start text alone.
  d.b = {"</T>", "", ""};
  d.numbers = {0, 0, 2};  // value kinds: LITERAL, LITERAL, SHORT REFERENCE
  // Each mark must be below the number of marks, here 0 to 2.
  d.marks = {0, 1, 2};
  return d;
}

// mappings may be 0, 1 or 2, since the arrays below hold two items; 0 gives a definition whose
// description is its heading alone.
Def oracle_gateway(const std::string& name, int mappings = 2) {
  Def d;
  d.type = 1;
  d.name = name;
  d.source = "EMP";
  const char* rights[] = {"ENAME", "RESUME"};
  const char* lefts[] = {"name", "resume"};
  // Described as PLAIN for 0 and HTML PRELOAD for 0x82.
  const int32_t formats[] = {0, 0x82};
  for (int i = 0; i < mappings; i++) d.a.push_back(rights[i]), d.b.push_back(lefts[i]), d.numbers.push_back(formats[i]);
  return d;
}

Def notes_gateway(const std::string& name) {
  Def d;
  d.type = 6;
  d.name = name;
  // For a Notes gateway this word is the last-update time, 14 characters wide, and not a field
  // list.
  d.fields = "00000000000000";
  d.source = "Mail";
  d.a = {"Subject"};
  d.b = {"title"};
  return d;
}

// Keeps one open table, docs, whose three columns are the fields that file_gateway names. The read
// tests share buf_, words_, nwords_ and used_, so a result must be checked before the next read
// overwrites it.
class Gateways : public TableFiles {
 protected:
  void SetUp() override {
    TableFiles::SetUp();
    ASSERT_EQ(define("docs", {{"title", "STRING"}, {"body", "TEXT"}, {"author", "STRING"}}), 0) << msg_;
    ASSERT_EQ(open_table("docs"), 0) << msg_;
  }
  int create(Def& d) {
    // Cleared first, so that a message left by an earlier call is not taken for this one's.
    msg_[0] = 0;
    return ftbl_create_gateway(session_, table_, d.name.c_str(), d.type, d.words(), d.count());
  }
  // Asks the schema for the page number on each call, so it follows the table that is open now.
  std::vector<uint8_t> gateway_page() { return page(file_no_, schema()->gateway_page); }
  int count() {
    int32_t n = -1;
    EXPECT_EQ(ftbl_get_gateway_count(session_, table_, &n), 0) << msg_;
    return n;
  }
  // The description of gateway number n, or the failure's message.
  std::string describe(int n, std::string* name = nullptr) {
    char nb[GWAY_NAME_MAX + 1];
    std::vector<char> text(GWAY_TEXT_SIZE);
    // The "! " prefix keeps a failure from ever comparing equal to a description.
    if (ftbl_format_gateway_record(session_, table_, n, nb, text.data()) < 0) return std::string("! ") + msg_;
    if (name) *name = nb;
    return text.data();
  }
  // Made of 64-bit elements so that the pointer arrays a read lays out in it start aligned.
  std::vector<uint64_t> buf_ = std::vector<uint64_t>(GWAY_WORK_SIZE / 8);
  void* words_[GWAY_WORDS_FILE];
  int nwords_ = 0, used_ = 0;
  char* buffer() { return (char*)buf_.data(); }
};

// Field names are right-aligned to the longest, author, hence one blank before title and two
// before body.
const char* const kFileText =
    "FIELD STARTS WITH\n"
    " title = \"<T>\" \"</T>\" (LITERAL)\n"
    "  body = \"<B>\" (LITERAL)\n"
    "author = \"<A>\" (SHORT REFERENCE)\n";
const char* const kOracleText = "Oracle (Table EMP)\nname = ENAME (PLAIN)\nresume = RESUME (HTML PRELOAD)\n";
const char* const kNotesText = "Notes (Table Mail)\ntitle = Subject\n";

TEST_F(Gateways, DefinitionsRoundTripThroughThePageAndSurviveReopenAndTruncate) {
  Def f = file_gateway("files"), o = oracle_gateway("emp"), n = notes_gateway("mail"), empty = oracle_gateway("none", 0);
  for (Def* d : {&f, &o, &n, &empty}) ASSERT_EQ(create(*d), 0) << msg_;
  // Runs after creation, after the reopen and after the truncate. An ASSERT in it leaves the
  // lambda and not the test, and the trace text tells which stage failed.
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    ASSERT_EQ(count(), 4);
    std::string name;
    EXPECT_EQ(describe(0, &name), kFileText);
    EXPECT_EQ(name, "files");
    EXPECT_EQ(describe(1), kOracleText);
    EXPECT_EQ(describe(2), kNotesText);
    EXPECT_EQ(describe(3), "Oracle (Table EMP)\n");
    // By name in another case: the words and the texts they point to.
    ASSERT_EQ(ftbl_read_gateway_record_by_name(session_, table_, "FILES", buffer(), GWAY_WORK_SIZE, words_, &nwords_,
                                               &used_),
              0)
        << msg_;
    ASSERT_EQ(nwords_, 10);
    EXPECT_EQ((intptr_t)words_[0], 0);
    EXPECT_STREQ((char*)words_[1], "files");
    EXPECT_STREQ((char*)words_[2], "title  body   author");
    ASSERT_EQ((intptr_t)words_[4], 3);
    ASSERT_EQ((intptr_t)words_[8], 3);
    EXPECT_EQ(((int32_t*)words_[3])[2], 2);
    EXPECT_STREQ(((char**)words_[5])[1], "<B>");
    EXPECT_STREQ(((char**)words_[6])[0], "</T>");
    EXPECT_EQ(((int32_t*)words_[7])[2], 2);
    EXPECT_EQ((intptr_t)words_[9], 2);
    EXPECT_GT(used_, 0);
    // Number 3 is the gateway without mappings, so its item count, word 3 for this type, must be
    // 0.
    ASSERT_EQ(ftbl_read_gateway_record_by_no(session_, table_, 3, buffer(), GWAY_WORK_SIZE, words_, &nwords_, &used_),
              0)
        << msg_;
    EXPECT_EQ(nwords_, 7);
    EXPECT_EQ((intptr_t)words_[3], 0);
  };
  check("created");
  close_table();
  reopen();
  ASSERT_EQ(open_table("docs"), 0) << msg_;
  check("reopened");
  close_table();
  int former = -1;
  // The table is closed for the truncate and opened again after it. Nothing creates the gateways
  // anew, so the last check passes only if the truncate carried them over.
  ASSERT_EQ(ftbl_truncate_table(session_, vol_, "docs", &former), 0) << msg_;
  ASSERT_EQ(open_table("docs"), 0) << msg_;
  check("truncated");
}

TEST_F(Gateways, TheDefinitionReaderLaysOutEveryGateway) {
  Def f = file_gateway("files"), n = notes_gateway("mail");
  ASSERT_EQ(create(f), 0) << msg_;
  ASSERT_EQ(create(n), 0) << msg_;
  int32_t size = 0;
  T_TABLE_DEFINITION def;
  // A null buffer makes this a measuring call: size grows from 0 to the bytes needed. The second
  // call lays out into a buffer of that size and must end exactly there.
  ASSERT_EQ(ftbl_read_table_definition(session_, table_, nullptr, &size, 0, &def), 0) << msg_;
  EXPECT_EQ(def.gateway_count, 2);
  // Rounds up to whole 64-bit elements; a size of 20 gives three of them, 24 bytes.
  std::vector<uint64_t> b((size_t)size / 8 + 1);
  int32_t at = 0;
  ASSERT_EQ(ftbl_read_table_definition(session_, table_, (char*)b.data(), &at, size, &def), 0) << msg_;
  EXPECT_EQ(at, size);
  ASSERT_EQ(def.gateway_count, 2);
  EXPECT_STREQ(def.gateway_names[1], "mail");
  EXPECT_EQ(def.gateway_types[1], 6);
  EXPECT_EQ(def.gateway_value_counts[0], 10);
  EXPECT_EQ(def.gateway_value_counts[1], 7);
  // The values of all gateways stand in one array, one gateway after the other. The file gateway
  // takes 0 to 9, so word 2 of the Notes gateway is at 10 + 2.
  EXPECT_STREQ((char*)def.gateway_values[10 + 2], "00000000000000");
  EXPECT_STREQ(((char**)def.gateway_values[5])[2], "<A>");
  // One byte short of the size fails as the layout's own.
  at = 0;
  EXPECT_EQ(ftbl_read_table_definition(session_, table_, (char*)b.data(), &at, size - 1, &def), -1);
}

TEST_F(Gateways, RefusedDefinitionsLeaveThePageAsItWas) {
  Def g = oracle_gateway("g1");
  ASSERT_EQ(create(g), 0) << msg_;
  // Taken with one gateway on the page, so a refusal that changed the used size, the count or the
  // entry would show in the comparison.
  std::vector<uint8_t> before = gateway_page();
  struct Case {
    const char* what;
    Def def;
    int words;  // 0: the type's own count
    const char* message;
  };
  // Names are compared without regard to case, and the message repeats the caller's spelling, not
  // the stored one.
  Def twin = oracle_gateway("G1");
  Def unknown = oracle_gateway("u");
  unknown.type = 9;
  Def mark = file_gateway("m");
  // Three marks allow 0 to 2, so 3 is the first value out of range.
  mark.marks[1] = 3;
  Def time = notes_gateway("t");
  time.fields = "2026121606";
  Def huge = oracle_gateway("h");
  huge.source = std::string(5000, 's');
  Def long_name = oracle_gateway(std::string(GWAY_NAME_MAX + 1, 'n'));
  const std::vector<Case> cases = {
      {"a name in another case", twin, 0, "gateway 'G1' already exists."},
      {"an unknown type", unknown, 0, "gateway 'u' type unknown."},
      {"six words", oracle_gateway("six"), 6, "gateway arg count not correct (6)."},
      {"eight words", oracle_gateway("eight"), 8, "gateway arg count not correct (8)."},
      {"a mark beyond the marks", mark, 0, "gateway 'm' mark number 3 out of range (3)."},
      {"a short time", time, 0, "gateway 't' last-update time must have 14 characters."},
      {"a text larger than the page", huge, 0, "too many gateways created"},
      {"a long name", long_name, 0, "gateway name too long (256, 255)."},
  };
  // Copies each case because words() stores its pointer arrays in the Def, and the table is const.
  for (Case c : cases) {
    SCOPED_TRACE(c.what);
    // Six and eight alter just the count that is passed; the array behind it still has seven
    // words.
    int words = c.words != 0 ? c.words : c.def.count();
    void* const* w = c.def.words();
    EXPECT_EQ(ftbl_create_gateway(session_, table_, c.def.name.c_str(), c.def.type, w, words), -1);
    EXPECT_STREQ(msg_, c.message);
    EXPECT_EQ(gateway_page(), before);
  }
  // The name argument and the definition's own name disagree.
  Def other = oracle_gateway("other");
  EXPECT_EQ(ftbl_create_gateway(session_, table_, "another", 1, other.words(), 7), -1);
  EXPECT_STREQ(msg_, "gateway 'another' definition does not match its name and type (1).");
  // Here the names agree and the type does not: the argument says 2, word 0 says 1.
  EXPECT_EQ(ftbl_create_gateway(session_, table_, "other", 2, other.words(), 7), -1);
  EXPECT_EQ(gateway_page(), before);
}

TEST_F(Gateways, AnEntryEndingAtByte4095FitsAndOneByteMoreDoesNot) {
  // Entry: 4 length + 4 type + (2 + 1 + 1) name + (2 + s + 1) source + 4 count.
  const int source = GWAY_USED_MAX - GWAY_HEAD - 19;
  Def over = oracle_gateway("g", 0);
  over.source = std::string(source + 1, 'x');
  ASSERT_EQ(create(over), -1);
  EXPECT_STREQ(msg_, "too many gateways created");
  // The entry that was one byte too long must not have been counted, or the exact one would not
  // start on an empty page.
  EXPECT_EQ(count(), 0);
  Def exact = oracle_gateway("g", 0);
  exact.source = std::string(source, 'x');
  ASSERT_EQ(create(exact), 0) << msg_;
  EXPECT_EQ(sy_get_le32(gateway_page().data()), (uint32_t)GWAY_USED_MAX);
  // Even an empty source needs the 19 fixed bytes, and none are left.
  Def tiny = oracle_gateway("t", 0);
  tiny.source = "";
  EXPECT_EQ(create(tiny), -1);
  EXPECT_STREQ(msg_, "too many gateways created");
}

TEST_F(Gateways, DroppingTheFirstMovesTheOthersUp) {
  Def a = oracle_gateway("a"), b = notes_gateway("b"), c = file_gateway("c");
  for (Def* d : {&a, &b, &c}) ASSERT_EQ(create(*d), 0) << msg_;
  // The first word of an entry is its own length, which is what the used size must shrink by when
  // the entry goes.
  uint32_t a_length = sy_get_le32(gateway_page().data() + GWAY_HEAD);
  uint32_t used = sy_get_le32(gateway_page().data());
  ASSERT_EQ(ftbl_drop_gateway(session_, table_, "A"), 0) << msg_;
  std::vector<uint8_t> p = gateway_page();
  EXPECT_EQ(sy_get_le32(p.data()), used - a_length);
  EXPECT_EQ(sy_get_le32(p.data() + 4), 2u);
  EXPECT_EQ(sy_get_le32(p.data() + GWAY_HEAD + 4), 6u);  // b's type now first
  // Numbers follow the order on the page, so b and c, formerly 1 and 2, now answer to 0 and 1.
  EXPECT_EQ(describe(0), kNotesText);
  EXPECT_EQ(describe(1), kFileText);
  EXPECT_EQ(ftbl_drop_gateway(session_, table_, "a"), -1);
  EXPECT_STREQ(msg_, "gateway 'a' not exists.");
}

TEST_F(Gateways, ReadsAndFormatsOutOfRangeOrTooSmallFailWithTheirTexts) {
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(ftbl_read_gateway_record_by_no(session_, table_, 0, buffer(), GWAY_WORK_SIZE, words_, &nwords_, &used_), -1);
  EXPECT_STREQ(msg_, "0 out of gateway range(0).");
  EXPECT_EQ(describe(0), "! gateway 0 out of range(0).");
  EXPECT_EQ(describe(-1), "! -1 out of gateway range(0).");
  EXPECT_EQ(ftbl_read_gateway_record_by_name(session_, table_, "x", buffer(), GWAY_WORK_SIZE, words_, &nwords_, &used_),
            -1);
  EXPECT_STREQ(msg_, "gateway 'x' not exists.");

  Def f = file_gateway("f"), o = oracle_gateway("o"), m = oracle_gateway("m");
  // Type 2 takes the same seven words as type 1 but reports a short buffer with a text of its own.
  m.type = 2;
  for (Def* d : {&f, &o, &m}) ASSERT_EQ(create(*d), 0) << msg_;
  struct Case {
    int number;
    int size;  // 0: one byte less than the read needs
    const char* site;
  };
  // One byte short fails on the last piece (an item text); a buffer that
  // ends after the name and the first text (8 bytes each, the field list
  // 24) fails on the first array of the type.
  const Case cases[] = {{0, 0, "(C48320)."}, {1, 0, "(C48320)."}, {0, 32, "(C48321)."},
                        {1, 16, "(C48324)."}, {2, 16, "(C48338)."}};
  for (const Case& c : cases) {
    // The full read comes first because it sets used_, from which the size that is one byte short
    // is taken.
    ASSERT_EQ(ftbl_read_gateway_record_by_no(session_, table_, c.number, buffer(), GWAY_WORK_SIZE, words_, &nwords_,
                                             &used_),
              0)
        << msg_;
    // The fixed sizes end right after the texts: 8 + 24 = 32 for the name and field list of f, 8 +
    // 8 = 16 for the name and EMP of the others.
    int size = c.size > 0 ? c.size : used_ - 1;
    EXPECT_EQ(ftbl_read_gateway_record_by_no(session_, table_, c.number, buffer(), size, words_, &nwords_, &used_), -1);
    std::string text = msg_;
    EXPECT_NE(text.find("gateway record too large"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - strlen(c.site)), c.site) << text;
  }
}

TEST_F(Gateways, OnlyANotesGatewayKeepsItsTimeInItsOwnWidth) {
  Def n = notes_gateway("mail"), o = oracle_gateway("emp");
  ASSERT_EQ(create(n), 0) << msg_;
  ASSERT_EQ(create(o), 0) << msg_;
  std::vector<uint8_t> before = gateway_page();
  EXPECT_EQ(ftbl_update_gateway_last_upd_time(session_, table_, "EMP", "20261216091500"), -1);
  EXPECT_STREQ(msg_, "gateway 'EMP' doesn't support an update.");
  EXPECT_EQ(ftbl_update_gateway_last_upd_time(session_, table_, "nope", "20261216091500"), -1);
  EXPECT_STREQ(msg_, "gateway 'nope' not exists.");
  // The export's callers pass 16 characters: one width, checked.
  EXPECT_EQ(ftbl_update_gateway_last_upd_time(session_, table_, "mail", "2026121609150000"), -1);
  EXPECT_STREQ(msg_, "gateway 'mail' last-update time longer than 14 characters.");
  EXPECT_EQ(gateway_page(), before);
  struct Case {
    const char* given;
    const char* stored;
  };
  // A shorter time is filled up with zeros to 14 characters: eight digits get six zeros.
  const Case cases[] = {{"20261216091500", "20261216091500"}, {"20261217", "20261217000000"}};
  for (const Case& c : cases) {
    ASSERT_EQ(ftbl_update_gateway_last_upd_time(session_, table_, "Mail", c.given), 0) << msg_;
    ASSERT_EQ(ftbl_read_gateway_record_by_name(session_, table_, "mail", buffer(), GWAY_WORK_SIZE, words_, &nwords_,
                                               &used_),
              0)
        << msg_;
    EXPECT_STREQ((char*)words_[2], c.stored);
    // The source lies next to the time in the entry, so it would show a time written too wide.
    EXPECT_STREQ((char*)words_[3], "Mail");
  }
  EXPECT_EQ(describe(1), kOracleText);
}

// Every byte of the head and of the entries' structural words flipped in
// turn: each call either answers as before or fails with a message.
TEST_F(Gateways, ADamagedPageIsReportedNeverOverRead) {
  Def f = file_gateway("f"), n = notes_gateway("n"), o = oracle_gateway("o");
  for (Def* d : {&f, &n, &o}) ASSERT_EQ(create(*d), 0) << msg_;
  // Exactly one page long, so a memory checker can notice a read past the page's end.
  std::vector<uint8_t> good(GWAY_PAGE_SIZE);
  std::vector<uint8_t> p = gateway_page();
  memcpy(good.data(), p.data(), GWAY_PAGE_SIZE);
  int32_t used = (int32_t)sy_get_le32(good.data());
  int failures = 0;
  for (int32_t at = 0; at < used; at++) {
    // Lowest bit, highest bit and all bits. In the last byte of a little-endian length or count,
    // 0x80 makes the number negative; 0x01 in the first byte puts it off by one.
    for (uint8_t flip : {0x01, 0x80, 0xff}) {
      // A fresh copy for each flip, so that damage never adds up and the time written below is
      // dropped with it.
      std::vector<uint8_t> bad = good;
      bad[at] ^= flip;
      char text[GWAY_TEXT_SIZE];
      for (int32_t number = 0; number < 3; number++) {
        int32_t entry = -1;
        if (gway_page_find_no(bad.data(), msg_, number, &entry) < 0) {
          failures++;
          continue;
        }
        // The description runs only when the decoding succeeded, since words_ would otherwise
        // still hold an earlier result.
        if (gway_page_decode(bad.data(), msg_, entry, nullptr, buffer(), GWAY_WORK_SIZE, words_, &nwords_, &used_) < 0 ||
            gway_describe(msg_, words_, nwords_, nullptr, text) < 0)
          failures++;
      }
      int32_t entry = -1;
      // The outcome is not checked, as the flip may have changed the type or the name. It comes
      // last because it may write to the page.
      if (gway_page_find(bad.data(), msg_, "o", &entry) == 0) gway_page_set_time(bad.data(), msg_, entry, "o", "1");
    }
  }
  // Not every flip can fail, since a changed letter in a text is still a valid text; some must, or
  // the checks were never reached.
  EXPECT_GT(failures, 0);
}

}  // namespace
