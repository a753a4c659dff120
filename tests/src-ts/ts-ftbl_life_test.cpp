// The life of a table: create (and what a failed one leaves), the open
// table shared through acquire and release, destroy, truncate (and what a
// failed one leaves), open and close through table handles.
#include <gtest/gtest.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "src-ts/ts-aclb.h"
#include "src-ts/ts-bcache-fixed.h"
#include "src-ts/ts-ftab.h"
#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-ftbl2-int.h"
#include "src-ts/ts-ftbl2.h"
#include "src-ts/ts-hnd.h"
#include "src-ts/ts-parr.h"
#include "src-ts/ts-tbox.h"
#include "sys/sy-clock.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-ftbl_table_fixture.h"

namespace {

// Tests address these fields by position, counted from 0: 1 is title, 2 is body and 3 is the DATE
// META field. Each field gets an index file of its own, so a table made from this list takes six
// files, and the file counts below depend on that.
const std::vector<FieldDef> kFields = {
    {"id", "INT32 PRIMARY"}, {"title", "STRING"}, {"body", "TEXT"}, {"day", "DATE META"}, {"raw", "BLOB NULL"}};

// Most tests here take a snapshot of the file numbers in use and of the volume's names, run one
// operation, and compare again. Sharing is tested with two sessions, session_ from the base
// fixture and other_ opened here, both working on the same volume.
class TableLife : public TableFiles {
 protected:
  void SetUp() override {
    TableFiles::SetUp();
    ASSERT_EQ(new_session_handle(msg_, &other_), 0) << msg_;
    // The second session gets its own buffer, so a failure in one session is not overwritten by,
    // or mistaken for, a message of the other.
    session_set_message_buffer(other_, other_msg_);
  }
  void TearDown() override {
    // The hook is cleared before the base teardown. An ASSERT can end a test while a fault is
    // still installed, and the fault could then fire during the clean-up.
    life_step_fault = nullptr;
    TableFiles::TearDown();
  }
  int create(const char* name, const std::vector<FieldDef>& fields, const std::vector<ConsDef>& constraints = {}) {
    // The argument arrays live in this local object, so the pointers handed to ftbl_create_table
    // are good for the length of the call.
    TableDefArgs a(fields, constraints);
    return ftbl_create_table(session_, vol_, name, a.names.data(), a.types.data(), a.field_count(), a.defs.data(),
                             a.constraint_count());
  }
  // File numbers whose directory entries are in use.
  std::set<int> files_in_use() {
    std::set<int> s;
    for (int no = 1; no < 400; no++) {
      T_FILE_ENTRY e = {};
      // An entry counts only if it can be read and carries its own number. A zeroed entry never
      // matches because the scan starts at 1. Numbers from 400 up are not seen, so a test must
      // stay below that.
      if (disk_file_entry_io(&disk_, session_, &e, no, 0) == 0 && e.file_no == no) s.insert(no);
    }
    return s;
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    char name[NTAB_NAME_MAX + 1];
    int no, page = 0, slot = 0, np, ns;
    // page and slot say where the search starts, np and ns where the next call goes on. Any
    // non-zero result ends the walk, so a read error looks the same as the end of the list.
    while (disk_next_name(&disk_, session_, name, &no, page, slot, &np, &ns) == 0) {
      out.push_back(name);
      page = np;
      slot = ns;
    }
    return out;
  }
  int file_of(const char* name) {
    int no = -1;
    // A failed lookup gives -1 just as a missing name does, which lets tests check that a name is
    // gone with a plain comparison.
    return ftbl_find_table_file(session_, vol_, name, &no) == 0 ? no : -1;
  }
  // Raw records in the table's record store, so that it has rowids.
  void put_records(const char* name, int n) {
    C_STORAGE_FILE* t = nullptr;
    ASSERT_EQ(ftbl_acquire_table(session_, vol_, name, &t), 0) << msg_;
    for (int i = 0; i < n; i++) {
      int32_t rowid = -1, stored = 0;
      std::string rec = "record " + std::to_string(i);
      ASSERT_EQ(aclb_insert(t, session_, rec.data(), (int)rec.size(), nullptr, &rowid, &stored), 0) << msg_;
    }
    ftbl_release_table(session_, t);
  }
  // Counts the rowids handed out, trashed records included, so it can be higher than the live
  // count a truncate reports. Gives -1 when the table can't be acquired; the release below then
  // gets a null pointer, which it accepts.
  int32_t rowid_count(const char* name) {
    C_STORAGE_FILE* t = nullptr;
    EXPECT_EQ(ftbl_acquire_table(session_, vol_, name, &t), 0) << msg_;
    int32_t n = -1;
    if (t) {
      EXPECT_EQ(sfile_rowid_count(t, session_, &n), 0) << msg_;
    }
    ftbl_release_table(session_, t);
    return n;
  }
  // Gives the raw bytes of one of the four schema pages: 1 fields, 2 indexes, 3 constraints, and 4
  // gateways for any other value. The page ids are read from the file entry on each call, so after
  // a truncate the caller has to pass the new file number.
  std::vector<uint8_t> schema_page(int file_no, int which) {
    T_FILE_ENTRY e = entry(file_no);
    int32_t id = which == 1 ? e.table_page1 : which == 2 ? e.table_page2 : which == 3 ? e.table_page3 : e.table_page4;
    return page(file_no, id);
  }
  // Reads the whole log from the start each time. To look at one step only, take the size before
  // it and cut the text there afterwards.
  std::string log_text() {
    std::ifstream in(log_path_);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  int other_ = -1;
  char other_msg_[SY_MSG_SIZE] = "";
};

TEST_F(TableLife, SessionsShareOneOpenTableAndTheLastReleaseFreesItsSchema) {
  ASSERT_EQ(create("T", kFields), 0) << msg_;
  C_STORAGE_FILE *a = nullptr, *b = nullptr;
  ASSERT_EQ(ftbl_acquire_table(session_, vol_, "T", &a), 0) << msg_;
  ASSERT_EQ(ftbl_acquire_table(other_, vol_, "T", &b), 0) << other_msg_;
  // Both sessions must get the same object, not two copies: the use count of 2 and the shared
  // schema pointer checked below make sense only then.
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->use_count, 2);
  C_TABLE_SCHEMA* s = ftbl_schema(a);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->declared_count, 5);
  int busy = -1;
  ASSERT_EQ(ftbl_table_busy_count(session_, vol_, "T", &busy), 0) << msg_;
  EXPECT_EQ(busy, 2);
  ftbl_release_table(other_, b);
  EXPECT_EQ(ftbl_schema(a), s);
  ftbl_release_table(session_, a);
  // The object is still read after the last release: only the schema behind table_desc goes when
  // the count reaches 0, while the file object itself stays.
  EXPECT_EQ(a->use_count, 0);
  EXPECT_EQ(a->table_desc, nullptr);
  ASSERT_EQ(ftbl_table_busy_count(session_, vol_, "T", &busy), 0) << msg_;
  EXPECT_EQ(busy, 0);
  EXPECT_EQ(ftbl_release_table(session_, nullptr), 0);
}

TEST_F(TableLife, UnknownNamesFailWithThePoolsMessage) {
  C_STORAGE_FILE* t = nullptr;
  EXPECT_EQ(ftbl_acquire_table(session_, vol_, "NONE", &t), -1);
  EXPECT_STREQ(msg_, "'NONE' not exists.");
  EXPECT_EQ(ftbl_destroy_table(session_, vol_, "NONE"), -1);
  EXPECT_STREQ(msg_, "'NONE' not exists.");
  int n = 0;
  EXPECT_EQ(ftbl_truncate_table(session_, vol_, "NONE", &n), -1);
  EXPECT_STREQ(msg_, "'NONE' not exists.");
}

TEST_F(TableLife, DestroyRemovesTheTableAndEveryIndexFile) {
  std::set<int> before = files_in_use();
  ASSERT_EQ(create("T", kFields), 0) << msg_;
  // One file for the table and one for each field's index: 1 + 5 = 6 more than before.
  EXPECT_EQ(files_in_use().size(), before.size() + 1 + kFields.size());
  ASSERT_EQ(ftbl_destroy_table(session_, vol_, "T"), 0) << msg_;
  // Comparing the sets and not just their sizes shows that exactly the files made by the create
  // are gone, and no other.
  EXPECT_EQ(files_in_use(), before);
  EXPECT_EQ(file_of("T"), -1);
}

TEST_F(TableLife, DestroyAndTruncateRefuseATableOthersHold) {
  ASSERT_EQ(create("T", kFields), 0) << msg_;
  C_STORAGE_FILE* t = nullptr;
  ASSERT_EQ(ftbl_acquire_table(other_, vol_, "T", &t), 0) << other_msg_;
  EXPECT_EQ(ftbl_destroy_table(session_, vol_, "T"), -1);
  // The number in brackets is the count of uses that stand in the way, here the one held by
  // other_. The text arrives in the caller's buffer, not in the holder's.
  EXPECT_STREQ(msg_, "table 'T' busy (1).");
  int n = -1;
  EXPECT_EQ(ftbl_truncate_table(session_, vol_, "T", &n), -1);
  EXPECT_STREQ(msg_, "table 'T' busy (1).");
  ftbl_release_table(other_, t);
  // The destroy works once the holder lets go, so the two refusals left the table complete and
  // took no use of their own.
  EXPECT_EQ(ftbl_destroy_table(session_, vol_, "T"), 0) << msg_;
}

// Every way a definition can fail after its first file was made leaves no
// file and no name.
TEST_F(TableLife, AFailedCreateLeavesNoFileAndNoName) {
  // A null message means that the exact wording is not checked, only that the create fails with
  // some text. In each case the first field is valid and a later one is at fault, so there is
  // already something to undo when the failure comes.
  struct Case {
    const char* what;
    std::vector<FieldDef> fields;
    const char* message;
  } cases[] = {
      {"bad type of a later field", {{"a", "INT32"}, {"b", "NO SUCH TYPE"}}, nullptr},
      {"duplicated field", {{"a", "INT32"}, {"b", "STRING"}, {"a", "STRING"}}, "field name 'a' duplicated."},
      {"field name too long", {{"a", "INT32"}, {"a_name_of_forty_characters_or_so_abcdefg", "STRING"}}, nullptr},
  };
  // Both snapshots are taken once, ahead of the loop. A file or name left behind by one case would
  // therefore fail the later cases as well.
  std::set<int> before = files_in_use();
  std::vector<std::string> names_before = names();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(create("T", c.fields), -1);
    if (c.message) {
      EXPECT_STREQ(msg_, c.message);
    }
    EXPECT_NE(msg_[0], 0);
    EXPECT_EQ(files_in_use(), before);
    EXPECT_EQ(names(), names_before);
  }
  // The name is free for a table that can be made.
  EXPECT_EQ(create("T", kFields), 0) << msg_;
}

TEST_F(TableLife, ACreateOfATakenNameLeavesTheTableThere) {
  ASSERT_EQ(create("T", kFields), 0) << msg_;
  // Taken after the first create, so it includes the files of T. The second create has to fail
  // without its clean-up touching the files or the name it collided with.
  std::set<int> before = files_in_use();
  int no = file_of("T");
  EXPECT_EQ(create("T", kFields), -1);
  EXPECT_STREQ(msg_, "'T' already exists.");
  EXPECT_EQ(files_in_use(), before);
  EXPECT_EQ(file_of("T"), no);
}

TEST_F(TableLife, TruncateGivesTheLiveCountAndKeepsTheDefinition) {
  // Here id is not marked PRIMARY, because the key is given below as a constraint over two fields,
  // id and title.
  const std::vector<FieldDef> fields_def = {
      {"id", "INT32"}, {"title", "STRING"}, {"body", "TEXT"}, {"day", "DATE META"}, {"raw", "BLOB NULL"}};
  ASSERT_EQ(create("T", fields_def,
                   {{"PRIMARY KEY", "PK", 2, "id", "title"}, {"VALUE FORMAT", "VF", "body", "HTML", ""}}),
            0)
      << msg_;
  put_records("T", 10);
  {
    C_STORAGE_FILE* t = nullptr;
    ASSERT_EQ(ftbl_acquire_table(session_, vol_, "T", &t), 0) << msg_;
    // Rowid 3 goes to the trash box, so ten rowids were given out but only nine records are live.
    // This is what tells the reported count, 9, apart from the rowid count, 10.
    ASSERT_EQ(tbox_put(sfile_get_trash_box(t), session_, 3), 0) << msg_;
    ftbl_release_table(session_, t);
  }
  int old_no = file_of("T");
  // The pages must be copied now, since the truncate takes the old file away and they can't be
  // read for comparison later.
  std::vector<uint8_t> fields = schema_page(old_no, 1), indexes = schema_page(old_no, 2),
                       constraints = schema_page(old_no, 3), gateways = schema_page(old_no, 4);
  std::set<int> before = files_in_use();
  std::vector<std::string> names_before = names();
  std::vector<uint64_t> index_types;
  {
    T_FIELD_PAGE p;
    memcpy(&p, fields.data(), sizeof p);
    // The type flags sit in the entries of the index files, which the truncate replaces too, so
    // they are also saved beforehand.
    for (int i = 0; i < p.field_count; i++) index_types.push_back(entry(p.fields[i].index_file_no).type_flags);
  }

  int former = -1;
  ASSERT_EQ(ftbl_truncate_table(session_, vol_, "T", &former), 0) << msg_;
  EXPECT_EQ(former, 9);
  EXPECT_EQ(rowid_count("T"), 0);
  int new_no = file_of("T");
  // The number changes because the truncate builds new files and moves the name over to them. The
  // total stays the same, as each old file is replaced by one new file.
  EXPECT_NE(new_no, old_no);
  EXPECT_EQ(files_in_use().size(), before.size());
  EXPECT_EQ(names(), names_before);
  EXPECT_EQ(files_in_use().count(old_no), 0u);

  // The same pages but for the file numbers they name.
  T_FIELD_PAGE a, b;
  memcpy(&a, fields.data(), sizeof a);
  std::vector<uint8_t> now = schema_page(new_no, 1);
  memcpy(&b, now.data(), sizeof b);
  for (int i = 0; i < a.field_count; i++) {
    SCOPED_TRACE(a.fields[i].name);
    EXPECT_NE(b.fields[i].index_file_no, a.fields[i].index_file_no);
    EXPECT_EQ(entry(b.fields[i].index_file_no).type_flags, index_types[(size_t)i]);
    EXPECT_EQ(files_in_use().count(a.fields[i].index_file_no), 0u);
    // The record number may change, but a field with a meta store must still have one and a field
    // without must still hold -1.
    EXPECT_EQ(a.fields[i].meta_record != -1, b.fields[i].meta_record != -1);
    // The two values that may differ are set back to the old ones, so that the memcmp after the
    // loop covers the rest of the page, names, types and statistics included. A new per-file value
    // in T_FIELD_PAGE would have to be evened out here too.
    b.fields[i].index_file_no = a.fields[i].index_file_no;
    b.fields[i].meta_record = a.fields[i].meta_record;
  }
  EXPECT_EQ(memcmp(&a, &b, sizeof a), 0);
  EXPECT_EQ(schema_page(new_no, 2), indexes);
  EXPECT_EQ(schema_page(new_no, 3), constraints);
  EXPECT_EQ(schema_page(new_no, 4), gateways);

  // Record ids start again from 0 and the schema loads.
  put_records("T", 1);
  EXPECT_EQ(rowid_count("T"), 1);
  ASSERT_EQ(open_table("T"), 0) << msg_;
  EXPECT_EQ(schema()->declared_count, 5);
  // The composite key's hidden field and the value format came along.
  EXPECT_EQ(schema()->field_count, 6);
  // The five declared fields are 0 to 4, so the hidden field of the composite key comes next, at
  // 5. That is why field_count is 6 while declared_count stays 5.
  EXPECT_EQ(schema()->primary_field, 5);
  EXPECT_EQ(schema()->key_member_count, 2);
  EXPECT_NE(schema()->fields[2].value_format, 0);
}

TEST_F(TableLife, TruncateClearsTheFieldStatisticsAndKeepsMetaStoresWorking) {
  ASSERT_EQ(create("T", kFields), 0) << msg_;
  // Statistics as record inserts would leave them.
  int no = file_of("T");
  T_FILE_ENTRY e = entry(no);
  {
    // The page is held only inside this block, so it is let go before the truncate runs. The
    // struct is a copy: changes reach the page through schema_page_put, and dirty() marks the page
    // as changed.
    FixedPage fx(session_);
    ASSERT_EQ(fx.fix(vol_, no, e.table_page1, 1), 0) << msg_;
    T_FIELD_PAGE fp;
    schema_page_get(&fp, fx.page());
    fp.fields[1].max_length = 40;
    fp.fields[1].min_length = 3;
    fp.fields[1].total_length = 400;
    fp.fields[1].indexed_mark = 10;
    schema_page_put(fx.page(), &fp);
    fx.dirty();
  }
  int former = -1;
  ASSERT_EQ(ftbl_truncate_table(session_, vol_, "T", &former), 0) << msg_;
  std::vector<uint8_t> p = schema_page(file_of("T"), 1);
  T_FIELD_PAGE fp;
  memcpy(&fp, p.data(), sizeof fp);
  EXPECT_EQ(fp.fields[1].max_length, 0u);
  // The minimum goes back to its own unset mark and not to 0, because no later length could ever
  // be lower than 0.
  EXPECT_EQ(fp.fields[1].min_length, FIELD_MIN_UNSET);
  EXPECT_EQ(fp.fields[1].total_length, 0u);
  EXPECT_EQ(fp.fields[1].indexed_mark, 0);
  // The DATE META store is a page array of the new file.
  int32_t stored = -1;
  // The record number is taken from the new field page and looked up in the new file. A number
  // carried over from the old file would fail here or find something else.
  ASSERT_EQ(parr_get_stored_count(session_, vol_, file_of("T"), fp.fields[3].meta_record, &stored), 0) << msg_;
  EXPECT_EQ(stored, 0);
}

// A truncation that fails before the name moved leaves the old table with
// its records and takes the new files away again.
TEST_F(TableLife, AFailedTruncateLeavesTheOldTableWhole) {
  ASSERT_EQ(create("T", kFields), 0) << msg_;
  put_records("T", 4);
  int old_no = file_of("T");
  std::set<int> before = files_in_use();
  std::vector<std::string> names_before = names();
  for (int step : {LIFE_STEP_BUILT, LIFE_STEP_TEMP_MOVED}) {
    SCOPED_TRACE(step);
    // The hook takes a lambda without captures, so the step to fail at is passed through a static,
    // which the lambda can read without capturing it.
    static int failing;
    failing = step;
    life_step_fault = [](int session, int s) {
      // A non-zero result makes the truncate stop at that step, with the text already in the
      // session's buffer; 0 lets the step go on.
      return s == failing ? sy_msg(session_message_buffer(session), "injected failure %d.", s) : 0;
    };
    int former = -1;
    EXPECT_EQ(ftbl_truncate_table(session_, vol_, "T", &former), -1);
    EXPECT_EQ(std::string(msg_), "injected failure " + std::to_string(step) + ".");
    // A failed truncate leaves the caller's count as it was, here still -1.
    EXPECT_EQ(former, -1);
    EXPECT_EQ(file_of("T"), old_no);
    EXPECT_EQ(rowid_count("T"), 4);
    EXPECT_EQ(files_in_use(), before);
    EXPECT_EQ(names(), names_before);
  }
  life_step_fault = nullptr;
  int former = -1;
  // With the hook off the same call succeeds and reports the four records, so the failed attempts
  // left nothing behind that gets in its way.
  ASSERT_EQ(ftbl_truncate_table(session_, vol_, "T", &former), 0) << msg_;
  EXPECT_EQ(former, 4);
}

// What a crash between the name changes leaves is tidied by the next
// truncate: the old files when only the temporary name points at them, the
// name alone when the table's own name still does.
TEST_F(TableLife, LeftoversOfACutShortTruncateAreRemovedNextTime) {
  ASSERT_EQ(create("T", kFields), 0) << msg_;
  ASSERT_EQ(create("OLD", kFields), 0) << msg_;
  std::set<int> with_old = files_in_use();
  char temp[NTAB_NAME_MAX + 1];
  // The temporary name is derived from the table's name by the same function the truncate code
  // offers, so the leftover set up here is one that a truncate of T looks for.
  life_temp_name("T", temp);
  // The old table under the temporary name only.
  ASSERT_EQ(disk_add_name(&disk_, session_, temp, file_of("OLD")), 0) << msg_;
  // OLD is removed only after the temporary name has been added, since the line before still needs
  // OLD to find the file number.
  ASSERT_EQ(disk_remove_name(&disk_, session_, "OLD"), 0) << msg_;
  int former = -1;
  ASSERT_EQ(ftbl_truncate_table(session_, vol_, "T", &former), 0) << msg_;
  // The table file and the five index files of OLD go, six in all. T's own files are replaced one
  // for one and don't change the sum.
  EXPECT_EQ(files_in_use().size(), with_old.size() - 1 - kFields.size());
  EXPECT_EQ(file_of(temp), -1);
  // Both names on the table itself: only the temporary one goes.
  ASSERT_EQ(disk_add_name(&disk_, session_, temp, file_of("T")), 0) << msg_;
  std::set<int> now = files_in_use();
  ASSERT_EQ(ftbl_truncate_table(session_, vol_, "T", &former), 0) << msg_;
  // Here the temporary name points at the live table, so its removal must not count as a second
  // table to drop: the number of files stays the same.
  EXPECT_EQ(files_in_use().size(), now.size());
  EXPECT_EQ(file_of(temp), -1);
  EXPECT_EQ(rowid_count("T"), 0);
}

// A drop cut short at one of its steps frees file numbers that a new table
// then takes; finishing the drop never destroys a file of the new table,
// and loses at most one file of its own.
TEST_F(TableLife, AFinishingDropLeavesTheFilesOfATableThatTookItsNumbers) {
  struct Case {
    int step;
    int nth;  // the step's occurrence that fails
  } cases[] = {{LIFE_STEP_INDEX_DROPPED, 1}, {LIFE_STEP_INDEX_DROPPED, 4}, {LIFE_STEP_NAME_REMOVED, 1}};
  std::set<int> before = files_in_use();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.step << "/" << c.nth);
    ASSERT_EQ(create("T", kFields), 0) << msg_;
    // Statics again, because the hook can't capture. Only calls for the chosen step count down:
    // with nth 4, left goes 3, 2, 1, 0 and the fourth index drop fails. After that it is negative,
    // so the fault fires once only.
    static int step, left;
    step = c.step;
    left = c.nth;
    life_step_fault = [](int session, int s) {
      return s == step && --left == 0 ? sy_msg(session_message_buffer(session), "killed.") : 0;
    };
    EXPECT_EQ(ftbl_destroy_table(session_, vol_, "T"), -1);
    EXPECT_STREQ(msg_, "killed.");
    life_step_fault = nullptr;

    ASSERT_EQ(create("U", kFields), 0) << msg_;
    // The files U owns are its table file and the index file of each field. They are collected
    // before the drop of T is finished, so that each can be looked for afterwards.
    std::set<int> mine = {file_of("U")};
    ASSERT_EQ(open_table("U"), 0) << msg_;
    for (int i = 0; i < schema()->field_count; i++) mine.insert(schema()->fields[i].index_file_no);
    close_table();
    // If the drop got as far as removing the name, there is no way left to call for T, and nothing
    // to finish.
    if (file_of("T") != -1) {
      EXPECT_EQ(ftbl_destroy_table(session_, vol_, "T"), 0) << msg_;
    }
    EXPECT_EQ(file_of("T"), -1);
    std::set<int> now = files_in_use();
    for (int no : mine) EXPECT_TRUE(now.count(no)) << "file " << no << " of U destroyed";
    // The bound is what was there before, the files of U, and one file that the interrupted drop
    // may lose.
    EXPECT_LE(now.size(), before.size() + mine.size() + 1);
    ASSERT_EQ(open_table("U"), 0) << msg_;
    close_table();
    ASSERT_EQ(ftbl_destroy_table(session_, vol_, "U"), 0) << msg_;
    // A file lost in this round is now part of the starting set, so the next round may again lose
    // one of its own but no more.
    before = files_in_use();
  }
}

TEST_F(TableLife, ComparingDefinitions) {
  ASSERT_EQ(create("A", kFields), 0) << msg_;
  ASSERT_EQ(create("B", kFields), 0) << msg_;
  EXPECT_EQ(ftbl_compare_tables(session_, vol_, "A", vol_, "B"), 0) << msg_;
  // Each variant differs from A in just one respect, so each comparison can fail for one reason
  // only and its message can be checked in full.
  std::vector<FieldDef> renamed = kFields, retyped = kFields, longer = kFields;
  renamed[2].name = "text";
  retyped[1].type = "STRING PARA";
  longer.push_back({"extra", "INT16"});
  ASSERT_EQ(create("R", renamed), 0) << msg_;
  ASSERT_EQ(create("Y", retyped), 0) << msg_;
  ASSERT_EQ(create("L", longer), 0) << msg_;
  EXPECT_EQ(ftbl_compare_tables(session_, vol_, "A", vol_, "R"), -1);
  // Fields are numbered from 0 in the message, and the value of the first table named in the call
  // comes first.
  EXPECT_STREQ(msg_, "field 2 names differ: 'body', 'text'.");
  EXPECT_EQ(ftbl_compare_tables(session_, vol_, "A", vol_, "Y"), -1);
  EXPECT_STREQ(msg_, "field 1 declaration differ: 'STRING', 'STRING PARA'.");
  EXPECT_EQ(ftbl_compare_tables(session_, vol_, "A", vol_, "L"), -1);
  EXPECT_STREQ(msg_, "field counts differ: 5, 6.");
  // An explicit index more, as an index creation writes it.
  int no = file_of("B");
  {
    FixedPage fx(session_);
    ASSERT_EQ(fx.fix(vol_, no, entry(no).table_page2, 1), 0) << msg_;
    T_INDEX_PAGE p;
    schema_page_get(&p, fx.page());
    // The members are field numbers, title and body. The index is written into B's stored page
    // only, so the fields still match and the comparison has to fall back on the general message.
    uint16_t members[] = {1, 2};
    ASSERT_EQ(tdef_add_index(msg_, &p, "TB", members, 2, 0), 0) << msg_;
    schema_page_put(fx.page(), &p);
    fx.dirty();
  }
  EXPECT_EQ(ftbl_compare_tables(session_, vol_, "A", vol_, "B"), -1);
  EXPECT_STREQ(msg_, "tables differ: 'A', 'B'.");
  EXPECT_EQ(ftbl_compare_tables(session_, vol_, "A", vol_, "NONE"), -1);
  EXPECT_STREQ(msg_, "'NONE' not exists.");
}

// Table handles: open binds one acquisition and close gives it back.
class TableOpen : public TableLife {
 protected:
  // The handle belongs to the given session and has -1 in place of a volume handle, since
  // ftbl_open_table takes the volume as an argument. Gives null when the handle can't be found.
  C_TABLE_HANDLE* new_handle(int session) {
    int th = -1;
    EXPECT_EQ(new_table_handle(msg_, session, -1, &th), 0) << msg_;
    return find_table_handle(msg_, th);
  }
};

TEST_F(TableOpen, OpenBindsAndCloseReleases) {
  ASSERT_EQ(create("T", kFields), 0) << msg_;
  C_TABLE_HANDLE* h = new_handle(session_);
  ASSERT_NE(h, nullptr);
  int declared = -1;
  ASSERT_EQ(ftbl_open_table(vol_, h, "T", &declared), 0) << msg_;
  EXPECT_EQ(declared, 5);
  ASSERT_NE(h->table, nullptr);
  ASSERT_NE(h->state, nullptr);
  // A fresh open selects all the declared fields.
  EXPECT_EQ(h->state->selection_count, 5);
  EXPECT_EQ(h->table->use_count, 1);
  EXPECT_STREQ(ftbl_handle_table_name(h), "T");
  int busy = -1;
  ASSERT_EQ(ftbl_table_busy_count(session_, vol_, "T", &busy), 0) << msg_;
  EXPECT_EQ(busy, 1);
  EXPECT_EQ(ftbl_destroy_table(session_, vol_, "T"), -1);
  EXPECT_STREQ(msg_, "table 'T' busy (1).");
  // Set by hand so that the close can be seen to clear it. A mark left on a closed handle would go
  // on holding back later opens.
  h->reopen = 1;
  EXPECT_EQ(ftbl_close_table(h), 0);
  EXPECT_EQ(h->table, nullptr);
  EXPECT_EQ(h->state, nullptr);
  EXPECT_EQ(h->reopen, 0);
  ASSERT_EQ(ftbl_table_busy_count(session_, vol_, "T", &busy), 0) << msg_;
  EXPECT_EQ(busy, 0);
  // Closing a handle that has no table is accepted and gives 0, so callers need not check first.
  EXPECT_EQ(ftbl_close_table(h), 0);

  EXPECT_EQ(ftbl_open_table(vol_, h, "NONE", &declared), -1);
  EXPECT_STREQ(msg_, "'NONE' not exists.");
  EXPECT_EQ(h->table, nullptr);
}

TEST_F(TableOpen, AViewOpensUnboundWithOne) {
  ASSERT_EQ(create("V", kFields), 0) << msg_;
  int no = file_of("V");
  T_FILE_ENTRY e = entry(no);
  // Changing the kind in the stored entry is enough to make the table count as a view. The last
  // argument of the call below is 1 to write the entry, where files_in_use passes 0 to read.
  e.kind = 1;
  ASSERT_EQ(disk_file_entry_io(&disk_, session_, &e, no, 1), 0) << msg_;
  C_TABLE_HANDLE* h = new_handle(session_);
  int declared = -1;
  // The result 1 sets a view apart from both success, 0, and failure, -1. A caller that tests only
  // for -1 would go on with a handle that has no table.
  EXPECT_EQ(ftbl_open_table(vol_, h, "V", &declared), 1) << msg_;
  EXPECT_EQ(h->table, nullptr);
  int busy = -1;
  ASSERT_EQ(ftbl_table_busy_count(session_, vol_, "V", &busy), 0) << msg_;
  EXPECT_EQ(busy, 0);
}

// Handles marked for reopening hold an open back four rounds of 10 s, with
// the waiting lines, the warning and a line per handle; then it opens.
TEST_F(TableOpen, MarkedHandlesDelayAnOpenAndAreReported) {
  ASSERT_EQ(create("T", kFields), 0) << msg_;
  struct Case {
    int marked;
    const char* waiting;
    const char* warning;
  } cases[] = {
      {2, "waiting 2 handles for /vol/T reopened ...", "Warning: 2 handles for /vol/T still not reopened."},
      {1, "waiting 1 handle for /vol/T reopened ...", "Warning: 1 handle for /vol/T still not reopened."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marked);
    std::vector<C_TABLE_HANDLE*> marked;
    for (int i = 0; i < c.marked; i++) {
      C_TABLE_HANDLE* m = new_handle(session_);
      ASSERT_EQ(ftbl_open_table(vol_, m, "T", nullptr), 0) << msg_;
      marked.push_back(m);
    }
    // The marks are set only after all the handles are open; a handle marked earlier would hold
    // back the opening of the next one.
    for (C_TABLE_HANDLE* m : marked) m->reopen = 1;
    size_t from = log_text().size();
    C_TABLE_HANDLE* h = new_handle(session_);
    {
      // The clock runs fast inside this block, so the four rounds of 10 s show up as 40,000 ms on
      // sy_clock_ms without the test taking that long.
      SyClockSpeedScope fast(10000);
      int64_t began = sy_clock_ms();
      ASSERT_EQ(ftbl_open_table(vol_, h, "T", nullptr), 0) << msg_;
      EXPECT_GE(sy_clock_ms() - began, 40000);
    }
    std::string log = log_text().substr(from);
    size_t waits = 0;
    for (size_t at = log.find(c.waiting); at != std::string::npos; at = log.find(c.waiting, at + 1)) waits++;
    // Four rounds give three waiting lines, followed by the warning.
    EXPECT_EQ(waits, 3u) << log;
    EXPECT_NE(log.find(c.warning), std::string::npos) << log;
    size_t lines = 0;
    // The searched text ends the warning and the handle lines but not the waiting lines, which end
    // in "reopened ...". With two marked handles that makes three matches.
    for (size_t at = log.find(" not reopened.\n"); at != std::string::npos; at = log.find(" not reopened.\n", at + 1))
      lines++;
    // The warning line and one per handle.
    EXPECT_EQ(lines, (size_t)c.marked + 1) << log;
    EXPECT_NE(h->table, nullptr);
    // Closing clears the marks, so the handles of this case don't add to the count in the next
    // one.
    for (C_TABLE_HANDLE* m : marked) ftbl_close_table(m);
    ftbl_close_table(h);
  }
}

}  // namespace
