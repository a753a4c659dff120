// The import of documents from a directory through the public interface:
// tagged files parsed by the product's parser, stored as records of the
// bound fields and indexed in the same call; the refusals of the import
// with their texts. (The kernel's profile runs without accelerator
// threads, so the caller's thread does the storing here; the threaded
// storing is tested in tests/src-ts.)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "tests/hwzl-api/hwzl_table_fixture.h"

namespace {

class Import : public VolumeFolder {
 protected:
  // The volume folder with a data location that holds the parser.
  void SetUp() override {
    KernelFolder::SetUp();
    std::string data = dir_ + "/data";
    std::filesystem::create_directory(data);
    std::error_code ec;
    for (const char* f : {"vrx041.mod"}) {
      std::filesystem::copy_file(std::string(TQV_DATA_DIR) + "/" + f, data + "/" + f, ec);
      ASSERT_FALSE(ec) << f << ": " << ec.message();
    }
    std::ifstream in(conf_);
    std::string conf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    write(conf_, "DATA_LOCATION = \"" + data + "\"\n" +
                     conf);
    ASSERT_TRUE(start_docs(msg_, &session_, &volume_)) << msg_;
    create_table("BOOK", {{"title", "STRING NULL"}, {"tag", "STRING NULL"}});
    create_index("tags", {"tag"});
    bind("title tag");
    docs_ = dir_ + "/docs";
    for (int i = 0; i < 40; i++) {
      std::filesystem::path p = docs_ + "/s" + std::to_string(i % 4) + "/d" + std::to_string(i) + ".txt";
      std::filesystem::create_directories(p.parent_path());
      std::string tag = "k" + std::to_string(i % 5);
      std::ofstream(p, std::ios::binary) << "TI book " << i << "\nTG " << tag << "\n";
      expected_[tag].insert(i);
    }
  }
  int import(const std::string& dir, const char* pattern, const char* mode = "INSERT", int kind = 0, int limit = 0) {
    char ti[] = "TI ", tg[] = "TG ", none[] = "";
    return import_with(dir, pattern, mode, kind, limit, ti, tg, none, none, 0, 0);
  }
  // An insert of every ".txt" document with the given two tags and codes.
  int import_tags(char* start0, char* start1, char* end0, char* end1, int kind, int language = 0, int charset = 0) {
    return import_with(docs_, "*.txt", "INSERT", kind, 0, start0, start1, end0, end1, language, charset);
  }
  int import_with(const std::string& dir, const char* pattern, const char* mode, int kind, int limit, char* start0,
                  char* start1, char* end0, char* end1, int language, int charset) {
    std::string d = dir, p = pattern, m = mode;
    int marks[] = {0, 1};
    char* starts[] = {start0, start1};
    char* ends[] = {end0, end1};
    int kinds[] = {0, 0};
    return ts_table_import_from_file_system(msg_, table_, d.data(), p.data(), marks, 2, starts, ends, kinds, 2, kind,
                                            m.data(), limit, language, charset);
  }
  std::string docs_;
  std::map<std::string, std::set<int>> expected_;  // tag -> the documents
};

TEST_F(Import, TaggedDocumentsAreStoredAndIndexedInOneCall) {
  ASSERT_EQ(import(docs_, "*.TXT"), 0) << msg_;
  int count = -1;
  ASSERT_EQ(ts_table_get_record_count(msg_, table_, &count), 0) << msg_;
  EXPECT_EQ(count, 40);
  // Each tag's posts are the records of its documents, whatever order the
  // threads stored them in: map rowids to document numbers by title.
  std::map<int, int> document;
  std::vector<char*> values(2);
  std::vector<int> lengths(2);
  for (int id = 0; id < 40; id++) {
    int fields = 0;
    ASSERT_EQ(ts_table_read_row(msg_, table_, id, values.data(), lengths.data(), &fields), 0) << msg_;
    std::string title(values[0], (size_t)lengths[0]);
    ASSERT_EQ(title.rfind("book ", 0), 0u) << title;
    document[id] = std::stoi(title.substr(5));
  }
  PostedKeys keys = posted("tag", 64);
  std::map<std::string, std::set<int>> got;
  for (const auto& [key, ids] : keys)
    for (int id : ids) got[key].insert(document[id]);
  EXPECT_EQ(got, expected_);
  EXPECT_NE(log_text().find("=========== END OF DOCUMENT STORING (BOOK) ============="), std::string::npos);
}

// A file-system gateway kept with the table gives the import its field
// marks: its field list is bound, its words 3 to 9 are the import's.
TEST_F(Import, AFileSystemGatewayDrivesTheImport) {
  std::string name = "files", fields = "title  tag";
  int marks[] = {0, 1};
  const char* starts[] = {"TI ", "TG "};
  const char* ends[] = {"", ""};
  int kinds[] = {0, 0};
  void* def[] = {(void*)0, name.data(), fields.data(), marks, (void*)2, starts, ends, kinds, (void*)2, (void*)0};
  ASSERT_EQ(ts_table_create_gateway(msg_, table_, name.data(), 0, def, 10), 0) << msg_;
  std::vector<uint64_t> buffer(512);
  void* items[TS_GATEWAY_WORDS];
  int length = 0, count = 0;
  ASSERT_EQ(ts_table_read_gateway_record(msg_, table_, name.data(), (char*)buffer.data(), 4096, &length, items, &count),
            0)
      << msg_;
  ASSERT_EQ(count, 10);
  int bound = 0;
  ASSERT_EQ(ts_table_bind_field(msg_, table_, (char*)items[2], &bound), 0) << msg_;
  EXPECT_EQ(bound, 2);
  std::string pattern = "d1*.txt", mode = "INSERT";
  ASSERT_EQ(ts_table_import_from_file_system(msg_, table_, docs_.data(), pattern.data(), (int*)items[3],
                                             (int)(intptr_t)items[4], (char**)items[5], (char**)items[6],
                                             (int*)items[7], (int)(intptr_t)items[8], (int)(intptr_t)items[9],
                                             mode.data(), 0, 0, 0),
            0)
      << msg_;
  int records = -1;
  ASSERT_EQ(ts_table_get_record_count(msg_, table_, &records), 0) << msg_;
  EXPECT_EQ(records, 11);  // d1 and d10 to d19
}

TEST_F(Import, RefusalsGiveTheirTexts) {
  struct Case {
    std::string dir;
    const char* pattern;
    const char* mode;
    int kind;
    std::string message;
  };
  const std::vector<Case> cases = {
      {docs_, "*.txt", "UPDATE", 0, "BOOK not supported in this version."},
      {docs_, "report.doc", "INSERT", 0, "BOOK cannot access 'report.doc'."},
      // No MARC parser ships with the product.
      {docs_, "*.txt", "INSERT", 6, "BOOK marc parser module not installed."},
      {docs_, "*.txt", "INSERT", 7, "BOOK format kind 7 not supported in this version."},
      // A short path: the message shortens a long one, and the test's own
      // folder is as long as the checkout's path.
      {"/no-such-folder-of-the-import-test", "*.txt", "INSERT", 0,
       "BOOK cannot access '/no-such-folder-of-the-import-test'."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(import(c.dir, c.pattern, c.mode, c.kind), -1);
    EXPECT_EQ(msg_, c.message);
  }
  // A tag longer than the parser's line is refused before anything runs.
  std::string longer(4096, 'T');
  char ti[] = "TI ", tg[] = "TG ", none[] = "";
  EXPECT_EQ(import_tags(ti, longer.data(), none, none, 2), -1);
  EXPECT_STREQ(msg_, "BOOK tag 1 longer than 4095 bytes.");
  EXPECT_EQ(import_tags(ti, ti, none, longer.data(), 2), -1);
  EXPECT_STREQ(msg_, "BOOK tag 1 longer than 4095 bytes.");
  // A language or charset without a name, that no stored record could be
  // read back with.
  EXPECT_EQ(import_tags(ti, tg, none, none, 0, 99, 0), -1);
  EXPECT_STREQ(msg_, "BOOK unknown language code (99).");
  EXPECT_EQ(import_tags(ti, tg, none, none, 0, 0, 256), -1);
  EXPECT_STREQ(msg_, "BOOK unknown charset code (256).");
  // Nothing matched: success with nothing stored.
  EXPECT_EQ(import(docs_, "*.doc"), 0) << msg_;
  int count = -1;
  ASSERT_EQ(ts_table_get_record_count(msg_, table_, &count), 0) << msg_;
  EXPECT_EQ(count, 0);
  // Outside a write transaction nothing is stored.
  eot();
  EXPECT_EQ(import(docs_, "*.txt"), -1);
  ASSERT_EQ(ts_table_get_record_count(msg_, table_, &count), 0) << msg_;
  EXPECT_EQ(count, 0);
}

}  // namespace
