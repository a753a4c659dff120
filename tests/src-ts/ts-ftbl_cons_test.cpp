// Table constraints: the records of the constraint page as they are added,
// read back and formatted, the page's limits and its damaged forms, and the
// constraints of a defined table (keys, references, counts and texts).
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "src-ts/ts-bcache-fixed.h"
#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-ftbl2-cons.h"
#include "src-ts/ts-opref-kind.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-ftbl_table_fixture.h"

namespace {

// A bare constraint page in memory, with no table or session behind it. The buffer is filled with
// 0xAB before cons_init_page, so a zero found later was written by the initialisation and is not
// left over from the memory.
struct ConsPage {
  ConsPage() {
    memset(bytes, 0xAB, sizeof bytes);
    cons_init_page(bytes);
  }
  // The words built by cons_words are a temporary that lives until the end of this full
  // expression, which is long enough for cons_add. Do not keep the pointer from data() beyond the
  // call.
  int add(const ConsDef& d) { return cons_add(msg, bytes, cons_words(d).data()); }
  // The page header starts with two little-endian words: the used length at byte 0, counted from
  // the page start and including the header, and the number of constraints at byte 4.
  int used() const { return (int)sy_get_le32(bytes); }
  int count() const { return (int)sy_get_le32(bytes + 4); }
  // Name and text of constraint n as the description shows them.
  std::string text(int n) {
    // A failure of either step comes back as a string beginning with "error: ", so a comparison
    // with the expected text fails and shows the message at the same time.
    T_CONSTRAINT_DEF d;
    int type = 0;
    if (cons_read(bytes, msg, n, &d, &type) < 0) return std::string("error: ") + msg;
    char out[CONSTRAINT_TEXT_OUT_SIZE];
    if (cons_format(msg, &d, type, out, sizeof out) < 0) return std::string("error: ") + msg;
    return out;
  }
  uint8_t bytes[CONS_PAGE_SIZE];
  char msg[SY_MSG_SIZE] = {};
};

TEST(ConsPage, EmptyPageAndKindWords) {
  ConsPage p;
  EXPECT_EQ(p.used(), 48);
  EXPECT_EQ(p.count(), 0);
  EXPECT_EQ(sy_get_le32(p.bytes + 8), 0xFFFFFFFFu);
  // The range runs four bytes past the used length of 48, so the place where the length word of
  // the first record will go must be zero too.
  for (int i = 12; i < 52; i++) EXPECT_EQ(p.bytes[i], 0) << i;
  EXPECT_EQ(cons_validate(p.msg, p.bytes), 0) << p.msg;

  struct {
    const char* words;
    int code;
    const char* name;
  } kinds[] = {
      {"local preload part", 0xC1, "LOCAL PART PRELOAD"},
      {"LOCAL", 1, "LOCAL"},
      {"  remote\tPRELOAD\n", 0x82, "REMOTE PRELOAD"},
      {"REMOTE PART", 0x42, "REMOTE"},
      {"internal preload part", 0xC3, "INTERNAL"},
      {"LOCAL REMOTE", 3, "INTERNAL"},
      {"", 0, "PLAIN"},
      {"plain", 0, "PLAIN"},
      {"LOCALE", -1, ""},
      {"LOCAL PARTLYLONGWORDTHATISCUTATTHIRTYONE", -1, ""},
  };
  // The codes add up from bits: LOCAL 1, REMOTE 2, PART 0x40, PRELOAD 0x80, so "local preload
  // part" is 0x80 + 0x40 + 1 = 0xC1 in whatever order the words come, and "LOCAL REMOTE" gives 1 +
  // 2 = 3, the code of INTERNAL. The way back loses detail: the name of 0x42 is plain REMOTE and
  // that of 0xC3 plain INTERNAL, while LOCAL shows both flags.
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.words);
    EXPECT_EQ(opref_kind_code(k.words), k.code);
    EXPECT_STREQ(opref_kind_name(k.code), k.name);
  }
  // Low bits that match no kind give an empty name, the same as the code -1, and not PLAIN, which
  // belongs to code 0.
  EXPECT_STREQ(opref_kind_name(0x0C), "");
}

// Each kind of constraint as stored, read back and formatted.
TEST(ConsPage, RecordsReadBackAndFormat) {
  struct Case {
    ConsDef def;
    int type;
    const char* text;
    int stored_code;  // the code word of a reference or a format, -1 none
  } cases[] = {
      {{"primary key", "K", 2, "A", "B"}, CONS_PRIMARY_KEY, "PRIMARY KEY (A, B)", -1},
      {{"Reference Type", "R1", "F", "local preload part", "PREFIX", "/data/"},
       CONS_REFERENCE_TYPE,
       "REFERENCE TYPE (F) = LOCAL PART PRELOAD (PREFIX /data/)",
       0xC1},
      {{"REFERENCE TYPE", "R2", "F", "LOCAL", "", ""}, CONS_REFERENCE_TYPE, "REFERENCE TYPE (F) = LOCAL", 1},
      {{"REFERENCE TYPE", "R3", "F", "REMOTE PRELOAD", 2, "A\0B"},
       CONS_REFERENCE_TYPE,
       "REFERENCE TYPE (F) = REMOTE PRELOAD (A, B)",
       0x82},
      {{"REFERENCE TYPE", "R4", "F", "REMOTE PART", 0, ""}, CONS_REFERENCE_TYPE, "REFERENCE TYPE (F) = REMOTE", 0x42},
      {{"REFERENCE TYPE", "R5", "F", "INTERNAL PRELOAD", "G"},
       CONS_REFERENCE_TYPE,
       "REFERENCE TYPE (F) = INTERNAL G",
       0x83},
      {{"REFERENCE TYPE", "R6", "F", "PLAIN"}, CONS_REFERENCE_TYPE, "REFERENCE TYPE (F) = ", 0},
      {{"value format", "V1", "F", "html", ""}, CONS_VALUE_FORMAT, "VALUE FORMAT (F) = HTML", 2},
      {{"VALUE FORMAT", "V2", "F", "HWP PRELOAD", "S"}, CONS_VALUE_FORMAT, "VALUE FORMAT (F) = HWP PRELOAD[S]", 0x83},
  };
  ConsPage p;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The used length before the addition is where the new record begins, since records follow
    // each other without gaps.
    int start = p.used();
    ASSERT_EQ(p.add(c.def), 0) << p.msg;
    EXPECT_EQ(p.count(), ++n);
    // The first word of a record is its whole length, itself included, so it must equal the growth
    // of the used length.
    EXPECT_EQ((int)sy_get_le32(p.bytes + start), p.used() - start);
    EXPECT_EQ((int)sy_get_le32(p.bytes + start + 4), c.type);
    if (c.stored_code >= 0) {
      // type fields: counted name, counted field, then the code word
      int at = start + 8;
      // Each counted text is a two-byte length, which includes the NUL, followed by the text. For
      // R1 on field F the name takes 2 + 3 bytes and the field 2 + 2, so the code word is at start
      // + 8 + 9 = start + 17. It need not be aligned, hence the bytewise read.
      for (int t = 0; t < 2; t++) at += 2 + sy_get_le16(p.bytes + at);
      EXPECT_EQ((int)sy_get_le32(p.bytes + at), c.stored_code);
    }
  }
  ASSERT_EQ(cons_validate(p.msg, p.bytes), 0) << p.msg;
  // Formatting waits until all records are stored, so reading record i also has to step over the i
  // records of different lengths before it.
  for (int i = 0; i < n; i++) EXPECT_EQ(p.text(i), cases[i].text) << i;

  T_CONSTRAINT_DEF d;
  int type = 0;
  ASSERT_EQ(cons_read(p.bytes, p.msg, 0, &d, &type), 0);
  // The type was added as "primary key"; reading gives the standard spelling, because the record
  // holds only a type number.
  EXPECT_STREQ(d.w[CW_TYPE].text, "PRIMARY KEY");
  EXPECT_STREQ(d.w[CW_NAME].text, "K");
  EXPECT_EQ(d.w[CW_MEMBER_COUNT].number, 2);
  EXPECT_STREQ(d.w[CW_MEMBERS + 1].text, "B");
  ASSERT_EQ(cons_read(p.bytes, p.msg, 3, &d, &type), 0);
  EXPECT_STREQ(d.w[CW_TYPE].text, "REFERENCE TYPE");
  EXPECT_EQ(d.w[CW_ARG_COUNT].number, 2);
  // The arguments of a REMOTE reference are one word: names laid end to end, each with its own
  // NUL. A string comparison would stop after "A", so the four bytes are compared as memory.
  EXPECT_EQ(memcmp(d.w[CW_ARGS].text, "A\0B\0", 4), 0);
  ASSERT_EQ(cons_read(p.bytes, p.msg, 4, &d, &type), 0);
  // This record was added as "REMOTE PART" and keeps the code 0x42, but the kind word is made from
  // the code and drops the PART.
  EXPECT_STREQ(d.w[CW_KIND].text, "REMOTE");
  ASSERT_EQ(cons_read(p.bytes, p.msg, 8, &d, &type), 0);
  EXPECT_STREQ(d.w[CW_FORMAT].text, "HWP PRELOAD");
  EXPECT_STREQ(d.w[CW_SOURCE].text, "S");
  // Texts point into the page.
  EXPECT_GE((const uint8_t*)d.w[CW_FIELD].text, p.bytes);
  // As the texts are not copied out, a definition that was read is valid only as long as the page
  // buffer stays in place and unchanged.
  EXPECT_LT((const uint8_t*)d.w[CW_FIELD].text, p.bytes + CONS_PAGE_SIZE);

  EXPECT_EQ(cons_read(p.bytes, p.msg, n, &d, &type), -1);
  EXPECT_STREQ(p.msg, "consraint 9 not exists.");
  EXPECT_EQ(cons_read(p.bytes, p.msg, -1, &d, &type), -1);
  EXPECT_STREQ(p.msg, "consraint -1 not exists.");

  // The exact bytes of the key record.
  static const uint8_t kKey[] = {24, 0, 0, 0, 1, 0, 0, 0, 2, 0, 'K', 0, 2, 0, 0, 0, 2, 0, 'A', 0, 2, 0, 'B', 0};
  // The length 24 is made of 4 for the length, 4 for the type, 2 + 2 for the name "K", 4 for the
  // member count and 2 + 2 for each of the two members. The record starts at 48, right after the
  // header.
  EXPECT_EQ(memcmp(p.bytes + 48, kKey, sizeof kKey), 0);
}

TEST(ConsPage, RefusedAdditionsLeaveThePageAsItWas) {
  struct {
    ConsDef def;
    const char* message;
  } cases[] = {
      {{"CHECK", "C", "F"}, "constraint 'CHECK' not supported."},
      {{"REFERENCE TYPE", "R", "F", "LOCAL FAR", "", ""}, "unknown reference type 'LOCAL FAR'."},
      {{"VALUE FORMAT", "V", "F", "HTML TEXT", ""}, "unknown format 'HTML TEXT'."},
      {{"PRIMARY KEY", "K", 0}, "primary key constraint 'K' has no member field."},
      {{"PRIMARY KEY", "K", 9, "A", "B", "C", "D", "E", "F", "G", "H", "I"}, "too many composite key fields (>8)."},
  };
  ConsPage p;
  ASSERT_EQ(p.add({"VALUE FORMAT", "first", "F", "AUTO", ""}), 0) << p.msg;
  // The copy takes in the whole page and not just its used part, so a refused addition may not
  // leave a half-written record behind the used length either.
  std::vector<uint8_t> before(p.bytes, p.bytes + CONS_PAGE_SIZE);
  for (const auto& c : cases) {
    EXPECT_EQ(p.add(c.def), -1);
    EXPECT_STREQ(p.msg, c.message);
    EXPECT_EQ(memcmp(before.data(), p.bytes, CONS_PAGE_SIZE), 0) << c.message;
  }
}

// A piece that would reach byte 4096 is refused with its own size; one that
// ends at byte 4095 is taken.
TEST(ConsPage, TheLastPieceMustEndBelowThePageEnd) {
  // Empty page: 48 + 4 + 4 + (n + 3) + 4 + (1 + 3) bytes for a key of one
  // one-letter member, so a name of 4029 bytes reaches 4096 exactly.
  for (int n : {4028, 4029}) {
    // The fixed pieces come to 67 bytes, so a name of 4028 ends the record at 4095 and one of 4029
    // at 4096.
    SCOPED_TRACE(n);
    ConsPage p;
    std::string name(n, 'k');
    int r = p.add({"PRIMARY KEY", name.c_str(), 1, "A"});
    if (n == 4028) {
      ASSERT_EQ(r, 0) << p.msg;
      EXPECT_EQ(p.used(), 4095);
      EXPECT_EQ(p.text(0), "PRIMARY KEY (A)");
      // Nothing more fits, whatever its first piece.
      EXPECT_EQ(p.add({"VALUE FORMAT", "v", "F", "AUTO", ""}), -1);
      // The 4 is the size of the first piece of the new record, a four-byte word that would start
      // at byte 4095.
      EXPECT_STREQ(p.msg, "too many constraints defined (4).");
    } else {
      EXPECT_EQ(r, -1);
      EXPECT_STREQ(p.msg, "too many constraints defined (4).");
      // With 4029 letters the name still fits, ending at byte 4088, and only the last member is
      // refused. The header must not show any of it: a record counts once all its pieces are in.
      EXPECT_EQ(p.used(), 48);
      EXPECT_EQ(p.count(), 0);
    }
  }
  // The size named is that of the piece refused: here the name itself.
  ConsPage p;
  std::string big(4100, 'n');
  EXPECT_EQ(p.add({"VALUE FORMAT", big.c_str(), "F", "AUTO", ""}), -1);
  // The size of a text piece is its length plus the NUL and the two-byte count: 4100 + 3 = 4103.
  EXPECT_STREQ(p.msg, "too many constraints defined (4103).");
  // A page filled with constraints refuses the next one, and every one
  // stored before still reads back.
  ConsPage full;
  int stored = 0;
  // The loop ends at the first refusal, so stored is the number of additions that succeeded and
  // stored - 1 the index of the last one. The numbered names keep the page free of duplicates for
  // the validation below.
  for (;; stored++) {
    std::string name = "constraint_" + std::to_string(stored);
    if (full.add({"VALUE FORMAT", name.c_str(), "body", "PDF", "src"}) < 0) break;
  }
  // Only the start of the message is compared, since the size in it depends on which piece no
  // longer fitted.
  EXPECT_NE(strstr(full.msg, "too many constraints defined"), nullptr) << full.msg;
  EXPECT_EQ(full.count(), stored);
  EXPECT_EQ(cons_validate(full.msg, full.bytes), 0) << full.msg;
  EXPECT_EQ(full.text(stored - 1), "VALUE FORMAT (body) = PDF[src]");
}

TEST(ConsPage, ValidationRefusesDuplicateNamesAndKeys) {
  ConsPage names;
  // Both additions succeed although the names differ only in case: cons_add does not look for
  // duplicates, and cons_validate has to be run over the finished page to find them. The message
  // gives the spelling of the earlier record.
  ASSERT_EQ(names.add({"VALUE FORMAT", "Fmt", "F", "AUTO", ""}), 0);
  ASSERT_EQ(names.add({"REFERENCE TYPE", "fMT", "G", "LOCAL", "", ""}), 0);
  EXPECT_EQ(cons_validate(names.msg, names.bytes), -1);
  EXPECT_STREQ(names.msg, "constraint name 'Fmt' duplicated.");

  ConsPage keys;
  // The two keys have different names and members, so the refusal can only come from there being
  // two of them.
  ASSERT_EQ(keys.add({"PRIMARY KEY", "K1", 1, "A"}), 0);
  ASSERT_EQ(keys.add({"PRIMARY KEY", "K2", 1, "B"}), 0);
  EXPECT_EQ(cons_validate(keys.msg, keys.bytes), -1);
  EXPECT_STREQ(keys.msg, "primary key constraint defined more than once.");
}

// Every byte of a filled page's records and header, set to values that
// break lengths and counts, gives a failure or texts inside the page:
// never a read beyond it.
TEST(ConsPage, DamagedPagesAreRefusedNotOverRead) {
  // One record for each layout: a member list, a reference with an argument list, a reference with
  // a path rule and its text, and a value format with a source field.
  ConsPage good;
  ASSERT_EQ(good.add({"PRIMARY KEY", "K", 2, "A", "B"}), 0);
  ASSERT_EQ(good.add({"REFERENCE TYPE", "R", "F", "REMOTE", 2, "A\0B"}), 0);
  ASSERT_EQ(good.add({"REFERENCE TYPE", "L", "F", "LOCAL", "PREFIX", "/x"}), 0);
  ASSERT_EQ(good.add({"VALUE FORMAT", "V", "F", "HTML", "S"}), 0);
  const int used = good.used();
  int refused = 0;
  for (int at = 0; at < used; at++)
    for (int v : {0x00, 0x01, 0x7F, 0xFF}) {
      ConsPage p;
      memcpy(p.bytes, good.bytes, CONS_PAGE_SIZE);
      // Past the used length the page is filled so that a read running on
      // finds no NUL and no sane length.
      memset(p.bytes + used, 0xFF, CONS_PAGE_SIZE - used);
      p.bytes[at] = (uint8_t)v;
      int count = 0;
      // Damage to the header may be caught here already. When a count is given, the used length
      // has to be readable too.
      if (cons_count(p.msg, p.bytes, &count) < 0) {
        refused++;
        continue;
      }
      // This is the used length the damaged header claims, which may differ from that of the good
      // page. The texts are measured against it.
      int u = 0;
      ASSERT_EQ(cons_used_length(p.msg, p.bytes, &u), 0);
      for (int i = 0; i < count; i++) {
        T_CONSTRAINT_DEF d;
        int type = 0;
        if (cons_read(p.bytes, p.msg, i, &d, &type) < 0) {
          refused++;
          EXPECT_NE(p.msg[0], '\0');
          continue;
        }
        // Nothing in a word tells whether it holds a text or a number, so the loop goes by its
        // value: an address within the used part is a text from the page, a value below 4096 a
        // number or a null, and the rest a pointer to a constant name.
        for (const T_CONSTRAINT_WORD& w : d.w) {
          const uint8_t* t = (const uint8_t*)w.text;
          bool in_page = t >= p.bytes && t < p.bytes + u;
          bool is_number = (uintptr_t)w.number < 4096;
          bool is_static = !in_page && !is_number;  // kind, format and type names
          if (is_static) continue;
          if (in_page) {
            // The search for the NUL is bounded by the used length, so a text that runs on into
            // the 0xFF filling is reported.
            EXPECT_NE(memchr(t, 0, (size_t)(p.bytes + u - t)), nullptr) << at << " " << v;
          }
        }
        char text[CONSTRAINT_TEXT_OUT_SIZE];
        // Whatever cons_read accepts must also be formattable, even if the damage has changed its
        // letters.
        EXPECT_EQ(cons_format(p.msg, &d, type, text, sizeof text), 0);
      }
    }
  // Guards against a loop that passes because no damage was noticed at all.
  EXPECT_GT(refused, 0);
}

class TableConstraints : public TableFiles {
 protected:
  // Reads the page from the file of the table defined last, whose number is in file_no_; the table
  // need not be open. The bytes are copied into the struct because the vector is gone on return.
  T_FIELD_PAGE field_page() {
    T_FIELD_PAGE p;
    std::vector<uint8_t> b = page(file_no_, entry(file_no_).table_page1);
    memcpy(&p, b.data(), sizeof p);
    return p;
  }
  // Needs an open table, unlike field_page. Failures become part of the string, so the tests can
  // compare error messages in the same way as descriptions.
  std::string format(int n) {
    char name[CONSTRAINT_NAME_OUT_SIZE], text[CONSTRAINT_TEXT_OUT_SIZE];
    if (ftbl_format_constraint(session_, table_, n, name, sizeof name, text, sizeof text) < 0)
      return std::string("error: ") + msg_;
    return std::string(name) + ": " + text;
  }
};

TEST_F(TableConstraints, DefinedTableKeepsItsConstraints) {
  ASSERT_EQ(define("T",
                   {{"a", "STRING"}, {"b", "INT32"}, {"path", "TEXT"}, {"url", "TEXT"}, {"alias", "TEXT"},
                    {"kind", "STRING"}},
                   {{"PRIMARY KEY", "pk", 2, "a", "b"},
                    {"REFERENCE TYPE", "by_path", "path", "local part", "prefix", "/docs/"},
                    {"REFERENCE TYPE", "by_url", "url", "REMOTE", 2, "a\0kind"},
                    {"REFERENCE TYPE", "same", "alias", "INTERNAL", "path"},
                    {"VALUE FORMAT", "fmt", "path", "AUTO", "kind"}}),
            0)
      << msg_;
  T_FIELD_PAGE p = field_page();
  // The composite key adds the hidden key field, which is not declared.
  EXPECT_EQ(p.field_count, 7);
  EXPECT_EQ(p.declared_count, 6);
  EXPECT_STREQ(p.fields[6].name, "PRIMARY");
  // The hidden field carries the key flags and the index for the pair (a, b). The members
  // themselves are not marked, which is why field 0 below is still a plain STRING.
  EXPECT_EQ(p.fields[6].flags, FT_STRING | FT_VERBATIM | FT_PRIMARY | FT_UNIQUE);
  EXPECT_EQ(p.fields[6].indexed, 1);
  EXPECT_EQ(p.primary_field, 6);
  EXPECT_EQ(p.key_member_count, 2);
  EXPECT_EQ(p.key_members[0], 0);
  EXPECT_EQ(p.key_members[1], 1);
  EXPECT_EQ(p.fields[0].flags, FT_STRING);
  // The INTERNAL reference of "alias" is resolved to the index of "path" when the table is
  // defined. "path" itself, with a LOCAL reference, holds its own index.
  EXPECT_EQ(p.fields[4].ref_field, 2);
  EXPECT_EQ(p.fields[2].ref_field, 2);

  reopen();
  ASSERT_EQ(open_table("T"), 0) << msg_;
  int count = -1;
  ASSERT_EQ(ftbl_get_constraint_count(session_, table_, &count), 0) << msg_;
  EXPECT_EQ(count, 5);
  EXPECT_EQ(format(0), "pk: PRIMARY KEY (a, b)");
  // The kind was given as "local part" and comes back in capitals because it is made from a code,
  // whereas the rule word "prefix" is stored as text and keeps its case.
  EXPECT_EQ(format(1), "by_path: REFERENCE TYPE (path) = LOCAL PART (prefix /docs/)");
  EXPECT_EQ(format(2), "by_url: REFERENCE TYPE (url) = REMOTE (a, kind)");
  EXPECT_EQ(format(3), "same: REFERENCE TYPE (alias) = INTERNAL path");
  EXPECT_EQ(format(4), "fmt: VALUE FORMAT (path) = AUTO[kind]");
  EXPECT_EQ(format(5), "error: consraint 5 not exists.");
}

TEST_F(TableConstraints, TablesWithoutConstraints) {
  ASSERT_EQ(define("T", {{"a", "TEXT"}}), 0) << msg_;
  ASSERT_EQ(open_table("T"), 0) << msg_;
  int count = -1;
  ASSERT_EQ(ftbl_get_constraint_count(session_, table_, &count), 0) << msg_;
  EXPECT_EQ(count, 0);
  EXPECT_EQ(format(0), "error: consraint 0 not exists.");
  // A table whose entry names no constraint page.
  table_->entry.table_page3 = -1;
  // Set back to -1 so that the 0 expected below has to be written by the call. Having no
  // constraint page is not an error for the count, but the description fails with a message of its
  // own, different from that for an empty page.
  count = -1;
  EXPECT_EQ(ftbl_get_constraint_count(session_, table_, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(format(0), "error: no constraints.");
}

// A long constraint name is cut to the room the description gives it.
TEST_F(TableConstraints, NamesAreCutToTheirRoom) {
  std::string name(200, 'n');
  ASSERT_EQ(define("T", {{"a", "TEXT"}}, {{"VALUE FORMAT", name.c_str(), "a", "PLAIN", ""}}), 0) << msg_;
  ASSERT_EQ(open_table("T"), 0) << msg_;
  // The cut is not reported as a failure. One byte of the room goes to the NUL, so one letter less
  // than its size remains.
  EXPECT_EQ(format(0), std::string(CONSTRAINT_NAME_OUT_SIZE - 1, 'n') + ": VALUE FORMAT (a) = PLAIN");
}

TEST_F(TableConstraints, RefusedDefinitions) {
  struct {
    std::vector<FieldDef> fields;
    std::vector<ConsDef> constraints;
    const char* message;
  } cases[] = {
      {{{"a", "INT32 PRIMARY"}, {"b", "INT32"}},
       {{"PRIMARY KEY", "k", 1, "b"}},
       "primary key already defined."},
      {{{"a", "INT32"}}, {{"PRIMARY KEY", "k", 1, "c"}}, "unknown field name 'c'."},
      {{{"a", "TEXT"}}, {{"PRIMARY KEY", "k", 1, "a"}}, "field 'a' cannot be primary or a member of composite key."},
      {{{"a", "INT32"}, {"b", "TEXT"}},
       {{"VALUE FORMAT", "F", "a", "AUTO", ""}, {"REFERENCE TYPE", "f", "b", "LOCAL", "", ""}},
       "constraint name 'F' duplicated."},
      {{{"a", "INT32"}}, {{"PRIMARY KEY", "k1", 1, "a"}, {"PRIMARY KEY", "k2", 1, "a"}},
       "primary key constraint defined more than once."},
      // Names the schema load would refuse are refused when defining.
      {{{"a", "TEXT"}}, {{"VALUE FORMAT", "f", "b", "AUTO", ""}}, "unknown field name 'b'."},
      {{{"a", "TEXT"}}, {{"VALUE FORMAT", "f", "a", "AUTO", "src"}}, "unknown field name 'src'."},
      {{{"a", "TEXT"}}, {{"REFERENCE TYPE", "r", "a", "REMOTE", 1, "x"}}, "unknown field name 'x'."},
      {{{"a", "TEXT"}}, {{"REFERENCE TYPE", "r", "a", "INTERNAL", "y"}}, "unknown field name 'y'."},
      {{{"a", "TEXT"}}, {{"REFERENCE TYPE", "r", "a", "LOCAL", "SUFFIX", "x"}},
       "unknown path-formation rule 'SUFFIX'."},
      {{{"a", "TEXT"}}, {{"REFERENCE TYPE", "r", "a", "NEAR", "", ""}}, "unknown reference type 'NEAR'."},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Each case defines a table of its own name, so no refusal can come from a name used by an
    // earlier case.
    std::string name = "T" + std::to_string(n++);
    EXPECT_EQ(define(name.c_str(), c.fields, c.constraints), -1);
    EXPECT_STREQ(msg_, c.message);
  }
  // A single-field key from a constraint marks the field itself.
  ASSERT_EQ(define("K", {{"a", "STRING"}, {"b", "INT64 UNIQUE"}}, {{"PRIMARY KEY", "k", 1, "b"}}), 0) << msg_;
  T_FIELD_PAGE p = field_page();
  // With one member no hidden field is added, in contrast to a composite key: the count stays at
  // 2, the primary field is "b" itself, and PRIMARY joins the flags it was declared with.
  EXPECT_EQ(p.field_count, 2);
  EXPECT_EQ(p.primary_field, 1);
  EXPECT_EQ(p.fields[1].flags, FT_INT64 | FT_PRIMARY | FT_UNIQUE);
  EXPECT_EQ(p.fields[1].indexed, 1);
}

}  // namespace
