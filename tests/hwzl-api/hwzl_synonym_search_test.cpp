// Synonyms in searches through the exports alone, with the default
// synonym dictionary (-1, the kernel's synonym module): the product's
// thesaurus module compiles a small source of the test's own, a stand-in
// language module cuts texts at blanks, and the records' words are posted
// with their places. A full-text condition with SYNONYM and the
// synonym-aware methods find the records of a word and of its synonyms,
// and no others; without a source the same searches fail with "synonym
// dictionary not installed.".
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "tests/hwzl-api/hwzl_fixture.h"

namespace {

const char* const kBodies[] = {"red car", "blue automobile", "green bike", "red auto bike", "red bike"};
const char* const kTitles[] = {"one", "two", "three", "four", "car"};
constexpr int kRecords = 5;

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

class SynonymSearch : public KernelFolder {
 protected:
  explicit SynonymSearch(bool with_source = true) : with_source_(with_source) {}
  void SetUp() override {
    KernelFolder::SetUp();
    const std::string data = dir_ + "/data", temp = dir_ + "/temp";
    std::filesystem::create_directory(data);
    std::filesystem::create_directory(temp);
    for (const auto& [from, to] : std::vector<std::pair<std::string, const char*>>{
             {std::string(TQV_FIXTURE_MODULE_DIR) + "/lang_standin.mod", "vrx005.mod"},
             {std::string(TQV_DATA_DIR) + "/vrx048.mod", "vrx048.mod"},
             {std::string(TQV_DATA_DIR) + "/vrx018.mod", "vrx018.mod"}}) {
      std::error_code ec;
      std::filesystem::copy_file(from, data + "/" + to, ec);
      ASSERT_FALSE(ec) << from << ": " << ec.message();
    }
    write(dir_ + "/synonyms.txt", "car, automobile, auto\n");
    std::string conf = "SYS_LOG = \"" + log_ + "\"\nVOLUME = DOCS, \"" + dir_ + "/docs.rc\"\nDATA_LOCATION = \"" +
                       data + "\"\nTEMP = \"" + temp + "\"\n[KOREAN]\nMBCS_STOP_LEVEL = 1\n";
    if (with_source_) conf += "USER_DIC_FOR_SYNONYM = \"" + dir_ + "/synonyms.txt\"\n";
    write(conf_, conf);
    int session = -1, volume = -1;
    ASSERT_TRUE(start_docs(msg_, &session, &volume)) << msg_;
    char* names[] = {(char*)"id", (char*)"title", (char*)"body"};
    char* types[] = {(char*)"STRING PRIMARY", (char*)"TEXT", (char*)"TEXT"};
    ASSERT_EQ(ts_volume_create_table(msg_, volume, (char*)"SYN_T", names, types, 3, nullptr, 0), 0) << msg_;
    int count = 0;
    ASSERT_EQ(ts_table_open(msg_, volume, (char*)"SYN_T", &table_, &count), 0) << msg_;
    char* body[] = {(char*)"body"};
    ASSERT_EQ(ts_table_create_index(msg_, table_, (char*)"ix_body", body, 1), 0) << msg_;
    char* both[] = {(char*)"title", (char*)"body"};
    ASSERT_EQ(ts_table_create_index(msg_, table_, (char*)"ix_doc", both, 2), 0) << msg_;
    for (int i = 0; i < kRecords; i++) {
      std::string id = std::to_string(i), x = "x";
      char* values[] = {id.data(), x.data(), x.data()};
      int lengths[] = {(int)id.size(), 1, 1};
      ASSERT_EQ(ts_table_store_record(msg_, table_, values, lengths, 0, 0), 0) << msg_;
      post("title", kTitles[i], i);
      post("body", kBodies[i], i);
    }
  }
  void TearDown() override {
    if (table_ >= 0) ts_table_close(msg_, table_);
    KernelFolder::TearDown();
  }
  void post(const char* field, const std::string& text, int rowid) {
    std::vector<std::string> w = words(text);
    for (size_t i = 0; i < w.size(); i++) {
      unsigned short place = (unsigned short)i;
      ASSERT_EQ(ts_table_insert_internal_keyword(msg_, table_, (char*)field, w[i].data(), rowid, &place, 1), 0)
          << msg_;
    }
  }
  // The ascending ids a where text selects, or "!" and the message.
  std::string select(const std::string& where) {
    int ids[16], returned = -1, total = -1;
    if (ts_table_select(msg_, table_, (char*)where.c_str(), nullptr, 0, 0, 0, ids, 16, &returned, &total, nullptr,
                        0) != 0)
      return std::string("!") + msg_;
    std::vector<int> got(ids, ids + (returned > 0 ? returned : 0));
    std::sort(got.begin(), got.end());
    std::string out;
    for (int id : got) out += (out.empty() ? "" : " ") + std::to_string(id);
    return out;
  }

  bool with_source_;
  char msg_[1024] = "";
  int table_ = -1;
};

TEST_F(SynonymSearch, AWordAndItsSynonymsAndNoOthers) {
  struct Case {
    const char* where;
    const char* ids;
  } cases[] = {
      {"body = 'car'", "0"},
      {"body = 'car' SYNONYM", "0 1 3"},
      {"body = 'auto' SYNONYM", "0 1 3"},
      {"body = 'bike' SYNONYM", "2 3 4"},
      // Every word, each by itself or a synonym, in one field.
      {"body = 'red car' ALLWORDSYN", "0 3"},
      {"body = 'bike automobile' ALLWORDSYN", "3"},
      {"body = 'green car' ALLWORDSYN", ""},
      // Through the index: the words may stand in different fields.
      {"ix_doc = 'red car' ALLWORDSYN", "0 3"},
      {"ix_doc = 'red car' ALLWORDTHRUINDEXSYN", "0 3 4"},
  };
  for (const Case& c : cases) EXPECT_EQ(select(c.where), c.ids) << c.where;
}

class NoSynonymSource : public SynonymSearch {
 protected:
  NoSynonymSource() : SynonymSearch(false) {}
};

TEST_F(NoSynonymSource, SynonymSearchesSayTheDictionaryIsNotInstalled) {
  EXPECT_EQ(select("body = 'car'"), "0");
  EXPECT_EQ(select("body = 'car' SYNONYM"), "!SYN_T synonym dictionary not installed.");
  EXPECT_EQ(select("body = 'red car' ALLWORDSYN"), "!SYN_T synonym dictionary not installed.");
}

}  // namespace
