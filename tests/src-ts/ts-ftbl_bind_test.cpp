// Constraints bound into a loaded schema (references, path rules, argument
// fields, value formats), and the definition of an open table copied into
// one buffer: its sections, its two-pass size, and a table defined again
// from the copy.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "src-ts/ts-bcache-fixed.h"
#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-ftbl2-bind.h"
#include "src-ts/ts-ftbl2-cons.h"
#include "src-ts/ts-intern.h"
#include "src-ts/ts-opref-kind.h"
#include "tests/src-ts/ts-ftbl_table_fixture.h"

namespace {

class Definition : public TableFiles {
 protected:
  T_FIELD_PAGE field_page(int file_no) {
    T_FIELD_PAGE p;
    std::vector<uint8_t> b = page(file_no, entry(file_no).table_page1);
    memcpy(&p, b.data(), sizeof p);
    return p;
  }
  // Adds a constraint straight to the table's page, past the checks of a
  // definition, as a damaged or foreign volume may hold it.
  void add_raw_constraint(const ConsDef& c) {
    FixedPage fx(session_);
    ASSERT_EQ(fx.fix(vol_, file_no_, entry(file_no_).table_page3, 1), 0) << msg_;
    ASSERT_EQ(cons_add(msg_, fx.page(), cons_words(c).data()), 0) << msg_;
    fx.dirty();
  }
  void add_raw_index(const char* name, std::vector<uint16_t> members, int implicit) {
    FixedPage fx(session_);
    ASSERT_EQ(fx.fix(vol_, file_no_, entry(file_no_).table_page2, 1), 0) << msg_;
    T_INDEX_PAGE p;
    schema_page_get(&p, fx.page());
    ASSERT_EQ(tdef_add_index(msg_, &p, name, members.data(), (int)members.size(), implicit), 0) << msg_;
    schema_page_put(fx.page(), &p);
    fx.dirty();
  }
  // Reads the definition in its two passes; empty on a failure.
  std::vector<char> read_definition(T_TABLE_DEFINITION* d, int32_t* size) {
    int32_t need = 0;
    EXPECT_EQ(ftbl_read_table_definition(session_, table_, nullptr, &need, 0, nullptr), 0) << msg_;
    std::vector<char> buf(need + 8);
    // A buffer of 8-byte alignment, as the kernel heap gives.
    char* at = buf.data() + (8 - (uintptr_t)buf.data() % 8) % 8;
    int32_t off = 0;
    if (ftbl_read_table_definition(session_, table_, at, &off, need, d) < 0) return {};
    EXPECT_EQ(off, need);
    *size = need;
    return buf;
  }
};

TEST_F(Definition, ConstraintsAreBoundIntoTheSchema) {
  ASSERT_EQ(define("T",
                   {{"a", "STRING"},
                    {"path", "TEXT"},
                    {"doc", "TEXT"},
                    {"url", "TEXT"},
                    {"kind", "STRING"},
                    {"plain", "TEXT"},
                    {"alias", "TEXT"},
                    {"user", "TEXT"}},
                   {{"REFERENCE TYPE", "r1", "path", "LOCAL", "", ""},
                    {"REFERENCE TYPE", "r2", "doc", "local part preload", "prefix", "/srv/docs/"},
                    {"REFERENCE TYPE", "r3", "url", "REMOTE PRELOAD", 2, "kind\0a"},
                    {"REFERENCE TYPE", "r4", "alias", "INTERNAL", "doc"},
                    {"REFERENCE TYPE", "r5", "user", "LOCAL", "UserDef", "mod arg"},
                    {"VALUE FORMAT", "f1", "doc", "HWP PRELOAD", "kind"},
                    {"VALUE FORMAT", "f2", "plain", "html", ""}}),
            0)
      << msg_;
  ASSERT_EQ(open_table("T"), 0) << msg_;
  const C_TABLE_SCHEMA* s = schema();
  const T_FIELD_INFO* f = s->fields;
  EXPECT_EQ(f[1].ref_kind, REF_LOCAL);
  EXPECT_EQ(f[1].path_rule, 0);
  EXPECT_EQ(f[1].path_text, nullptr);
  EXPECT_EQ(f[2].ref_kind, REF_LOCAL | REF_PART | REF_PRELOAD);
  EXPECT_EQ(f[2].path_rule, 'P');
  ASSERT_NE(f[2].path_text, nullptr);
  EXPECT_STREQ(f[2].path_text, "/srv/docs/");
  EXPECT_EQ(f[2].value_format, 3 | FMT_PRELOAD);
  EXPECT_EQ(f[2].value_source, 4);
  EXPECT_EQ(f[3].ref_kind, REF_REMOTE | REF_PRELOAD);
  ASSERT_EQ(s->arg_fields[3].count, 2);
  EXPECT_EQ(s->arg_fields[3].fields[0], 4);
  EXPECT_EQ(s->arg_fields[3].fields[1], 0);
  EXPECT_EQ(f[5].value_format, 2);
  EXPECT_EQ(f[5].value_source, -1);
  EXPECT_EQ(f[5].ref_kind, 0);
  // An INTERNAL reference binds nothing; the definition set its field.
  EXPECT_EQ(f[6].ref_kind, 0);
  EXPECT_EQ(f[6].ref_field, 2);
  EXPECT_EQ(f[7].path_rule, 'U');
  EXPECT_STREQ(f[7].path_text, "mod arg");
  for (int i : {0, 4}) {
    EXPECT_EQ(f[i].ref_kind, 0);
    EXPECT_EQ(f[i].value_format, 0);
    EXPECT_EQ(f[i].value_source, -1);
    EXPECT_EQ(s->arg_fields[i].count, 0);
  }
}

// Constraints a definition would refuse, found on a stored page, make the
// load fail and leave the table without a schema.
TEST_F(Definition, ABadConstraintFailsTheLoad) {
  struct {
    ConsDef c;
    const char* message;
  } cases[] = {
      {{"REFERENCE TYPE", "r", "a", "LOCAL", "SUFFIX", "x"}, "unknown path-formation rule 'SUFFIX'."},
      {{"REFERENCE TYPE", "r", "a", "REMOTE", 1, "nope"}, "unknown field name 'nope'."},
      {{"VALUE FORMAT", "f", "gone", "AUTO", ""}, "unknown field name 'gone'."},
      {{"VALUE FORMAT", "f", "a", "AUTO", "gone"}, "unknown field name 'gone'."},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::string name = "T" + std::to_string(n++);
    ASSERT_EQ(define(name.c_str(), {{"a", "TEXT"}}), 0) << msg_;
    add_raw_constraint(c.c);
    EXPECT_EQ(open_table(name.c_str()), -1);
    EXPECT_STREQ(msg_, c.message);
    EXPECT_EQ(schema(), nullptr);
    close_table();
  }
}

TEST_F(Definition, SectionsOfATableWithoutConstraints) {
  ASSERT_EQ(define("T", {{"a", "INT32"}, {"b", "INT32 PRIMARY"}, {"c", "STRING VERBATIM NULL"}}), 0) << msg_;
  // Explicit, implicit and lower-case PRIMARY descriptors as index creation
  // and older tables leave them.
  add_raw_index("by_ab", {0, 1}, 0);
  add_raw_index("a", {0}, 1);
  add_raw_index("primary", {1}, 0);
  add_raw_index("by_c", {2}, 0);
  ASSERT_EQ(open_table("T"), 0) << msg_;
  T_TABLE_DEFINITION d;
  int32_t size = 0;
  std::vector<char> buf = read_definition(&d, &size);
  ASSERT_FALSE(buf.empty()) << msg_;
  ASSERT_EQ(d.field_count, 3);
  EXPECT_STREQ(d.field_names[1], "b");
  EXPECT_STREQ(d.type_names[0], "INT32");
  EXPECT_STREQ(d.type_names[1], "INT32 PRIMARY");
  EXPECT_STREQ(d.type_names[2], "STRING VERBATIM NULL");
  ASSERT_EQ(d.index_count, 2);
  EXPECT_STREQ(d.index_names[0], "by_ab");
  EXPECT_STREQ(d.index_names[1], "by_c");
  EXPECT_EQ(d.index_field_counts[0], 2);
  EXPECT_EQ(d.index_field_counts[1], 1);
  EXPECT_STREQ(d.index_field_names[0], "a");
  EXPECT_STREQ(d.index_field_names[1], "b");
  EXPECT_STREQ(d.index_field_names[2], "c");
  EXPECT_EQ(d.constraint_count, 0);
  EXPECT_EQ(d.gateway_count, 0);
  // Every reference points into the buffer.
  for (int i = 0; i < 3; i++) {
    EXPECT_GE(d.field_names[i], buf.data());
    EXPECT_LT(d.field_names[i], buf.data() + buf.size());
  }

  // The size asked for is enough, one byte less is not; a later offset
  // moves everything by as much.
  int32_t need = 0;
  ASSERT_EQ(ftbl_read_table_definition(session_, table_, nullptr, &need, 0, nullptr), 0);
  EXPECT_EQ(need, size);
  std::vector<uint64_t> room(need / 8 + 8);
  int32_t off = 0;
  EXPECT_EQ(ftbl_read_table_definition(session_, table_, (char*)room.data(), &off, need - 1, nullptr), -1);
  EXPECT_EQ(std::string(msg_), "insufficient memory " + std::to_string(need - 1) + " (C2918).");
  int32_t at = 16;
  ASSERT_EQ(ftbl_read_table_definition(session_, table_, nullptr, &at, 0, nullptr), 0);
  EXPECT_EQ(at, 16 + need);
  off = 16;
  EXPECT_EQ(ftbl_read_table_definition(session_, table_, (char*)room.data(), &off, 16 + need, &d), 0) << msg_;
  EXPECT_STREQ(d.index_names[1], "by_c");
}

// Defining a table again from its copy (as truncation does) gives the same
// field page and the same constraint page.
TEST_F(Definition, ATableDefinedAgainFromItsCopyIsTheSame) {
  struct {
    std::vector<FieldDef> fields;
    std::vector<ConsDef> constraints;
  } cases[] = {
      {{{"a", "STRING UNIQUE"}, {"b", "TEXT"}, {"s", "STRING"}},
       {{"PRIMARY KEY", "k", 1, "a"},
        {"REFERENCE TYPE", "r", "b", "REMOTE", 1, "s"},
        {"VALUE FORMAT", "v", "b", "PDF PRELOAD", "s"}}},
      {{{"a", "INT32"}, {"b", "STRING"}, {"c", "TEXT"}},
       {{"PRIMARY KEY", "k", 2, "b", "a"}, {"REFERENCE TYPE", "r", "c", "LOCAL PART", "PREFIX", "/p"}}},
      {{{"a", "INT64 PRIMARY"}, {"b", "TEXT"}}, {{"REFERENCE TYPE", "same", "b", "INTERNAL", "a"}}},
      {{{"a", "INT16"}}, {{"PRIMARY KEY", "k", 1, "a"}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n);
    std::string first = "A" + std::to_string(n), second = "B" + std::to_string(n++);
    ASSERT_EQ(define(first.c_str(), c.fields, c.constraints), 0) << msg_;
    int first_no = file_no_;
    ASSERT_EQ(open_table(first.c_str()), 0) << msg_;
    T_TABLE_DEFINITION d;
    int32_t size = 0;
    std::vector<char> buf = read_definition(&d, &size);
    ASSERT_FALSE(buf.empty()) << msg_;
    int declared = schema()->declared_count;
    int second_no = -1;
    std::vector<const T_CONSTRAINT_WORD*> words;
    for (int i = 0; i < d.constraint_count; i++) words.push_back(d.constraints[i]->w);
    ASSERT_EQ(ftbl_define_table(session_, vol_, -1, second.c_str(), nullptr, d.field_names, d.type_names, declared,
                                words.data(), d.constraint_count, &second_no),
              0)
        << msg_;
    close_table();
    T_FIELD_PAGE p1 = field_page(first_no), p2 = field_page(second_no);
    for (int i = 0; i < p1.field_count; i++) p1.fields[i].index_file_no = p2.fields[i].index_file_no = 0;
    EXPECT_EQ(memcmp(&p1, &p2, sizeof p1), 0);
    std::vector<uint8_t> c1 = page(first_no, entry(first_no).table_page3);
    std::vector<uint8_t> c2 = page(second_no, entry(second_no).table_page3);
    int used = (int)sy_get_le32(c1.data());
    EXPECT_EQ(memcmp(c1.data(), c2.data(), (size_t)used), 0);
  }
}

}  // namespace
