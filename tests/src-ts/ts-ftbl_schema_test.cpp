// Table schemas: the field and index pages that a table definition writes,
// their limits and messages, and the schema loaded back from them after
// the volume was closed and opened again.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "src-ts/ts-aclb.h"
#include "src-ts/ts-bcache-fixed.h"
#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-ftab.h"
#include "src-ts/ts-ftbl0.h"
#include "tests/src-ts/ts-ftbl_table_fixture.h"

namespace {

// An entry's position is its field number, and the tests below use those numbers as literals: 1 is
// "title", 4 is "id" with the primary key, 8 is "stamp". The list of expected post types follows
// the same order, so an entry added or moved here means changing them too.
const FieldDef kEachBaseType[] = {
    {"body", "TEXT"},       {"title", "STRING"},    {"tiny", "INT8 META"}, {"small", "INT16"},
    {"id", "INT32 PRIMARY"}, {"big", "INT64 META"},  {"day", "DATE META"},  {"longday", "DATE LONG META"},
    {"stamp", "TIME META"}, {"raw", "BLOB NULL"},   {"pic", "IMAGE"},      {"sound", "AUDIO"},
};
// The cast to int lets the count be compared with the signed counts and loop indexes of the tests.
// It is also the number of the first unused field slot.
const int kFields = (int)(sizeof kEachBaseType / sizeof kEachBaseType[0]);

// Helpers that look at the schema pages of the table last defined and change them beneath the
// schema code. Reads give copies, while changes go through a page fixed for writing, so a copy
// taken before a change doesn't show it.
class TableSchema : public TableFiles {
 protected:
  T_FIELD_PAGE field_page() {
    T_FIELD_PAGE p;
    std::vector<uint8_t> b = page(file_no_, entry(file_no_).table_page1);
    memcpy(&p, b.data(), sizeof p);
    return p;
  }
  // Runs a change on one of the table's pages fixed for writing.
  template <class F>
  void change_page(int32_t id, F f) {
    FixedPage fx(session_);
    // A failed assertion returns from this helper only: f is not run, the page is not marked
    // dirty, and the calling test goes on with a recorded failure.
    ASSERT_EQ(fx.fix(vol_, file_no_, id, 1), 0) << msg_;
    f(fx.page());
    fx.dirty();
  }
  // The same on a page as its structure.
  template <class T, class F>
  void change_as(int32_t id, F f) {
    // The callback works on a decoded copy that is encoded back once it returns, so it must not
    // keep the pointer it is given.
    change_page(id, [&](uint8_t* b) {
      T p;
      schema_page_get(&p, b);
      f(&p);
      schema_page_put(b, &p);
    });
  }
  // Joins the bytes of the four schema pages in a fixed order, so that one vector comparison
  // covers them all.
  std::vector<uint8_t> schema_pages() {
    T_FILE_ENTRY e = entry(file_no_);
    std::vector<uint8_t> all;
    for (int32_t id : {e.table_page1, e.table_page2, e.table_page3, e.table_page4}) {
      std::vector<uint8_t> b = page(file_no_, id);
      all.insert(all.end(), b.begin(), b.end());
    }
    return all;
  }
};

TEST_F(TableSchema, DefinitionWritesThePagesAndTheyOutliveAReopen) {
  std::vector<FieldDef> fields(kEachBaseType, kEachBaseType + kFields);
  ASSERT_EQ(define("T", fields), 0) << msg_;
  T_FILE_ENTRY e = entry(file_no_);
  for (int32_t id : {e.table_page1, e.table_page2, e.table_page3, e.table_page4}) EXPECT_GT(id, 0);

  T_FIELD_PAGE p = field_page();
  EXPECT_EQ(p.field_count, kFields);
  // The two counts agree because the key is a single field. A composite key adds a hidden field
  // that is stored but not declared, and then they differ by one.
  EXPECT_EQ(p.declared_count, kFields);
  EXPECT_EQ(p.primary_field, 4);
  EXPECT_EQ(p.key_member_count, 1);
  EXPECT_EQ(p.key_members[0], 4);
  EXPECT_EQ(p.reserved24, -1);
  for (int i = 0; i < kFields; i++) {
    SCOPED_TRACE(kEachBaseType[i].name);
    const T_FIELD_DESC& d = p.fields[i];
    T_FIELD_TYPE t;
    ASSERT_EQ(ftype_parse(msg_, kEachBaseType[i].type, &t), 0);
    EXPECT_EQ(d.flags, t.flags);
    EXPECT_STREQ(d.name, kEachBaseType[i].name);
    // A field without a reference refers to itself, so the stored value is its own number and not
    // -1.
    EXPECT_EQ(d.ref_field, i);
    EXPECT_EQ(d.value_source, -1);
    EXPECT_EQ(d.min_length, FIELD_MIN_UNSET);
    EXPECT_EQ(d.indexed, i == 4 ? 1 : 0);
    // Both sides are truth values: a meta record must be there exactly when the type has META.
    // Here that holds for "tiny", "big", "day", "longday" and "stamp"; the other seven fields must
    // have -1.
    EXPECT_EQ(d.meta_record != -1, (t.flags & FT_META) != 0);
    // The field's index file carries the type words.
    T_FILE_ENTRY ie = entry(d.index_file_no);
    EXPECT_EQ(ie.type_flags, (uint64_t)t.flags);
    EXPECT_GT(ie.btree_root, 0);
  }
  // An unused slot is zero except for its minimum length, which holds the unset mark. Comparing
  // with an all-zero descriptor would therefore fail for each of the slots from 12 up.
  T_FIELD_DESC empty = {};
  empty.min_length = FIELD_MIN_UNSET;
  for (int i = kFields; i < MAX_N_FIELD; i++) EXPECT_EQ(memcmp(&p.fields[i], &empty, sizeof empty), 0) << i;
  // The constraint and gateway pages start empty.
  std::vector<uint8_t> cons = page(file_no_, e.table_page3), gate = page(file_no_, e.table_page4);
  EXPECT_EQ(sy_get_le32(cons.data()), 48u);
  EXPECT_EQ(sy_get_le32(cons.data() + 8), 0xFFFFFFFFu);
  EXPECT_EQ(sy_get_le32(gate.data()), 40u);
  EXPECT_EQ(sy_get_le32(gate.data() + 8), 0xFFFFFFFFu);

  // An index on the index page, as index creation adds it.
  change_as<T_INDEX_PAGE>(e.table_page2, [&](T_INDEX_PAGE* p) {
    // Members are field numbers, here "title" and "small".
    uint16_t members[] = {1, 3};
    ASSERT_EQ(tdef_add_index(msg_, p, "by_title", members, 2, 0), 0) << msg_;
  });
  // Taken after the index was added, so the comparison after the reopen also proves that the
  // changed index page reached the disk.
  std::vector<uint8_t> before = schema_pages();
  reopen();
  EXPECT_EQ(schema_pages(), before);

  ASSERT_EQ(open_table("T"), 0) << msg_;
  C_TABLE_SCHEMA* s = ftbl_schema(table_);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->field_count, kFields);
  EXPECT_EQ(s->primary_field, 4);
  EXPECT_EQ(s->rowid_field, -1);
  EXPECT_STREQ(s->table_name, "T");
  // One value per field, in the order of kEachBaseType: 2 for the INT32 key, 0 for the TEXT and
  // AUDIO fields at the two ends, 1 for the rest. The loop expects the same value in the schema
  // and in the descriptor of the field's index file.
  const int want_post[] = {0, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 0};
  for (int i = 0; i < kFields; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(s->fields[i].post_type, want_post[i]);
    ASSERT_NE(s->index_files[i], nullptr);
    EXPECT_EQ(fpst_post_type(fpst_descriptor(s->index_files[i])), want_post[i]);
    EXPECT_STREQ(fpst_index_name(fpst_descriptor(s->index_files[i])), kEachBaseType[i].name);
    EXPECT_EQ(s->fields[i].value_source, -1);
  }
  // Field names are found whatever their case, but schema_find_index below takes exact names only:
  // "by_title" is found and "BY_TITLE" is not.
  EXPECT_EQ(schema_find_field(msg_, s, "STAMP"), 8);
  EXPECT_EQ(schema_find_field(msg_, s, "nope"), -1);
  EXPECT_STREQ(msg_, "unknown field name 'nope'.");
  ASSERT_EQ(s->index_count, 1);
  EXPECT_EQ(schema_find_index(msg_, s, "by_title"), 0);
  EXPECT_EQ(schema_find_index(msg_, s, "BY_TITLE"), -1);
  EXPECT_STREQ(msg_, "unknown index name 'BY_TITLE'.");
  EXPECT_STREQ(schema_field_name(s, 99), "Unknown");
  T_FIELD_TYPE t;
  // Valid numbers run from 0 to kFields - 1, so this is the first one out of range.
  EXPECT_EQ(schema_get_field_type(s, kFields, &t), -1);
  ASSERT_EQ(schema_get_field_type(s, 1, &t), 0);
  EXPECT_EQ(t.flags, FT_STRING);
  // A second load keeps the first schema.
  ASSERT_EQ(ftbl_load_schema(table_, session_, "T"), 0);
  EXPECT_EQ(ftbl_schema(table_), s);
  // Each load is released; the fixture releases the first.
  ftbl_release_schema(table_, session_);
  // Two loads and one release leave one load outstanding, so the same schema object must still be
  // attached.
  EXPECT_EQ(ftbl_schema(table_), s);
}

TEST_F(TableSchema, DefinitionFailuresLeaveNoIndexFileForARefusedName) {
  ASSERT_EQ(define("T", {{"a", "TEXT"}, {"b", "TEXT"}}), 0) << msg_;
  // The index file of the last field that was accepted. The check after the refused fields counts
  // on from this number.
  int32_t last = field_page().fields[1].index_file_no;
  int f = file_no_;
  // Each field is refused for one reason: a name equal to "a" but for its case, a name of 32
  // characters where 31 fit, a type that can't be a primary key, and an unknown type word.
  struct Case {
    FieldDef field;
    const char* message;
  } cases[] = {
      {{"A", "STRING"}, "field name 'A' duplicated."},
      {{"0123456789012345678901234567890x", "STRING"}, "field name too long (<= 31)."},
      {{"c", "TEXT PRIMARY"}, "invalid type 'TEXT PRIMARY'."},
      {{"c", "INT32 SIGNED"}, "unknown keyword 'SIGNED'."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ftbl_add_field(session_, vol_, f, c.field.name, c.field.type, -1), -1);
    EXPECT_STREQ(msg_, c.message);
  }
  int next = -1;
  // Creating one more index file shows which number comes next. Had a refused field left its file
  // behind, the result would be higher than last + 1.
  ASSERT_EQ(sfile_create_index(&pool_, session_, vol_, -1, &next), 0) << msg_;
  EXPECT_EQ(next, last + 1);
  // Two primary keys.
  EXPECT_EQ(define("U", {{"a", "INT32 PRIMARY"}, {"b", "STRING PRIMARY"}}), -1);
  EXPECT_STREQ(msg_, "primary key already defined.");
  // The refused definition of "U" must not keep the volume from taking another table.
  EXPECT_EQ(define("V", {{"a", "TEXT"}}), 0) << msg_;
  EXPECT_EQ(ftbl_define_table(session_, vol_, -1, "W", nullptr, nullptr, nullptr, 0, nullptr, 1, nullptr), -1);
}

TEST_F(TableSchema, CorruptPagesAreRefusedWhenLoading) {
  ASSERT_EQ(define("T", {{"a", "TEXT"}, {"b", "INT32"}}), 0) << msg_;
  T_FILE_ENTRY e = entry(file_no_);
  using FieldDamage = std::function<void(T_FIELD_PAGE*)>;
  using IndexDamage = std::function<void(T_INDEX_PAGE*)>;
  // Each case sets just one of the two callbacks, and the loop picks the page to damage by which
  // one it is. The message is only the part that names the failed check.
  struct Case {
    FieldDamage field;
    IndexDamage index;
    std::string message;
  } cases[] = {
      {[](T_FIELD_PAGE* p) { p->field_count = 47; }, nullptr, "(field count)"},
      {[](T_FIELD_PAGE* p) { p->declared_count = 3; }, nullptr, "(declared field count)"},
      {[](T_FIELD_PAGE* p) { p->primary_field = 2; }, nullptr, "(primary key field)"},
      {[](T_FIELD_PAGE* p) {
         // The count has to be raised as well, so that the first member slot is in use. The table
         // has only fields 0 and 1, so member 9 names no field.
         p->key_member_count = 1;
         p->key_members[0] = 9;
       },
       nullptr, "(key member)"},
      {[](T_FIELD_PAGE* p) { memset(p->fields[1].name, 'x', 32); }, nullptr, "(field name)"},
      {[](T_FIELD_PAGE* p) { p->fields[0].ref_field = 5; }, nullptr, "(reference field)"},
      {nullptr, [](T_INDEX_PAGE* p) { p->count = 40; }, "(descriptor count)"},
      {nullptr,
       [](T_INDEX_PAGE* p) {
         // The descriptor is well formed apart from its member: it has a short name and one
         // member, but field 2 is one past the last field of the table.
         p->count = 1;
         strcpy(p->descs[0].name, "i");
         p->descs[0].member_count = 1;
         p->descs[0].members[0] = 2;
       },
       "(member field)"},
      {nullptr, [&](T_INDEX_PAGE* p) { p->next = e.table_page2; }, "(chain)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    int32_t id = c.field ? e.table_page1 : e.table_page2;
    // The undamaged bytes, put back at the end of each round so that the next case meets only its
    // own damage.
    std::vector<uint8_t> saved = page(file_no_, id);
    if (c.field) change_as<T_FIELD_PAGE>(id, c.field);
    else change_as<T_INDEX_PAGE>(id, c.index);
    ASSERT_EQ(open_table("T"), -1);
    EXPECT_NE(std::string(msg_).find(c.message), std::string::npos) << msg_;
    EXPECT_NE(std::string(msg_).find("corrupt"), std::string::npos) << msg_;
    // A bad field page leaves no schema; a bad index chain is found after
    // the schema is in place, and the release drops it.
    if (c.field) {
      EXPECT_EQ(ftbl_schema(table_), nullptr);
    }
    // The table handle is still there after a failed open, as the schema query above shows, so it
    // has to be closed before the next round opens the table again.
    close_table();
    change_page(id, [&](uint8_t* b) { memcpy(b, saved.data(), 4096); });
  }
  // With the last page restored the table must load again, which shows that the refusals came from
  // the damage alone.
  ASSERT_EQ(open_table("T"), 0) << msg_;
  EXPECT_EQ(ftbl_schema(table_)->field_count, 2);
}

// Works on page structures in memory, with no volume or table behind them. One full page of fields
// serves as the template for all the key cases.
TEST(SchemaPages, FieldLimitsAndPrimaryKeys) {
  char msg[SY_MSG_SIZE];
  T_FIELD_PAGE p;
  tdef_init_field_page(&p);
  std::string n31(31, 'n');
  for (int i = 0; i < MAX_N_FIELD; i++) {
    std::string name = i == 0 ? n31 : "f" + std::to_string(i);
    // Fields 0 to 19 are STRING, 20 is TEXT and the rest are INT32. The key cases rely on this:
    // "f20" can't be a member, "f21" can, and the last field is an INT32 that can hold the key.
    uint32_t flags = i < 20 ? FT_STRING : i == 20 ? FT_TEXT : FT_INT32;
    ASSERT_EQ(tdef_add_field(msg, &p, name.c_str(), flags, 0, 0, 0, 100 + i, -1, nullptr), 0) << msg;
  }
  EXPECT_EQ(tdef_add_field(msg, &p, "one_more", FT_TEXT, 0, 0, 0, 1, -1, nullptr), -1);
  EXPECT_STREQ(msg, "attempted to define too many fields (<= 46).");
  // A fresh page, because the full one would also have a reason to refuse the field by its count.
  T_FIELD_PAGE q;
  tdef_init_field_page(&q);
  EXPECT_EQ(tdef_add_field(msg, &q, (n31 + "x").c_str(), FT_TEXT, 0, 0, 0, 1, -1, nullptr), -1);
  EXPECT_STREQ(msg, "field name too long (<= 31).");
  EXPECT_EQ(tdef_find_field(msg, &p, "F5"), 5);
  EXPECT_EQ(tdef_find_field(msg, &p, "F50"), -1);
  EXPECT_STREQ(msg, "unknown field name 'F50'.");

  struct Case {
    std::vector<const char*> members;
    const char* message;  // null: accepted
  } cases[] = {
      {{"f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9"}, "too many composite key fields (>8)."},
      {{"f1", "f20"}, "field 'f20' cannot be primary or a member of composite key."},
      {{"f1", "F1"}, "key field 'F1' duplicated."},
      {{"f1", "zz"}, "unknown field name 'zz'."},
      {{"f1", "f2", "f3", "f4", "f5", "f6", "f7", "f21"}, nullptr},
  };
  for (const Case& c : cases) {
    // A copy for each case, so that a key set by one case isn't found as already defined by the
    // next.
    T_FIELD_PAGE k = p;
    int r = tdef_set_primary_key(msg, &k, c.members.data(), (int)c.members.size());
    if (c.message == nullptr) {
      ASSERT_EQ(r, 0) << msg;
      EXPECT_EQ(k.key_member_count, 8);
      // A composite key is held by the last field of the page.
      EXPECT_EQ(k.primary_field, MAX_N_FIELD - 1);
      EXPECT_EQ(k.fields[MAX_N_FIELD - 1].flags, FT_INT32 | FT_PRIMARY | FT_UNIQUE);
      EXPECT_EQ(k.fields[MAX_N_FIELD - 1].indexed, 1);
      EXPECT_EQ(k.fields[1].flags, FT_STRING) << "members keep their own types";
      // "f1" alone would be a valid key, so the refusal can only come from the key that is already
      // there.
      EXPECT_EQ(tdef_set_primary_key(msg, &k, c.members.data(), 1), -1);
      EXPECT_STREQ(msg, "primary key already defined.");
    } else {
      EXPECT_EQ(r, -1);
      EXPECT_STREQ(msg, c.message);
    }
  }
  // The hidden key field of a composite key.
  T_FIELD_PAGE h;
  tdef_init_field_page(&h);
  ASSERT_EQ(tdef_add_field(msg, &h, "a", FT_STRING, 0, 0, 0, 1, -1, nullptr), 0);
  ASSERT_EQ(tdef_add_field(msg, &h, "b", FT_INT32, 0, 0, 0, 2, -1, nullptr), 0);
  T_FIELD_TYPE key;
  ASSERT_EQ(ftype_parse(msg, HIDDEN_KEY_FIELD_TYPE, &key), 0);
  ASSERT_EQ(tdef_add_field(msg, &h, HIDDEN_KEY_FIELD_NAME, key.flags, 0, 0, 0, 3, -1, nullptr), 0);
  // tdef_add_field counted the hidden field as declared. Taking it off again leaves 3 stored
  // fields and 2 declared ones, as checked below.
  h.declared_count--;
  const char* ab[] = {"a", "b"};
  ASSERT_EQ(tdef_set_primary_key(msg, &h, ab, 2), 0) << msg;
  // The hidden field is the last one on the page, so it holds the composite key, just as the last
  // INT32 field did above.
  EXPECT_STREQ(ftype_name(h.fields[2].flags, 0), "STRING VERBATIM PRIMARY");
  EXPECT_EQ(h.field_count, 3);
  EXPECT_EQ(h.declared_count, 2);
  EXPECT_EQ(h.fields[2].indexed, 1);
  ASSERT_EQ(tdef_set_reference_field(msg, &h, "a", "B"), 0);
  EXPECT_EQ(h.fields[0].ref_field, 1);
  EXPECT_EQ(tdef_set_reference_field(msg, &h, "a", "c"), -1);
}

TEST(SchemaPages, IndexLimits) {
  char msg[SY_MSG_SIZE];
  T_INDEX_PAGE p;
  tdef_init_index_page(&p);
  EXPECT_EQ(p.next, -1);
  // One entry more than an index may have, so that the call with 33 members still reads inside the
  // array.
  uint16_t members[33] = {};
  for (int i = 0; i < 33; i++) members[i] = (uint16_t)i;
  std::string n31(31, 'i');
  // Both limits are met exactly: a name of 31 characters and 32 members.
  ASSERT_EQ(tdef_add_index(msg, &p, n31.c_str(), members, 32, 1), 0) << msg;
  EXPECT_EQ(tdef_add_index(msg, &p, "x", members, 33, 0), -1);
  EXPECT_STREQ(msg, "too many index fields (<= 32).");
  EXPECT_EQ(tdef_add_index(msg, &p, (n31 + "x").c_str(), members, 1, 0), -1);
  EXPECT_STREQ(msg, "index name too long (<= 31).");
  // Index names that differ only in case count as duplicates when an index is added, although a
  // loaded schema looks them up by exact name.
  EXPECT_EQ(tdef_add_index(msg, &p, "I", members, 1, 0), 0);
  EXPECT_EQ(tdef_add_index(msg, &p, "i", members, 1, 0), -1);
  EXPECT_STREQ(msg, "index 'i' already exists.");
  // Two indexes are on the page already, so the count starts at 2 and fills it to the limit. The
  // remainder keeps both members inside the array: the highest start, 29, reads entries 29 and 30.
  for (int i = 2; i < MAX_N_INDEX; i++)
    ASSERT_EQ(tdef_add_index(msg, &p, ("x" + std::to_string(i)).c_str(), members + i % 30, 2, 0), 0) << msg;
  EXPECT_EQ(tdef_add_index(msg, &p, "full", members, 1, 0), -1);
  EXPECT_STREQ(msg, "attempted to create too many indexes (<= 39).");
  EXPECT_EQ(tdef_check_index_page(msg, &p, 7, 33), 0) << msg;
  // Removing moves the later descriptors down and clears the last slot.
  ASSERT_EQ(tdef_remove_index(msg, &p, "i"), 0);
  EXPECT_EQ(p.count, MAX_N_INDEX - 1);
  EXPECT_STREQ(p.descs[1].name, "x2");
  EXPECT_EQ(tdef_find_index(&p, "X2"), 1);
  T_INDEX_DESC zero = {};
  EXPECT_EQ(memcmp(&p.descs[MAX_N_INDEX - 1], &zero, sizeof zero), 0);
  EXPECT_EQ(tdef_remove_index(msg, &p, "i"), -1);
  EXPECT_STREQ(msg, "index 'i' not exists.");
}

TEST(SchemaPages, StartUpLimits) {
  char msg[SY_MSG_SIZE];
  EXPECT_EQ(ftbl_check_schema_limits(msg), 0);
  // 47 is one above the number of fields that fit on the page, and 40 below is one above the
  // number of indexes.
  EXPECT_EQ(ftbl_check_field_page_limit(msg, 47), -1);
  EXPECT_STREQ(msg, "MAX_N_FIELD(47) too large => 46.");
  EXPECT_EQ(ftbl_check_index_page_limit(msg, 40), -1);
  EXPECT_STREQ(msg, "MAX_N_INDEX(40) too large => 39.");
}

}  // namespace
