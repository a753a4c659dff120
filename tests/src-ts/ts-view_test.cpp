/*
 * Exercises views, which are lists of base tables stored in a definition page, at two levels. The
 * Views tests create tables and views in a fixture volume, then open, close and destroy them by
 * name. The ViewDefinition tests call the page reader and writer directly on 4096-byte buffers,
 * with no volume. A stored list is the marker MTL with its zero byte, a 16-bit count, then a
 * volume name and a table name per base table, each ended by a zero.
 */
#include "src-ts/ts-view.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "src-ts/ts-ftbl2.h"
#include "sys/sy-bytes.h"
#include "tests/src-ts/ts-ftbl_table_fixture.h"

namespace {

const std::vector<FieldDef> kFields = {{"id", "INT32 PRIMARY"}, {"title", "STRING"}, {"body", "TEXT"}};

class Views : public TableFiles {
 protected:
  int create(const char* name, const std::vector<FieldDef>& fields) {
    TableDefArgs a(fields, {});
    return ftbl_create_table(session_, vol_, name, a.names.data(), a.types.data(), a.field_count(), a.defs.data(), 0);
  }
  int create_view(const char* name, std::vector<const char*> tables) {
    std::vector<const char*> volumes(tables.size(), "");
    return vol_create_view(session_, vol_, name, volumes.data(), tables.data(), (int)tables.size());
  }
  std::vector<std::string> base_tables(C_STORAGE_FILE* view) {
    const char* volumes[8];
    const char* tables[8];
    int count = -1;
    // Both arrays hold 8 names, the limit passed to the call, so a view checked here should list
    // no more than 8 tables. If the call sets no count, the -1 makes the loop below add nothing.
    EXPECT_EQ(view_get_base_table_name(view, session_, volumes, tables, 8, &count), 0) << msg_;
    std::vector<std::string> out;
    for (int i = 0; i < count; i++) out.push_back(std::string(volumes[i]) + "/" + tables[i]);
    return out;
  }
};

TEST_F(Views, ThreeTablesOfOneSchemaOpenAndShareTheirDescriptor) {
  for (const char* t : {"A", "B", "C"}) ASSERT_EQ(create(t, kFields), 0) << msg_;
  ASSERT_EQ(create_view("V", {"A", "B", "C"}), 0) << msg_;
  C_STORAGE_FILE* v1 = nullptr;
  C_STORAGE_FILE* v2 = nullptr;
  ASSERT_EQ(view_open(session_, vol_, "V", &v1), 0) << msg_;
  ASSERT_EQ(view_open(session_, vol_, "V", &v2), 0) << msg_;
  // Both opens yield one shared file object, so each view_open needs its own view_close; the
  // descriptor must survive the first close.
  EXPECT_EQ(v1, v2);
  EXPECT_EQ(ftbl_is_view(v1), 1);
  EXPECT_EQ(((VIEW_DESC*)v1->table_desc)->count, 3);
  // The view's own volume is stored and read back as an empty name.
  EXPECT_EQ(base_tables(v1), (std::vector<std::string>{"/A", "/B", "/C"}));
  view_close(session_, v2);
  EXPECT_NE(v1->table_desc, nullptr) << "freed while another opener holds the view";
  view_close(session_, v1);
  // The name is taken, by tables and views alike.
  EXPECT_LT(create_view("A", {"B"}), 0);
  EXPECT_LT(create_view("V", {"B"}), 0);
}

// A table of another schema is refused with the comparison's text; the
// view's file stays with an empty definition page, which opens to no
// definition.
TEST_F(Views, TableOfAnotherSchemaIsRefused) {
  // Field 2, counted from zero, differs in its name alone, so the refusal comes from the name
  // comparison.
  std::vector<FieldDef> renamed = kFields;
  renamed[2].name = "text";
  ASSERT_EQ(create("A", kFields), 0) << msg_;
  ASSERT_EQ(create("D", renamed), 0) << msg_;
  EXPECT_EQ(create_view("W", {"A", "D"}), -1);
  EXPECT_STREQ(msg_, "field 2 names differ: 'body', 'text'.");
  C_STORAGE_FILE* v = nullptr;
  EXPECT_EQ(view_open(session_, vol_, "W", &v), -1);
  EXPECT_STREQ(msg_, "base table schema not found.");
  EXPECT_EQ(create_view("X", {"A", "NONE"}), -1);
  EXPECT_STREQ(msg_, "'NONE' not exists.");
}

TEST_F(Views, DestroyAndOpenOfAbsentNames) {
  ASSERT_EQ(create("A", kFields), 0) << msg_;
  ASSERT_EQ(create_view("V", {"A"}), 0) << msg_;
  // Destroying takes the name away, so a second destroy and an open both fail with the same text.
  ASSERT_EQ(vol_destroy_view(session_, vol_, "V"), 0) << msg_;
  EXPECT_EQ(vol_destroy_view(session_, vol_, "V"), -1);
  EXPECT_STREQ(msg_, "table 'V' not exists.");
  C_STORAGE_FILE* v = nullptr;
  EXPECT_EQ(view_open(session_, vol_, "V", &v), -1);
  EXPECT_STREQ(msg_, "table 'V' not exists.");
}

// A page image of exactly one page, so that the sanitizer sees any read
// past it.
std::vector<uint8_t> page_with(int at, const std::string& bytes) {
  std::vector<uint8_t> page(4096, 0);
  // The copy is unchecked: at plus the length must not exceed 4096. Six bytes at 4090 just fit.
  memcpy(page.data() + at, bytes.data(), bytes.size());
  return page;
}

TEST(ViewDefinition, PagesThatDoNotHoldTheListAreRefused) {
  // The explicit length is needed because the text contains zero bytes. It reads as count 2, low
  // byte first, then the pairs ('', A) and (vol, B).
  std::string two_pairs("MTL\0\x02\x00\0A\0vol\0B\0", 16);
  struct Case {
    const char* name;
    std::vector<uint8_t> page;
    const char* text;  // null: read
  };
  std::vector<uint8_t> full(4096, 'x');
  // The marker with its zero fills bytes 4092 to 4095, so the count would begin at 4096, just
  // outside the page.
  memcpy(full.data() + 4092, "MTL", 4);
  std::vector<uint8_t> unended = page_with(4080, std::string("MTL\0\x01\x00", 6));
  // Marker and count take 4080 to 4085 and the fill covers 4086 to 4095, so the first name finds
  // no terminating zero before the page ends.
  memset(unended.data() + 4086, 'y', 10);
  const Case cases[] = {
      {"no marker", std::vector<uint8_t>(4096, 0), "base table schema not found."},
      {"marker cut by the page end", page_with(4093, "MTL"), "base table schema not found."},
      {"count past the page", full, "view definition page 9 corrupt: count past the page."},
      {"negative count", page_with(0, std::string("MTL\0\xff\xff", 6)), "view definition page 9 corrupt: count -1."},
      {"names past the page", unended, "view definition page 9 corrupt: name 0 runs past the page."},
      {"more pairs than the page holds", page_with(4090, std::string("MTL\0\x03\x00", 6)),
       "view definition page 9 corrupt: name 0 runs past the page."},
      {"two pairs", page_with(0, two_pairs), nullptr},
  };
  for (const Case& c : cases) {
    char msg[256] = "";
    const char* volumes[8];
    const char* tables[8];
    int count = -1;
    // The 9 is the page id quoted in the messages, and the 8 is the room in the name arrays.
    int r = view_read_definition(msg, c.page.data(), 9, 8, volumes, tables, &count);
    if (c.text) {
      EXPECT_LT(r, 0) << c.name;
      EXPECT_STREQ(msg, c.text) << c.name;
    } else {
      ASSERT_EQ(r, 0) << c.name << ": " << msg;
      ASSERT_EQ(count, 2);
      EXPECT_STREQ(volumes[0], "");
      EXPECT_STREQ(tables[0], "A");
      EXPECT_STREQ(volumes[1], "vol");
      EXPECT_STREQ(tables[1], "B");
    }
  }
}

// The list goes at the page's first zero byte and must fit what is left.
TEST(ViewDefinition, ListThatDoesNotFitIsRefused) {
  // Each pair takes 2002 bytes: 1 for the empty volume name and 2001 for the table name with its
  // zero. Marker and count add 6.
  std::string name(2000, 'n');
  const char* volumes[] = {"", ""};
  const char* tables[] = {name.c_str(), name.c_str()};
  std::vector<uint8_t> page(4096, 0);
  char msg[256] = "";
  // 2 * 2002 + 6 = 4010 bytes fit from offset 0 and no longer from 100 on.
  ASSERT_EQ(view_write_definition(msg, page.data(), volumes, tables, 2), 0) << msg;
  const char* back_volumes[2];
  const char* back_tables[2];
  int count = 0;
  ASSERT_EQ(view_read_definition(msg, page.data(), 1, 2, back_volumes, back_tables, &count), 0) << msg;
  EXPECT_EQ(count, 2);
  EXPECT_EQ(std::string(back_tables[1]), name);
  std::vector<uint8_t> used(4096, 0);
  // The first zero byte is now at 100, and 100 + 4010 = 4110 exceeds 4096.
  memset(used.data(), 'u', 100);
  EXPECT_EQ(view_write_definition(msg, used.data(), volumes, tables, 2), -1);
  EXPECT_STREQ(msg, "too many tables to merge.");
  EXPECT_EQ(used[100], 0) << "written although refused";
}

}  // namespace
