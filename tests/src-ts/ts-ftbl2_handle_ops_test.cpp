// What a table handle offers besides its key walk, and the inspection of a
// table through its fields' indexes: column schemas by binding position,
// the rowid of a primary key, the key posts of a condition, the export of
// the live records to text files, a key's text and counter, the post type,
// the posting check, the warm-up, and the posting-chain and free-page
// dumps in two passes.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "src-ts/ts-aclb.h"
#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-fpst-key.h"
#include "src-ts/ts-ftbl2-handle-ops.h"
#include "src-ts/ts-ftbl2-inspect.h"
#include "src-ts/ts-ftbl2-query.h"
#include "src-ts/ts-ftbl3-fval.h"
#include "src-ts/ts-ftix0.h"
#include "src-ts/ts-hnd.h"
#include "src-ts/ts-kcond.h"
#include "src-ts/ts-tbox.h"
#include "src-ts/ts-trio.h"
#include "sys/sy-file.h"
#include "tests/src-ts/ts-ftbl_table_fixture.h"
#include "tests/src-ts/ts-trec_fixture.h"

namespace {

// Runs the table handle and inspection calls against a real table in a scratch volume, and checks
// results, counts and exact message texts. The fixture creates and opens the table; store writes a
// record and posts two of its keys by hand, so a test can then trash a rowid, set a schema flag or
// falsify a count before it asks. Field numbers in the tests are positions in this list: 0 id, 1
// num, 2 tag, 3 body, 4 plain. Reordering it shifts the posts, the flags and the expected
// field_no=3.
const std::vector<FieldDef> kFields = {
    {"id", "STRING PRIMARY"}, {"num", "INT32"}, {"tag", "STRING"}, {"body", "TEXT"}, {"plain", "STRING"}};

// Holds one open table at a time. The base fixture supplies the session, the volume and the
// message buffer, so its SetUp runs first and its TearDown last.
class HandleOps : public TableFiles {
 protected:
  void SetUp() override {
    TableFiles::SetUp();
    open_handle("T", kFields);
  }
  // The image is built over the schema of the open table, so it goes before the table is closed.
  void TearDown() override {
    image_.reset();
    if (h_ != nullptr) ftbl_close_table(h_);
    TableFiles::TearDown();
  }
  // Replaces whatever table is open, so a test can switch to another field list midway. A failed
  // ASSERT here leaves only this helper, not the test that called it.
  void open_handle(const char* name, const std::vector<FieldDef>& fields) {
    image_.reset();
    if (h_ != nullptr) ftbl_close_table(h_);
    TableDefArgs a(fields, {});
    ASSERT_EQ(ftbl_create_table(session_, vol_, name, a.names.data(), a.types.data(), a.field_count(), nullptr, 0), 0)
        << msg_;
    // The handle comes as a number first; find_table_handle turns it into the pointer the tests
    // use.
    int th = -1;
    ASSERT_EQ(new_table_handle(msg_, session_, -1, &th), 0) << msg_;
    h_ = find_table_handle(msg_, th);
    ASSERT_EQ(ftbl_open_table(vol_, h_, name, nullptr), 0) << msg_;
    // Comes last because s() reads the schema through the handle, which has its table only once
    // the open succeeded.
    image_.reset(new Image(s(), codec_.get()));
  }
  C_TABLE_SCHEMA* s() { return ftbl_schema(h_->table); }
  C_STORAGE_FILE* t() { return h_->table; }
  // Stores a record of the five fields and posts its key and its tag as
  // an insert would; its rowid.
  int32_t store(const std::vector<std::string>& v) {
    // The pointers lead into the strings of v, which outlive the call; the lengths go beside them.
    std::vector<const char*> p;
    std::vector<int32_t> n;
    for (const std::string& x : v) p.push_back(x.data()), n.push_back((int32_t)x.size());
    EXPECT_EQ(trec_set_insert_values(image_->get(), msg_, p.data(), n.data(), 1, 1), 0) << msg_;
    int32_t rowid = -1;
    EXPECT_EQ(trio_store_record_locked(session_, t(), image_->get(), 0, &rowid), 0) << msg_;
    // Only id and tag are posted. A test that needs keys of num posts them itself, and body and
    // plain have none.
    post(0, v[0], rowid);
    post(2, v[2], rowid);
    return rowid;
  }
  // A keyword posted for a rowid as an index creation posts it.
  void post(int field, const std::string& value, int32_t rowid) {
    // The encoder answers with a pointer and a length, while the insert takes a C string; the
    // std::string copy supplies the closing NUL.
    char kb[FVAL_KEY_SIZE];
    const char* key = nullptr;
    int n = 0;
    fval_encode_key(s()->fields[field].type.flags, value.data(), (int)value.size(), kb, &key, &n);
    ASSERT_EQ(ftix_insert_keyword(session_, s()->index_files[field], s()->fields[field].type.flags,
                                  std::string(key, (size_t)n).c_str(), rowid, nullptr, 0),
              0)
        << msg_;
  }
  // Only puts the rowid into the trash box; the posts made by store are not withdrawn here, so
  // lookups have to pass over them.
  void trash(int32_t rowid) { ASSERT_EQ(tbox_put(sfile_get_trash_box(t()), session_, rowid), 0) << msg_; }
  // A file that cannot be opened reads as an empty string, so a missing export file shows up as a
  // content mismatch.
  std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
  }

  // Declared before image_ and so destroyed after it, because the image is given a pointer to this
  // codec.
  ZipCodec codec_;
  std::unique_ptr<Image> image_;
  C_TABLE_HANDLE* h_ = nullptr;
};

TEST_F(HandleOps, ColumnSchemasFollowTheBindingOrder) {
  int n = -1;
  // Bound in the reverse of the table's order, so position 0 is field 2 and position 1 is field 1;
  // an answer by table position would give id for position 0.
  ASSERT_EQ(ftbl_bind_field(h_, "tag num", &n), 0) << msg_;
  struct Case {
    int position;
    const char *name, *type;
  } cases[] = {{0, "tag", "STRING"}, {1, "num", "INT32"}};
  for (const Case& c : cases) {
    const char *name = nullptr, *type = nullptr, *kind = nullptr;
    ASSERT_EQ(ftbl_get_column_schema(h_, c.position, &name, &type, &kind), 0) << msg_;
    EXPECT_STREQ(name, c.name);
    EXPECT_STREQ(type, c.type);
    EXPECT_STREQ(kind, "PLAIN");
  }
  const char *name = nullptr, *type = nullptr, *kind = nullptr;
  // Two fields are bound, so 2 is the first position outside the range.
  EXPECT_EQ(ftbl_get_column_schema(h_, 2, &name, &type, &kind), -1);
  EXPECT_STREQ(msg_, "column 2 out of range (0..1).");
  // The kind is the one a constraint gave the field.
  s()->fields[2].ref_kind = 0x41;
  ASSERT_EQ(ftbl_get_column_schema(h_, 0, &name, &type, &kind), 0) << msg_;
  EXPECT_STREQ(kind, "LOCAL PART");
  // Put back so that the table is closed with the field as it was defined.
  s()->fields[2].ref_kind = 0;
}

TEST_F(HandleOps, RecordNumbersOfPrimaryKeys) {
  // A new table numbers its records from 0: alpha 0, beta 1, gamma 2.
  for (const char* id : {"alpha", "beta", "gamma"}) store({id, "1", "t", "b", "p"});
  trash(2);
  const char* beta[] = {"beta"};
  int32_t rowid = -1;
  ASSERT_EQ(ftbl_get_record_no(h_, beta, 1, &rowid), 0) << msg_;
  EXPECT_EQ(rowid, 1);
  const char* gamma[] = {"gamma"};
  // The trashed gamma gets the same answer as delta, which was never stored, although its key was
  // posted.
  EXPECT_EQ(ftbl_get_record_no(h_, gamma, 1, &rowid), -1);
  EXPECT_STREQ(msg_, "key 'gamma' not exists.");
  const char* delta[] = {"delta"};
  EXPECT_EQ(ftbl_get_record_no(h_, delta, 1, &rowid), -1);
  EXPECT_STREQ(msg_, "key 'delta' not exists.");

  // A table without a primary key is refused before the value matters, so beta can be reused.
  open_handle("NOKEY", {{"a", "STRING"}});
  EXPECT_EQ(ftbl_get_record_no(h_, beta, 1, &rowid), -1);
  EXPECT_STREQ(msg_, "primary key not defined.");
}

TEST_F(HandleOps, KeyPostsOfTheCurrentCondition) {
  // Rowids 0 and 2 are posted under even, 1 and 3 under odd. With 2 trashed, a search for even
  // must leave rowid 0 alone.
  for (int i = 0; i < 4; i++) store({"k" + std::to_string(i), "1", i % 2 ? "odd" : "even", "b", "p"});
  trash(2);
  // The flags are set by hand. Marking body as well shows that its refusal below does not come
  // from a missing index flag.
  s()->fields[2].indexed = 1;
  s()->fields[3].indexed = 1;
  C_BIT_ARRAY set;
  barr_zero(&set);
  EXPECT_EQ(ftbl_read_key_posts(h_, 0, 100, &set), -1);
  EXPECT_STREQ(msg_, "no select condition set.");
  T_SELECT_VALUES v = {nullptr, -1, "even", -1, nullptr, -1, nullptr, -1};
  ASSERT_EQ(ftbl_set_select_condition_by_name(h_, "tag", FIND_EXACT, &v, 0, 0, 0, 0), 0) << msg_;
  ASSERT_EQ(ftbl_read_key_posts(h_, 0, 100, &set), 0) << msg_;
  EXPECT_EQ(barr_test(&set, 0), 1);
  EXPECT_EQ(barr_test(&set, 1), 0);
  EXPECT_EQ(barr_test(&set, 2), 0);  // trashed
  // Released before it is zeroed again, so the second read starts with an empty set and nothing of
  // the first is lost track of.
  barr_destroy(&set);
  v.key = "b";
  ASSERT_EQ(ftbl_set_select_condition_by_name(h_, "body", FIND_EXACT, &v, 0, 0, 0, 0), 0) << msg_;
  barr_zero(&set);
  EXPECT_EQ(ftbl_read_key_posts(h_, 0, 100, &set), -1);
  EXPECT_STREQ(msg_, "operation not permitted. field_no=3 (C83153)");
  barr_destroy(&set);
}

// Five records: 1 trashed, 3 wiped out; the export writes 0, 2 and 4.
TEST_F(HandleOps, TheExportWritesTheLiveRecordsIntoNumberedFiles) {
  std::string dir = dir_ + "/out";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  const char* names[] = {"tag", "num"};
  // Parallel to names: tag is written as <value> and num as value followed by a dot, each on its
  // own line. A null prefix adds nothing.
  const char* pre[] = {"<", nullptr};
  const char* post[] = {">", "."};
  int n = -1;
  // With no records the call succeeds, counts 0 and does not even create the first file.
  ASSERT_EQ(ftbl_export_records(h_, dir.c_str(), 0, 0, names, pre, post, 2, &n), 0) << msg_;
  EXPECT_EQ(n, 0);
  EXPECT_FALSE(exists(dir + "/T0000.txt"));

  // Tag and num both follow from the rowid, so the text tells which record was written: rowid 2
  // gives <t2> and 20.
  for (int i = 0; i < 5; i++) store({"k" + std::to_string(i), std::to_string(i * 10), "t" + std::to_string(i), "b", "p"});
  trash(1);
  ASSERT_EQ(WipeOutACLOB(t(), session_, 3), 0) << msg_;
  // A file_size of 0 gives each record its own file. With 10, the first record takes 8 bytes,
  // still under the limit, so the second joins it and brings the file to 17; the third then opens
  // T0001.txt. max_records counts exported records, not rowids: a limit of 2 reaches rowid 2,
  // because the trashed 1 uses up none of it.
  struct Case {
    int max_records, file_size, exported;
    std::vector<std::string> files;
  } cases[] = {
      {0, 0, 3, {"<t0>\n0.\n", "<t2>\n20.\n", "<t4>\n40.\n"}},
      {2, 0, 2, {"<t0>\n0.\n", "<t2>\n20.\n"}},
      {0, 1000, 3, {"<t0>\n0.\n<t2>\n20.\n<t4>\n40.\n"}},
      // Past the limit after the second record: the third opens a file.
      {0, 10, 3, {"<t0>\n0.\n<t2>\n20.\n", "<t4>\n40.\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.max_records << " " << c.file_size);
    // Files left by the case before would upset the check that no further file exists; the case
    // with one file follows one that wrote two. Removing a name that is not there does no harm.
    for (int f = 0; f < 5; f++) remove((dir + "/T000" + std::to_string(f) + ".txt").c_str());
    ASSERT_EQ(ftbl_export_records(h_, dir.c_str(), c.max_records, c.file_size, names, pre, post, 2, &n), 0) << msg_;
    EXPECT_EQ(n, c.exported);
    for (size_t f = 0; f < c.files.size(); f++) EXPECT_EQ(read_file(dir + "/T000" + std::to_string(f) + ".txt"), c.files[f]);
    // The next number must be free, which proves that the export wrote no more files than
    // expected.
    EXPECT_FALSE(exists(dir + "/T000" + std::to_string(c.files.size()) + ".txt"));
  }
  const char* unknown[] = {"tag", "nothing"};
  EXPECT_EQ(ftbl_export_records(h_, dir.c_str(), 0, 0, unknown, pre, post, 2, &n), -1);
  EXPECT_STREQ(msg_, "unknown field name 'nothing'.");
  EXPECT_EQ(ftbl_export_records(h_, (dir + "/none").c_str(), 0, 0, names, pre, post, 2, &n), -1);
  // The path is shortened as every message's file name is, so the text does
  // not depend on where the test's folder lies.
  char shown[64];
  EXPECT_EQ(std::string(msg_), "cannot open file '" + std::string(sy_shorten_name(shown, sizeof shown,
                                                                                   (dir + "/none/T0000.txt").c_str())));
  // The count is 0 after the failure too, and not a leftover of an earlier export.
  EXPECT_EQ(n, 0);
}

TEST_F(HandleOps, KeyInfoGivesTheKeyAsItsTypesTextAndTheSecondCounter) {
  // Both records share the tag apple, so that index has a single key, number 0.
  for (const char* id : {"a", "b"}) store({id, "1", "apple", "b", "p"});
  // The records hold 1 in num but are posted under 7, so the text below can only come from the
  // index.
  for (int32_t r : {0, 1}) post(1, "7", r);
  int32_t counter = -1;
  char text[64];
  // The field is defined as num; names are matched without regard to case.
  ASSERT_EQ(ftbl_get_key_info(session_, t(), "NUM", 0, text, sizeof text, &counter), 0) << msg_;
  EXPECT_STREQ(text, "0000000007");
  int32_t posts = -1, occurrences = -1;
  // Reads both counters of the same key from the descriptor, to pin the answer to the second one
  // rather than to the number of posts.
  ASSERT_EQ(fpst_key_counts(fpst_descriptor(s()->index_files[1]), session_, 0, &posts, &occurrences), 0) << msg_;
  EXPECT_EQ(counter, occurrences);
  ASSERT_EQ(ftbl_get_key_info(session_, t(), "tag", 0, text, sizeof text, &counter), 0) << msg_;
  EXPECT_STREQ(text, "apple");
  EXPECT_EQ(ftbl_get_key_info(session_, t(), "nothing", 0, text, sizeof text, &counter), -1);
  EXPECT_STREQ(msg_, "unknown field name 'nothing'.");
  // Tag has only key 0. Just the sign is checked, since the exact code is not part of what this
  // test fixes.
  EXPECT_LT(ftbl_get_key_info(session_, t(), "tag", 5, text, sizeof text, &counter), 0);

  struct {
    const char* field;
    int flag;
  } types[] = {{"body", 0}, {"tag", 1}, {"num", 1}};
  for (auto& c : types) {
    int flag = -1;
    ASSERT_EQ(ftbl_get_post_type(session_, t(), c.field, &flag), 0) << msg_;
    EXPECT_EQ(flag, c.flag) << c.field;
  }
  int flag = -1;
  EXPECT_EQ(ftbl_get_post_type(session_, t(), "nothing", &flag), -1);
  EXPECT_STREQ(msg_, "unknown field name 'nothing'.");
}

// The posting check finds a key whose list is short of its count, but only
// on an indexed field; the forwarder reaches the same check.
TEST_F(HandleOps, ThePostingCheckLooksOnlyAtIndexedFields) {
  // One key, x, with three posts. Trashing rowid 2 leaves the list whole, so the first checks must
  // pass.
  for (int i = 0; i < 3; i++) store({"k" + std::to_string(i), "1", "x", "b", "p"});
  trash(2);
  s()->fields[2].indexed = 1;
  EXPECT_EQ(ftbl_check_posts(session_, t(), "", 0, 0, 0), 0) << msg_;
  EXPECT_EQ(ftbl_verify_post(h_, "tag", 0, 0, 0), 0) << msg_;
  // A key that counts one post more than its list holds.
  ASSERT_EQ(fpst_add_key_counts(fpst_descriptor(s()->index_files[2]), session_, 0, 1, 0), 0) << msg_;
  EXPECT_LT(ftbl_check_posts(session_, t(), "", 0, 0, 0), 0);
  EXPECT_LT(ftbl_verify_post(h_, "TAG", 0, 0, 0), 0);
  EXPECT_EQ(ftbl_check_posts(session_, t(), "tag", 1, 0, 0), 0) << msg_;  // from the second key on
  // The damage is still there; with the flag cleared the same call passes because the field is no
  // longer looked at.
  s()->fields[2].indexed = 0;
  EXPECT_EQ(ftbl_check_posts(session_, t(), "tag", 0, 0, 0), 0) << msg_;
  EXPECT_EQ(ftbl_check_posts(session_, t(), "nothing", 0, 0, 0), -1);
  EXPECT_STREQ(msg_, "unknown field name 'nothing'.");
  // The records themselves are whole, so their check passes in spite of the falsified index count.
  EXPECT_EQ(ftbl_verify_clob(h_, 0), 0) << msg_;
}

TEST_F(HandleOps, TheWarmUpRunsOncePerOpenTable) {
  for (int i = 0; i < 5; i++) store({"k" + std::to_string(i), "1", "t", "b", "p"});
  // A rowid whose record cannot be loaded is passed over.
  int32_t raw = -1, stored = 0;
  // A single raw byte stored past the record encoder takes a rowid but is no record image.
  ASSERT_EQ(aclb_insert(t(), session_, "r", 1, nullptr, &raw, &stored), 0) << msg_;
  const char* bad[] = {"tag", "nothing"};
  // The valid tag comes first in the list, yet the unknown name after it fails the call and leaves
  // the table unmarked, so a correct call can still follow.
  EXPECT_EQ(ftbl_age(session_, t(), bad, 2, 2), -1);
  EXPECT_STREQ(msg_, "unknown field name 'nothing'.");
  EXPECT_EQ(s()->aged, 0);
  const char* some[] = {"TAG"};
  EXPECT_EQ(ftbl_age(session_, t(), some, 1, 0), 0) << msg_;
  EXPECT_EQ(s()->aged, 1);
  // The table is already marked as aged; asking again, with no field list, still answers 0.
  EXPECT_EQ(ftbl_age(session_, t(), nullptr, -1, 3), 0) << msg_;
}

// Both dumps in two passes: the length first, then the text of that length.
TEST_F(HandleOps, PostingChainAndFreePageDumps) {
  for (const char* id : {"a", "b", "c"}) store({id, "1", "x", "b", "p"});
  // A key of -1 selects the free-page listing of the field's own index, so the branches below test
  // the key before the field. That gives three dumps: the posting chain of tag, the free pages of
  // the table and those of the tag index.
  struct Case {
    const char* field;  // null: the free-page listing of the table
    int32_t key;
  } cases[] = {{"tag", 0}, {nullptr, 0}, {"tag", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field ? c.field : "(table)");
    int n = -1, m = -1;
    if (c.key < 0) {
      ASSERT_EQ(ftbl_format_free_pages(session_, t(), c.field, nullptr, 0, &n), 0) << msg_;
    } else if (c.field) {
      ASSERT_EQ(ftbl_format_post_chain(session_, t(), c.field, c.key, nullptr, 0, &n), 0) << msg_;
    } else {
      ASSERT_EQ(ftbl_format_free_pages(session_, t(), "", nullptr, 0, &n), 0) << msg_;
    }
    // One byte more than the reported length, for the NUL. The X filling makes sure the terminator
    // is written by the call and not found in a zeroed buffer.
    std::vector<char> buf((size_t)n + 1, 'X');
    if (c.key < 0) {
      ASSERT_EQ(ftbl_format_free_pages(session_, t(), c.field, buf.data(), buf.size(), &m), 0) << msg_;
    } else if (c.field) {
      ASSERT_EQ(ftbl_format_post_chain(session_, t(), c.field, c.key, buf.data(), (int)buf.size(), &m), 0) << msg_;
    } else {
      ASSERT_EQ(ftbl_format_free_pages(session_, t(), "", buf.data(), buf.size(), &m), 0) << msg_;
    }
    // Both passes must report the same length, and the text must really be that long; a caller
    // sizes its buffer by the first pass.
    EXPECT_EQ(m, n);
    EXPECT_EQ(strlen(buf.data()), (size_t)n);
  }
  int n = -1;
  EXPECT_EQ(ftbl_format_post_chain(session_, t(), "nothing", 0, nullptr, 0, &n), -1);
  EXPECT_STREQ(msg_, "unknown field name 'nothing'.");
  // All three records share one tag, so key 9 does not exist.
  EXPECT_LT(ftbl_format_post_chain(session_, t(), "tag", 9, nullptr, 0, &n), 0);

  int32_t first = -2;
  int pages = -1, entries = -1, counts[4] = {-1, -1, -1, -1};
  double total = -1;
  // An empty name means the table itself, tag its index. The four counts sort the entries into
  // classes, so together they must give the number of entries.
  for (const char* field : {"", "tag"}) {
    ASSERT_EQ(ftbl_monitor_free_page(h_, field, &first, &pages, &entries, &total, counts), 0) << msg_;
    EXPECT_EQ(counts[0] + counts[1] + counts[2] + counts[3], entries) << field;
  }
  // The same figures are asked for by session and table instead of by handle; an unknown field is
  // refused with the usual message.
  EXPECT_EQ(ftbl_free_page_histogram(session_, t(), "nothing", &first, &pages, &entries, &total, counts), -1);
  EXPECT_STREQ(msg_, "unknown field name 'nothing'.");
}

}  // namespace
