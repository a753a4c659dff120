// The module exports as a user of libhwzl.so sees them through the public
// header: keywords through a stand-in language module, synonyms through the
// product's thesaurus module with the Korean source, text clustering
// through a test module, and the exports whose module is missing failing
// with their messages.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "tests/hwzl-api/hwzl_fixture.h"

namespace {

// Runs the module exports on a kernel that is initialized but whose services are not started, over
// a data folder holding just the four modules copied there. Keywords come back either through a
// callback that fills a list or as one slash-joined string, while synonyms go into arrays the
// caller supplies. Within a test the order matters, because a dictionary reload changes what later
// calls return.
struct Words {
  std::vector<std::string> texts;
};

// The user pointer is the Words object handed to the extraction call. Each text is copied by its
// length, so it needs no terminating zero and outlives the callback. Results are appended, so a
// caller that reuses the object must clear it first.
void collect(_term_data* terms, int count, void* user) {
  for (int i = 0; i < count; i++) static_cast<Words*>(user)->texts.emplace_back(terms[i].text, terms[i].length);
}

class Modules : public KernelFolder {
 protected:
  void SetUp() override {
    KernelFolder::SetUp();
    std::string data = dir_ + "/data", temp = dir_ + "/temp";
    mkdir(data.c_str(), 0700);
    mkdir(temp.c_str(), 0700);
    const std::string fixtures = TQV_FIXTURE_MODULE_DIR, product = TQV_DATA_DIR;
    // Each pair is a source file and the name it gets in the data folder; the two fixture modules
    // are renamed to the names used there. Adding a module here can break the last test, which
    // relies on the summary and word weight modules being absent.
    for (const auto& [from, to] : std::vector<std::pair<std::string, const char*>>{
             {fixtures + "/lang_standin.mod", "vrx005.mod"},
             {fixtures + "/cluster2.mod", "vrx065.mod"},
             {product + "/vrx048.mod", "vrx048.mod"},
             {product + "/vrx018.mod", "vrx018.mod"}}) {
      // With an error code copy_file reports a failure instead of throwing, so the assertion can
      // name the file. A fatal failure in SetUp also keeps the test body from running.
      std::error_code ec;
      std::filesystem::copy_file(from, data + "/" + to, ec);
      ASSERT_FALSE(ec) << from << ": " << ec.message();
    }
    write(dir_ + "/weights.txt", "search 7\n");
    // This must be written before the initialization below, which is given its path. The synonym
    // source named under KOREAN is what the first alias lookups draw on.
    write(conf_, "SYS_LOG = \"" + log_ + "\"\nVOLUME = DOCS, \"" + dir_ + "/docs.rc\"\nDATA_LOCATION = \"" + data +
                     "\"\nTEMP = \"" + temp + "\"\n[KOREAN]\nUSER_DIC_FOR_SYNONYM = \"" + TQV_SOURCE_DIR +
                     "/modules/thesaurus/data/k7llf.txt\"\n");
    ASSERT_EQ(ts_sys_initialize(msg_, conf_.c_str()), 0) << msg_;
  }
  char msg_[1024] = "";
};

TEST_F(Modules, KeywordsThroughTheLanguageModule) {
  Words words;
  ASSERT_EQ(ts_mod_extract_keyword_from_query_string(msg_, collect, &words, "ab cd", 5, 0, 0, -1), 0) << msg_;
  EXPECT_EQ(words.texts, (std::vector<std::string>{"ab", "cd"}));
  words.texts.clear();
  ASSERT_EQ(ts_mod_extract_keyword_from_document(msg_, collect, &words, "x y z", 5, 0, 0, -1), 0) << msg_;
  EXPECT_EQ(words.texts.size(), 3u);
  char out[64];
  // The text form under both of its names.
  ASSERT_EQ(ts_mod_extract_keyword_from_query_string(msg_, "ab cd  ef", 9, 0, 0, -1, out, sizeof out), 0) << msg_;
  // The input has two spaces before ef, and they must not yield an empty keyword between the
  // slashes.
  EXPECT_STREQ(out, "ab/cd/ef");
  ASSERT_EQ(ts_mod_extract_keyword_from_query_string_text(msg_, "gh", 2, 0, 0, -1, out, sizeof out), 0) << msg_;
  EXPECT_STREQ(out, "gh");
  EXPECT_EQ(ts_mod_reload_coined_word_dic(msg_, "/nonexistent", 0, 0), -1);
  EXPECT_STREQ(msg_, "cannot open file '/nonexistent'.");
  EXPECT_EQ(ts_mod_reload_stop_word_dic(msg_, (dir_ + "/weights.txt").c_str(), 0, 0), 0) << msg_;
  // Unloaded, then loaded again by the next extraction.
  ts_mod_reclaim();
  ASSERT_EQ(ts_mod_extract_keyword_from_query_string(msg_, "gh", 2, 0, 0, -1, out, sizeof out), 0) << msg_;
  EXPECT_STREQ(out, "gh");
}

TEST_F(Modules, SynonymsThroughTheThesaurusModule) {
  char buffer[256];
  char* aliases[8];
  int lengths[8], count = -1;
  // A null message buffer is accepted here. The 8 after the word is its length in bytes, the later
  // 8 the number of entries both arrays can take.
  ASSERT_EQ(ts_mod_get_term_aliases(nullptr, "computer", 8, 0, 0, buffer, sizeof buffer, aliases, lengths, 8, &count),
            0);
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(aliases[0], "computer");
  EXPECT_EQ(lengths[0], 8);
  EXPECT_EQ(ts_mod_reload_synonym_dic(msg_, (dir_ + "/none.txt").c_str(), 0, 0), -1);
  EXPECT_NE(msg_[0], 0);
  // Reset so that the 3 below must come from the new call: a failed reload has to leave the
  // earlier synonyms in force.
  count = -1;
  ASSERT_EQ(ts_mod_get_term_aliases(msg_, "computer", 8, 0, 0, buffer, sizeof buffer, aliases, lengths, 8, &count),
            0)
      << msg_;
  EXPECT_EQ(count, 3);
  write(dir_ + "/mine.txt", "computer, pc\n");
  ASSERT_EQ(ts_mod_reload_synonym_dic(msg_, (dir_ + "/mine.txt").c_str(), 0, 0), 0) << msg_;
  ASSERT_EQ(ts_mod_get_term_aliases(msg_, "computer", 8, 0, 0, buffer, sizeof buffer, aliases, lengths, 8, &count),
            0)
      << msg_;
  // The reload replaces the old synonyms rather than adding to them, so the count drops from 3 to
  // 2. The order is not that of the file: its line starts with computer, yet pc is expected first.
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(aliases[0], "pc");
  EXPECT_STREQ(aliases[1], "computer");
}

TEST_F(Modules, ClusteringAndTheModulesThatAreMissing) {
  char text[] = "first text";
  char* texts[] = {text};
  int a2 = 0, a5 = -1, a6 = 0;
  char* a3 = nullptr;
  ASSERT_EQ(ts_mod_cluster_by_text(msg_, texts, 1, 30, &a2, &a3, 40, &a5, &a6), 0) << msg_;
  EXPECT_EQ(a2, 1);
  // 70 is the sum of the 30 and 40 passed in, and the text checked below carries both, so the two
  // arguments must arrive unchanged and in order.
  EXPECT_EQ(a6, 70);
  ASSERT_NE(a3, nullptr);
  EXPECT_NE(strstr(a3, "first text 30 40"), nullptr) << a3;

  int threads = -1;
  ts_mod_acc_get_thread_count(&threads);
  // The start value of -1 shows that the call really wrote the 0.
  EXPECT_EQ(threads, 0);
  int pid = -5, state = -5, jobs = -5, size = -5;
  unsigned long base = 5;
  ts_mod_acc_get_thread_info(0, &pid, &state, &jobs, &base, &size);
  // With no threads to describe, the call must leave its outputs alone, so the preset values are
  // expected back.
  EXPECT_EQ(pid, -5);
  EXPECT_EQ(base, 5ul);

  char out[64];
  int length = -1;
  EXPECT_EQ(ts_mod_summarize_text(msg_, "text", "some text", 9, "<", ">", out, sizeof out, &length), -1);
  EXPECT_STREQ(msg_, "automatic summarization module not installed.");
  // The file exists and was accepted as a stop word list in another test, so the failure here
  // comes from the absent module and not from the path.
  EXPECT_EQ(ts_mod_reload_word_weight_dic(msg_, (dir_ + "/weights.txt").c_str(), 0, 0), -1);
  EXPECT_STREQ(msg_, "word weight module not installed. (C6886)");
  int suggested = -1;
  EXPECT_EQ(ts_mod_get_term_associate(msg_, 12345, out, sizeof out, &suggested, "query", "text", 5, 0, 0), -1);
  EXPECT_NE(msg_[0], 0);
}

}  // namespace
