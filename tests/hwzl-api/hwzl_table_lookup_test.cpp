// The table reading exports besides the key walk: the record id of a
// primary key, the record-id high-water mark, bound field names, an
// index's members by position, the batch build inside a write transaction,
// the export of records to text files, the import's refusals and the
// gateway exports.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "tests/hwzl-api/hwzl_table_fixture.h"

namespace {

// Each test starts from a table of five stored and indexed records and works through the C-style
// exports alone, checking the result code, the outputs and the message left in msg_. The fixture
// leaves a write transaction open, so a test that needs none ends it with eot() and begins the
// next with bot(). Expected values follow from the loop in SetUp: record i has key 10 + i, title
// "title i" and tag "even" or "odd" by the parity of i. Refused calls are mostly followed by a
// look at the counts, postings or files, to show that nothing changed.
class Lookup : public VolumeFolder {
 protected:
  void SetUp() override {
    VolumeFolder::SetUp();
    create_table("BOOK", {{"id", "INT32 PRIMARY"}, {"title", "STRING"}, {"tag", "STRING"}});
    create_index("tags", {"tag"});
    create_index("pair", {"title", "tag"});
    // The binding fixes the order in which the values of each stored record are given, so it must
    // match the order used in the loop below.
    bind("id title tag");
    for (int i = 0; i < 5; i++) {
      // Records 0, 2 and 4 get the tag "even", records 1 and 3 the tag "odd"; the expected
      // postings further down rest on this split.
      Values v({std::to_string(10 + i), "title " + std::to_string(i), i % 2 ? "odd" : "even"});
      ASSERT_EQ(ts_table_store_record(msg_, table_, v.values.data(), v.lengths.data(), 0, 0), 0) << msg_;
    }
    std::string all = "*";
    // Storing posts no index terms, so without this build neither a key lookup nor a selection by
    // tag would find the records. It relies on the write transaction still being open.
    ASSERT_EQ(ts_table_batch_build_index(msg_, table_, all.data()), 0) << msg_;
  }
  // Binary mode keeps the line ends as written, so the comparisons are exact to the byte. A file
  // that cannot be opened reads as an empty string and fails the comparison rather than the read.
  std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(Lookup, RecordIdsOfKeysAndTheHighWaterMark) {
  std::string key = "12", absent = "99";
  char* keys[] = {key.data()};
  int id = -1;
  ASSERT_EQ(ts_table_get_record_no(msg_, table_, keys, 1, &id), 0) << msg_;
  // Key 12 is 10 + 2, hence record id 2.
  EXPECT_EQ(id, 2);
  keys[0] = absent.data();
  EXPECT_EQ(ts_table_get_record_no(msg_, table_, keys, 1, &id), -1);
  EXPECT_STREQ(msg_, "key '99' not exists.");
  EXPECT_EQ(ts_table_get_record_no(msg_, table_, nullptr, 0, &id), -1);

  // The mark counts every id given out, a record in the trash box too;
  // the record count does not.
  int trashed[] = {4}, deleted = 0;
  // The 1 before the output moves the record into the trash box; a 0 there deletes for good. Of
  // the five ids given out, four records stay live.
  ASSERT_EQ(ts_table_delete_record_by_id(msg_, table_, trashed, 1, 1, &deleted), 0) << msg_;
  int hwm = -1, live = -1;
  ASSERT_EQ(ts_table_get_record_count_hwm(msg_, table_, &hwm), 0) << msg_;
  ASSERT_EQ(ts_table_get_record_count(msg_, table_, &live), 0) << msg_;
  EXPECT_EQ(hwm, 5);
  EXPECT_EQ(live, 4);
  EXPECT_EQ(ts_table_get_record_count_hwm(msg_, table_, nullptr), -1);
}

TEST_F(Lookup, BoundFieldNamesAndIndexMembersByPosition) {
  // Positions follow this list and not the column order of the table: tag, the last column, is at
  // 0 and id, the first, at 1.
  bind("tag id");
  char* name = nullptr;
  ASSERT_EQ(ts_table_get_field_name(msg_, table_, 0, &name), 0) << msg_;
  EXPECT_STREQ(name, "tag");
  ASSERT_EQ(ts_table_get_field_name(msg_, table_, 1, &name), 0) << msg_;
  EXPECT_STREQ(name, "id");
  // Past the binding nothing is read: the bound list has two entries.
  for (int bad : {2, -1}) {
    EXPECT_EQ(ts_table_get_field_name(msg_, table_, bad, &name), -1);
    EXPECT_NE(std::string(msg_).find("out of range (0..1)"), std::string::npos) << msg_;
  }

  // Index numbers are those of the index listing: each index's members by
  // position are the members its name gives.
  int indexes = -1;
  ASSERT_EQ(ts_table_get_index_count(msg_, table_, &indexes), 0) << msg_;
  // Only the two indexes made in SetUp are listed; the primary key adds none.
  ASSERT_EQ(indexes, 2);
  for (int n = 0; n < indexes; n++) {
    char* index_name = nullptr;
    int members = -1;
    ASSERT_EQ(ts_table_get_index_schema(msg_, table_, n, &index_name, &members), 0) << msg_;
    // The call is given no capacity, so the array must have room for all the members of the index.
    int fields[32], count = -1;
    ASSERT_EQ(ts_table_get_index_field_schema(msg_, table_, index_name, fields, &count), 0) << msg_;
    ASSERT_EQ(count, members);
    for (int p = 0; p < members; p++) {
      int field_no = -1;
      ASSERT_EQ(ts_table_get_index_field_no(msg_, table_, n, p, &field_no), 0) << msg_;
      EXPECT_EQ(field_no, fields[p]) << index_name << " " << p;
    }
    int field_no = -1;
    // The member count is the first position past the end: 1 for the index on tag alone, 2 for the
    // one on title and tag.
    EXPECT_EQ(ts_table_get_index_field_no(msg_, table_, n, members, &field_no), -1);
    EXPECT_NE(std::string(msg_).find("index field position"), std::string::npos) << msg_;
  }
  int field_no = -1;
  EXPECT_EQ(ts_table_get_index_field_no(msg_, table_, indexes, 0, &field_no), -1);
  EXPECT_NE(std::string(msg_).find("index number 2 out of range (0..1)."), std::string::npos) << msg_;
}

TEST_F(Lookup, BatchBuildRunsOnlyInAWriteTransactionAndOptimizeDoesNothing) {
  eot();
  std::string tag = "tag";
  EXPECT_EQ(ts_table_batch_build_index(msg_, table_, tag.data()), -1);
  EXPECT_NE(std::string(msg_).find("no write transaction begun"), std::string::npos) << msg_;
  // This succeeds although no transaction is open, unlike the build just refused.
  EXPECT_EQ(ts_table_batch_optimize(msg_, table_), 0) << msg_;
  bot();
  std::string unknown = "nothing";
  // The complaint is now about the name, which shows that the transaction check was passed.
  EXPECT_EQ(ts_table_batch_build_index(msg_, table_, unknown.data()), -1);
  EXPECT_NE(std::string(msg_).find("unknown field name 'nothing'."), std::string::npos) << msg_;
  // The build has posted every stored record's tag.
  PostedKeys want = {{"even", {0, 2, 4}}, {"odd", {1, 3}}};
  // The whole map is compared, so an extra term or record id fails as surely as a missing one.
  EXPECT_EQ(posted("tag", 8), want);
}

// Keywords posted or taken by hand change the inverted file as a record
// change does, so they too run only inside a write transaction.
TEST_F(Lookup, InternalKeywordsChangeOnlyInAWriteTransaction) {
  std::string word = "hand";
  int ids[] = {1};
  // The first pass runs with no transaction at all, the second inside a read transaction, which
  // must be refused with the same text.
  for (int write : {-1, 0}) {
    if (write < 0) {
      eot();
    } else {
      ASSERT_EQ(ts_volume_bot(msg_, volume_, 0, 0, 0), 0) << msg_;
    }
    EXPECT_EQ(ts_table_insert_internal_keyword(msg_, table_, (char*)"tag", word.data(), 1, nullptr, 0), -1);
    EXPECT_STREQ(msg_, "BOOK no write transaction begun on volume 'DOCS'.");
    EXPECT_EQ(ts_table_delete_internal_keyword(msg_, table_, (char*)"tag", (char*)"odd", ids, 1), -1);
    EXPECT_STREQ(msg_, "BOOK no write transaction begun on volume 'DOCS'.");
  }
  // The second pass left its read transaction open; it has to end before the write transaction
  // begins.
  eot();
  bot();
  PostedKeys want = {{"even", {0, 2, 4}}, {"odd", {1, 3}}};
  EXPECT_EQ(posted("tag", 8), want);
  // Here the 1 is the record id, while in the delete below it is the number of ids in the array.
  // Record 1 therefore gains "hand" and loses "odd", which leaves only record 3 under "odd".
  ASSERT_EQ(ts_table_insert_internal_keyword(msg_, table_, (char*)"tag", word.data(), 1, nullptr, 0), 0) << msg_;
  ASSERT_EQ(ts_table_delete_internal_keyword(msg_, table_, (char*)"tag", (char*)"odd", ids, 1), 0) << msg_;
  want = {{"even", {0, 2, 4}}, {"hand", {1}}, {"odd", {3}}};
  EXPECT_EQ(posted("tag", 8), want);
}

// A selection whose records cannot be deleted (a key posted by hand for a
// record deleted for good) ends after the round that deleted nothing, with
// the warning line, instead of searching again for ever.
TEST_F(Lookup, ADeleteBySelectionThatCannotDeleteItsMatchesStopsWithAWarning) {
  int gone[] = {1}, deleted = -1;
  ASSERT_EQ(ts_table_delete_record_by_id(msg_, table_, gone, 1, 0, &deleted), 0) << msg_;
  ASSERT_EQ(deleted, 1);
  ASSERT_EQ(ts_table_insert_internal_keyword(msg_, table_, (char*)"tag", (char*)"ghost", 1, nullptr, 0), 0) << msg_;
  // The call still reports success. A caller learns that nothing was deleted only from the count,
  // which goes from 1 to 0 here, and from the log.
  ASSERT_EQ(ts_table_delete_record_selection(msg_, table_, (char*)"tag = 'ghost'", 0, 0, 1, &deleted), 0) << msg_;
  EXPECT_EQ(deleted, 0);
  EXPECT_NE(log_text().find("Warning: 1 of total 1 records deleted by 'tag = 'ghost'' (trial 1).\n"),
            std::string::npos)
      << log_text();
}

TEST_F(Lookup, ExportWritesOneRecordPerFileAtSizeZeroAndStopsAtTheMaximum) {
  std::string out = dir_ + "/export";
  std::filesystem::create_directory(out);
  std::string id = "id", tag = "tag", pre = "<", suf = ">";
  // The order of the names is the order of the lines in the file, whatever the order of the
  // columns.
  char* names[] = {tag.data(), id.data()};
  // Prefixes and suffixes pair with the names by position, and a null entry adds nothing: record 0
  // gives "<even>" and then a bare "10".
  char* prefixes[] = {pre.data(), nullptr};
  char* suffixes[] = {suf.data(), nullptr};
  int exported = -1;
  ASSERT_EQ(ts_table_export_records(msg_, table_, out.data(), 3, 0, names, prefixes, suffixes, 2, &exported), 0)
      << msg_;
  EXPECT_EQ(exported, 3);
  EXPECT_EQ(read(out + "/BOOK0000.txt"), "<even>\n10\n");
  EXPECT_EQ(read(out + "/BOOK0001.txt"), "<odd>\n11\n");
  EXPECT_EQ(read(out + "/BOOK0002.txt"), "<even>\n12\n");
  EXPECT_FALSE(std::filesystem::exists(out + "/BOOK0003.txt"));

  // A large size keeps every record in one file.
  std::string one = dir_ + "/one";
  std::filesystem::create_directory(one);
  // A maximum of 0 sets no limit, so all five records are exported. Together they make 38 bytes of
  // text, far below the size given, and no second file is begun.
  ASSERT_EQ(ts_table_export_records(msg_, table_, one.data(), 0, 1 << 20, names, nullptr, nullptr, 2, &exported), 0)
      << msg_;
  EXPECT_EQ(exported, 5);
  EXPECT_EQ(read(one + "/BOOK0000.txt"), "even\n10\nodd\n11\neven\n12\nodd\n13\neven\n14\n");

  std::string bad = "nothing";
  char* unknown[] = {bad.data()};
  EXPECT_EQ(ts_table_export_records(msg_, table_, one.data(), 0, 0, unknown, nullptr, nullptr, 1, &exported), -1);
  EXPECT_STREQ(msg_, "BOOK unknown field name 'nothing'.");
  std::string missing = dir_ + "/missing";
  // The folder must exist beforehand; the export does not create it.
  EXPECT_EQ(ts_table_export_records(msg_, table_, missing.data(), 0, 0, names, nullptr, nullptr, 2, &exported), -1);
  EXPECT_NE(std::string(msg_).find("cannot open file"), std::string::npos) << msg_;
}

TEST_F(Lookup, ExportRefusesNegativeCountsAndMissingNamesBeforeBinding) {
  std::string out = dir_ + "/export";
  std::filesystem::create_directory(out);
  std::string id = "id";
  char* names[] = {id.data(), nullptr};
  struct Case {
    char** names;
    int count;
    const char* message;
  } cases[] = {
      {names, -1, "BOOK invalid field count (-1)."},
      {names, -2147483647 - 1, "BOOK invalid field count (-2147483648)."},
      {nullptr, -1, "BOOK invalid field count (-1)."},
      {names, 2, "BOOK no field name given at 1."},
  };
  for (const Case& c : cases) {
    // Starting from -1 shows that a refused export itself sets the count to 0.
    int exported = -1;
    EXPECT_EQ(ts_table_export_records(msg_, table_, out.data(), 0, 0, c.names, nullptr, nullptr, c.count, &exported),
              -1)
        << c.count;
    EXPECT_STREQ(msg_, c.message);
    EXPECT_EQ(exported, 0);
  }
  EXPECT_TRUE(std::filesystem::is_empty(out));
}

TEST_F(Lookup, ImportRefusesEveryModeButInsert) {
  std::string pattern = "*.txt";
  struct Case {
    const char* mode;
    const char* message;
  } cases[] = {
      {"UPDATE", "BOOK not supported in this version."},
      {"insert", "BOOK not supported in this version."},
  };
  for (const Case& c : cases) {
    std::string mode = c.mode;
    EXPECT_EQ(ts_table_import_from_file_system(msg_, table_, dir_.data(), pattern.data(), nullptr, 0, nullptr,
                                               nullptr, nullptr, 0, 0, mode.data(), 0, 0, 0),
              -1);
    EXPECT_STREQ(msg_, c.message);
  }
  int live = -1;
  ASSERT_EQ(ts_table_get_record_count(msg_, table_, &live), 0) << msg_;
  EXPECT_EQ(live, 5);
}

TEST_F(Lookup, GatewaysRoundTripThroughTheExportsAndOutliveTheHandle) {
  int count = -1;
  ASSERT_EQ(ts_table_get_gateway_count(msg_, table_, &count), 0) << msg_;
  EXPECT_EQ(count, 0);
  std::string name = "web", time = "20261216061500", source = "PAGES";
  char buffer[1024];
  void* items[TS_GATEWAY_WORDS];
  int length = -1, item_count = -1;
  EXPECT_EQ(ts_table_read_gateway_record(msg_, table_, name.data(), buffer, sizeof buffer, &length, items,
                                         &item_count),
            -1);
  EXPECT_STREQ(msg_, "BOOK gateway 'web' not exists.");
  // Here the gateway is asked for by number, and with none defined even 0 is out of range.
  EXPECT_EQ(ts_table_read_gateway_record(msg_, table_, 0, buffer, sizeof buffer, &length, items, &item_count), -1);
  EXPECT_STREQ(msg_, "0 out of gateway range(0).");

  // A MySQL gateway of two mappings, the second one HTML PRELOAD.
  const char* rights[] = {"URL", "BODY"};
  const char* lefts[] = {"title", "tag"};
  int formats[] = {1, 0x82};
  // The last three arrays pair by position: title takes URL with format 1, shown below as AUTO,
  // and tag takes BODY with 0x82, shown as HTML PRELOAD. The words read back later keep these
  // places, so the source is again word 2 and the formats word 5.
  void* def[] = {(void*)2, name.data(), source.data(), (void*)2, rights, formats, lefts};
  ASSERT_EQ(ts_table_create_gateway(msg_, table_, name.data(), 2, def, 7), 0) << msg_;
  // The last argument differs from the first call, yet the name already taken is what gets
  // reported.
  EXPECT_EQ(ts_table_create_gateway(msg_, table_, name.data(), 2, def, 6), -1);
  EXPECT_STREQ(msg_, "gateway 'web' already exists.");
  ASSERT_EQ(ts_table_close(msg_, table_), 0) << msg_;
  std::string table = "BOOK";
  // Opening again replaces the closed handle in table_, so what follows reads the gateway through
  // a new handle.
  ASSERT_EQ(ts_table_open(msg_, volume_, table.data(), &table_, &count), 0) << msg_;

  ASSERT_EQ(ts_table_get_gateway_count(msg_, table_, &count), 0) << msg_;
  EXPECT_EQ(count, 1);
  char text1[TS_GATEWAY_NAME_SIZE], text2[TS_GATEWAY_TEXT_SIZE];
  ASSERT_EQ(ts_table_format_gateway_record(msg_, table_, 0, text1, text2), 0) << msg_;
  EXPECT_STREQ(text1, "web");
  EXPECT_STREQ(text2, "MySQL (Table PAGES)\ntitle = URL (AUTO)\ntag = BODY (HTML PRELOAD)\n");
  std::string upper = "WEB";
  // The gateway was created as "web"; reading and dropping it as "WEB" shows that its name is
  // matched without regard to case.
  ASSERT_EQ(ts_table_read_gateway_record(msg_, table_, upper.data(), buffer, sizeof buffer, &length, items,
                                         &item_count),
            0)
      << msg_;
  EXPECT_EQ(item_count, 7);
  EXPECT_GT(length, 0);
  EXPECT_STREQ((char*)items[2], "PAGES");
  EXPECT_EQ(((int*)items[5])[1], 0x82);
  EXPECT_STREQ(((char**)items[6])[0], "title");
  EXPECT_EQ(ts_table_update_gateway_last_upd_time(msg_, table_, name.data(), time.data()), -1);
  EXPECT_STREQ(msg_, "gateway 'web' doesn't support an update.");
  ASSERT_EQ(ts_table_drop_gateway(msg_, table_, upper.data()), 0) << msg_;
  ASSERT_EQ(ts_table_get_gateway_count(msg_, table_, &count), 0) << msg_;
  EXPECT_EQ(count, 0);
}

TEST_F(Lookup, AnAbsentKeywordIsMinusOneBySizeAndOneByDocumentFrequency) {
  std::string tag = "tag", absent = "none", odd = "odd";
  int posts = -1, holders = -1;
  EXPECT_EQ(ts_table_get_record_set_size(msg_, table_, tag.data(), absent.data(), &posts, &holders), -1);
  // Both counters start at -1, so a call that left them untouched would give -2 here.
  EXPECT_EQ(posts + holders, 0);
  posts = holders = -1;
  EXPECT_EQ(ts_table_get_document_frequency(msg_, table_, tag.data(), absent.data(), &posts, &holders), 1);
  EXPECT_EQ(posts + holders, 0);
  // The result 1 is an answer and not a failure, so no message is left.
  EXPECT_STREQ(msg_, "");
  ASSERT_EQ(ts_table_get_document_frequency(msg_, table_, tag.data(), odd.data(), &posts, &holders), 0) << msg_;
  // Records 1 and 3 hold "odd".
  EXPECT_EQ(posts, 2);
  // Null places for the counters are passed over.
  EXPECT_EQ(ts_table_get_document_frequency(msg_, table_, tag.data(), odd.data(), nullptr, nullptr), 0) << msg_;
  std::string unknown = "nothing";
  // An unknown field is still a failure, so a caller can tell it from an absent keyword by -1
  // against 1.
  EXPECT_EQ(ts_table_get_document_frequency(msg_, table_, unknown.data(), odd.data(), &posts, &holders), -1);
}

}  // namespace
