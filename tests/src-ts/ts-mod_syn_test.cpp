// Synonyms through the synonym modules: the load failures, the product's
// thesaurus module with the Korean source the build compiles k7llf.dat
// from, the expansion module for words the dictionary barely knows, words
// read by their length alone, reloads that keep the old dictionary when
// the new one fails, and the temporary files of the compiles.
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src-ts/hwzl.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-intern.h"
#include "src-ts/ts-mod-table.h"
#include "src-ts/ts-wsp.h"
#include "src-ts2/fs-syn-expand.h"
#include "sys/sy-dl.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-mod_fixture.h"
#include "tests/sys/sy-heap_fixture.h"
#include "tests/sys/sy-iconv_fixture.h"

namespace {


const std::string kKoreanSource = std::string(TQV_SOURCE_DIR) + "/modules/thesaurus/data/k7llf.txt";

// The Korean aliases of the first length bytes of word (all of it when -1)
// through the export, joined with '|' in UTF-8; "!" and the message on
// failure.
std::string term_aliases(char* msg, const std::string& word, int length = -1, int size = 4096,
                         int max = 50) {
  std::vector<char> buffer((size_t)size);
  std::vector<char*> found((size_t)max);
  std::vector<int> lengths((size_t)max);
  int count = -1;
  int r = ts_mod_get_term_aliases(msg, word.data(), length < 0 ? (int)word.size() : length,
                                  LC_KOREAN, CS_EUCKR, buffer.data(), size, found.data(),
                                  lengths.data(), max, &count);
  if (r != 0) {
    EXPECT_EQ(count, 0);
    return std::string("!") + msg;
  }
  std::string all;
  for (int i = 0; i < count; i++) {
    EXPECT_EQ(lengths[i], (int)strlen(found[i]));
    EXPECT_GE(found[i], buffer.data());
    EXPECT_LE(found[i] + lengths[i] + 1, buffer.data() + size);
    all += (i ? "|" : "") + utf8(found[i]);
  }
  return all;
}

// The Korean synonym list of a term as the search layer asks for it,
// joined with '|'; "!" and the message on failure.
std::string term_list(char* msg, const char* term) {
  C_SYNONYM_EXPANDER x;
  synx_init(&x, msg, nullptr);
  char arena[4096];
  char* terms[SYNX_MODULE_TERMS];
  int32_t n = -1;
  if (synx_term_synonyms(&x, msg, &n, terms, SYNX_MODULE_TERMS, term, LC_KOREAN, CS_EUCKR, arena,
                         sizeof arena) != 0)
    return std::string("!") + msg;
  std::string all;
  for (int32_t i = 0; i < n; i++) all += (i ? "|" : "") + std::string(terms[i]);
  return all;
}

void write_file(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

class Synonyms : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(conf_init(msg_, nullptr), 0) << msg_;
    saved_ = wsp_current()->modules;
    ASSERT_EQ(modtab_create(msg_, &table_, dir_.path(), 30, &heap_.h), 0) << msg_;
    wsp_current()->modules = table_;
    temp_ = std::string(dir_.path()) + "/temp";
    std::filesystem::create_directory(temp_);
    ts_conf()->temp = temp_.c_str();
    synx_set_module_source(nullptr);
  }
  void TearDown() override {
    ts_conf()->lang[LC_KOREAN].user_dic_synonym = nullptr;
    ts_conf()->lang[LC_KOREAN].use_string_synonym = 0;
    modtab_free(&table_);
    wsp_current()->modules = saved_;
    conf_finalize();
  }
  std::string write(const char* name, const std::string& text) {
    std::string p = std::string(dir_.path()) + "/" + name;
    write_file(p, text);
    return p;
  }
  void use_source(const std::string& path) {
    source_ = path;
    ts_conf()->lang[LC_KOREAN].user_dic_synonym = source_.data();
  }
  std::string aliases(const std::string& word, int length = -1, int size = 4096, int max = 50) {
    return term_aliases(msg_, word, length, size, max);
  }
  std::vector<std::string> temp_files() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(temp_))
      names.push_back(e.path().filename().string());
    return names;
  }
  int live_dictionaries() {
    auto live = (int (*)())sy_dl_entry(table_->synonyms.retrieval.slot.library, "syn_copy_live");
    return live ? live() : -1;
  }
  ModuleDir dir_;
  Heap heap_{8, 1 << 20};
  C_MODULE_TABLE* table_ = nullptr;
  C_MODULE_TABLE* saved_ = nullptr;
  char msg_[SY_MSG_SIZE] = "";
  std::string temp_;
  std::string source_;
};

TEST_F(Synonyms, LoadFailuresGiveTheirTextsUntilTheModuleIsInPlace) {
  // No source for the language: nothing is loaded, for the export and the
  // search layer's default dictionary alike.
  EXPECT_EQ(aliases("computer"), "!synonym dictionary not installed.");
  C_SYNONYM_EXPANDER x;
  synx_init(&x, msg_, nullptr);
  char arena[256];
  char* terms[8];
  int32_t lengths[8], n = -1;
  EXPECT_EQ(synx_text_synonyms(&x, msg_, &n, terms, lengths, 8, "computer", LC_KOREAN, CS_EUCKR, 0,
                               arena, sizeof arena),
            -1);
  EXPECT_STREQ(msg_, "synonym dictionary not installed.");
  int count = -1;
  EXPECT_EQ(ts_mod_get_term_aliases(msg_, "a", 1, 27, CS_EUCKR, arena, sizeof arena, terms,
                                    (int*)lengths, 8, &count),
            -1);
  EXPECT_STREQ(msg_, "unknown internal language code 27.");

  use_source(kKoreanSource);
  // An empty word asks no module.
  EXPECT_EQ(aliases(""), "");
  struct Case {
    void (*install)(ModuleDir&);
    const char* expected;
  } cases[] = {
      {[](ModuleDir&) {}, "!synonym retrieval module not installed."},
      {[](ModuleDir& d) { d.install_garbage(SYNONYM_MODULE_FILE); },
       "!synonym retrieval module corrupted."},
      {[](ModuleDir& d) { d.install_fixture("zip_half", SYNONYM_MODULE_FILE); },
       "!synonym retrieval module not properly installed."},
      {[](ModuleDir& d) { d.install_product(SYNONYM_MODULE_FILE); }, "computer|컴퓨터|전산기"},
  };
  for (const Case& c : cases) {
    c.install(dir_);
    EXPECT_EQ(aliases("computer"), c.expected);
    EXPECT_TRUE(temp_files().empty());
  }
  // The expansion module loads only when it is asked.
  ts_conf()->lang[LC_KOREAN].use_string_synonym = 1;
  EXPECT_EQ(aliases(cp949("카페")), "!synonym expansion module not installed.");
  EXPECT_EQ(aliases("computer"), "computer|컴퓨터|전산기");
}

TEST_F(Synonyms, TheKoreanDictionaryExpandsWordsAndTexts) {
  dir_.install_product(SYNONYM_MODULE_FILE);
  dir_.install_product(SYNONYM2_MODULE_FILE);
  use_source(kKoreanSource);
  struct Case {
    const char* word;  // UTF-8
    const char* expected;
  } cases[] = {
      // The text whole, sorted with its bytes as signed values, descending.
      {"computer", "computer|컴퓨터|전산기"},
      {"컴퓨터", "computer|컴퓨터|전산기"},
      {"New York", "ny|new york|뉴욕"},
      // A directed entry gives only its synonyms.
      {"미국", "usa|united states|아메리카|미합중국"},
      // Unknown as a whole: every combination of its words' synonyms, an
      // unknown word standing for itself.
      {"photo zzz", "photo zzz|포토 zzz|사진 zzz"},
      {"zzz", "zzz"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(aliases(cp949(c.word)), c.expected) << c.word;

  // A buffer with room for the first alias only.
  EXPECT_EQ(aliases("computer", -1, (int)strlen("computer") + 1), "computer");
  EXPECT_EQ(aliases("computer", -1, 4096, 2), "computer|전산기");

  // The word is its length: the bytes after it are never read.
  const std::string text = "computer zzz";
  EXPECT_EQ(aliases(text, 8), "computer|컴퓨터|전산기");

  // Fewer than two aliases with USE_STRING_SYNONYM on: the expansion
  // module's spellings replace them.
  EXPECT_EQ(aliases(cp949("카페")), "카페");
  ts_conf()->lang[LC_KOREAN].use_string_synonym = 1;
  EXPECT_EQ(aliases(cp949("카페")), "까페|카페");
  EXPECT_EQ(aliases("computer"), "computer|컴퓨터|전산기");
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(Synonyms, TheSearchLayerListsATermsSynonymsAsTheBuildsDictionaryHasThem) {
  dir_.install_product(SYNONYM_MODULE_FILE);
  use_source(kKoreanSource);
  C_SYNONYM_EXPANDER x;
  synx_init(&x, msg_, nullptr);
  char arena[4096];
  char* terms[SYNX_MODULE_TERMS];
  int32_t n = -1;
  ASSERT_EQ(synx_term_synonyms(&x, msg_, &n, terms, SYNX_MODULE_TERMS, cp949("학교").c_str(),
                               LC_KOREAN, CS_EUCKR, arena, sizeof arena),
            0)
      << msg_;
  std::string listed;
  for (int32_t i = 0; i < n; i++) listed += (i ? "|" : "") + utf8(terms[i]);
  EXPECT_EQ(listed, "학교|school");

  // The same list from the dictionary the build compiled from that source.
  typedef int (*T_INIT)(char*, const char*, void**);
  typedef int (*T_SEARCH)(char*, void*, const char*, int, const char**, int*, int, int*);
  void* lib = table_->synonyms.retrieval.slot.library;
  auto init = (T_INIT)sy_dl_entry(lib, "syn_initialize");
  auto search = (T_SEARCH)sy_dl_entry(lib, "syn_search");
  auto final = (int (*)(char*, void*))sy_dl_entry(lib, "syn_finalize");
  void* built = nullptr;
  ASSERT_EQ(init(msg_, (std::string(TQV_DATA_DIR) + "/k7llf.dat").c_str(), &built), 0) << msg_;
  const char* words[100];
  int lengths[100], count = -1;
  const std::string school = cp949("학교");
  ASSERT_EQ(search(msg_, built, school.data(), (int)school.size(), words, lengths, 100, &count), 0);
  std::string from_build;
  for (int i = 0; i < count; i++) from_build += (i ? "|" : "") + utf8(words[i]);
  final(msg_, built);
  EXPECT_EQ(listed, from_build);

  // A buffer without room for the list's arrays.
  char small[64];
  EXPECT_EQ(synx_term_synonyms(&x, msg_, &n, terms, SYNX_MODULE_TERMS, "school", LC_KOREAN,
                               CS_EUCKR, small, sizeof small),
            -1);
  EXPECT_EQ(std::string(msg_), "cannot allocate " + std::to_string(100 * sizeof(char*)) +
                                   " bytes (C841875)");
  EXPECT_EQ(n, 0);
}

TEST_F(Synonyms, AFailedReloadKeepsTheDictionaryLoadedBefore) {
  dir_.install_fixture("syn_copy", SYNONYM_MODULE_FILE);
  std::string one = write("one.txt", "one\n");
  ASSERT_EQ(ts_mod_reload_synonym_dic(msg_, one.c_str(), 0, 0), 0) << msg_;
  EXPECT_EQ(aliases("x"), "one");

  // The compile fails: nothing changes.
  std::string missing = std::string(dir_.path()) + "/none.txt";
  EXPECT_EQ(ts_mod_reload_synonym_dic(msg_, missing.c_str(), LC_KOREAN, CS_EUCKR), -1);
  EXPECT_STREQ(msg_, "cannot read synonym source");
  EXPECT_EQ(aliases("x"), "one");
  // The compiled file does not load: the old dictionary still answers.
  std::string bad = write("bad.txt", "!bad\n");
  EXPECT_EQ(ts_mod_reload_synonym_dic(msg_, bad.c_str(), LC_KOREAN, CS_EUCKR), -1);
  EXPECT_STREQ(msg_, "failed to load Korean synonym data.");
  EXPECT_EQ(aliases("x"), "one");
  EXPECT_EQ(live_dictionaries(), 1);

  std::string two = write("two.txt", "two\n");
  ASSERT_EQ(ts_mod_reload_synonym_dic(msg_, two.c_str(), LC_KOREAN, CS_EUCKR), 0) << msg_;
  EXPECT_EQ(aliases("x"), "two");
  EXPECT_EQ(live_dictionaries(), 1);
  EXPECT_TRUE(temp_files().empty());
  EXPECT_EQ(ts_mod_reload_synonym_dic(msg_, two.c_str(), 27, CS_EUCKR), -1);
  EXPECT_STREQ(msg_, "unknown internal language code 27.");
}

TEST_F(Synonyms, SearchesDuringReloadsSeeOneWholeDictionary) {
  dir_.install_fixture("syn_copy", SYNONYM_MODULE_FILE);
  std::string one = write("one.txt", "one\n"), two = write("two.txt", "two\n");
  ASSERT_EQ(ts_mod_reload_synonym_dic(msg_, one.c_str(), LC_KOREAN, CS_EUCKR), 0) << msg_;
  std::atomic<bool> go{true};
  std::atomic<int> answers{0}, wrong{0};
  std::vector<std::thread> searchers;
  for (int t = 0; t < 4; t++) {
    searchers.emplace_back([&] {
      char msg[SY_MSG_SIZE], buffer[64];
      char* found[4];
      int lengths[4], count = 0;
      while (go.load()) {
        int r = mod_get_term_aliases(msg, "x", 1, LC_KOREAN, CS_EUCKR, buffer, sizeof buffer, found, lengths, 4,
                                     &count);
        if (r != 0 || count != 1 || (strcmp(found[0], "one") != 0 && strcmp(found[0], "two") != 0)) wrong++;
        answers++;
      }
    });
  }
  for (int i = 0; i < 20; i++)
    ASSERT_EQ(ts_mod_reload_synonym_dic(msg_, (i % 2 ? one : two).c_str(), LC_KOREAN, CS_EUCKR), 0) << msg_;
  while (answers.load() < 100) std::this_thread::yield();
  go.store(false);
  for (auto& th : searchers) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(aliases("x"), "one");
  EXPECT_EQ(live_dictionaries(), 1);
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(Synonyms, ACompileThatFailsLeavesNoFileAndIsTriedAgain) {
  dir_.install_fixture("syn_copy", SYNONYM_MODULE_FILE);
  std::string later = std::string(dir_.path()) + "/later.txt";
  use_source(later);
  EXPECT_EQ(aliases("x"), "!cannot read synonym source");
  EXPECT_TRUE(temp_files().empty());
  write("later.txt", "found\n");
  EXPECT_EQ(aliases("x"), "found");
  EXPECT_TRUE(temp_files().empty());
  // The compile's file was named in TEMP as "syn", five digits and ".tmp".
  auto last = (const char* (*)())sy_dl_entry(table_->synonyms.retrieval.slot.library,
                                             "syn_copy_last_output");
  ASSERT_NE(last, nullptr);
  const std::string named = last();
  ASSERT_EQ(named.size(), temp_.size() + strlen("/syn00000.tmp")) << named;
  EXPECT_EQ(named.substr(0, temp_.size() + 4), temp_ + "/syn");
  EXPECT_EQ(named.find_first_not_of("0123456789", temp_.size() + 4), temp_.size() + 9) << named;
  EXPECT_EQ(named.substr(temp_.size() + 9), ".tmp");
  ts_conf()->temp = "/nonexistent-folder-of-the-test";
  EXPECT_EQ(ts_mod_reload_synonym_dic(msg_, later.c_str(), LC_KOREAN, CS_EUCKR), -1);
  EXPECT_STREQ(msg_,
               "cannot create a temporary synonym file in '/nonexistent-folder-of-the-test' (C14861).");
  EXPECT_EQ(aliases("x"), "found");
}

// The engine stopped and started again in one process, as the indexer host
// does to rebuild a damaged volume. Between the two no look-up may reach
// the first kernel's synonym records (they went with its module table);
// afterwards the answers come from the new kernel's own table, its
// dictionary compiled afresh from the configured source rather than the
// one the first kernel reloaded.
TEST(SynonymsAcrossRestarts, EachKernelAnswersFromItsOwnTableAndNoneBetween) {
  ModuleDir dir;
  dir.install_fixture("syn_copy", SYNONYM_MODULE_FILE);
  const std::string at = dir.path();
  std::filesystem::create_directory(at + "/temp");
  write_file(at + "/one.txt", "one\n");
  write_file(at + "/two.txt", "two\n");
  const std::string conf = at + "/sys.rc";
  write_file(conf, "SYS_LOG = \"" + at + "/kernel.log\"\nDATA_LOCATION = \"" + at + "\"\nTEMP = \"" +
                       at + "/temp\"\n[KOREAN]\nUSER_DIC_FOR_SYNONYM = \"" + at + "/one.txt\"\n");
  struct Stopped {
    ~Stopped() { ts_sys_finalize(); }
  } stopped;
  char msg[SY_MSG_SIZE] = "";
  for (int run = 1; run <= 2; run++) {
    SCOPED_TRACE("run " + std::to_string(run));
    ASSERT_EQ(ts_sys_initialize(msg, conf.c_str()), 0) << msg;
    EXPECT_EQ(term_list(msg, "x"), "one");
    ASSERT_EQ(ts_mod_reload_synonym_dic(msg, (at + "/two.txt").c_str(), LC_KOREAN, CS_EUCKR), 0) << msg;
    EXPECT_EQ(term_aliases(msg, "x"), "two");
    EXPECT_EQ(term_list(msg, "x"), "two");
    ASSERT_EQ(ts_sys_finalize(), 0);
    EXPECT_EQ(term_aliases(msg, "x"), "!synonym dictionary not installed.");
    EXPECT_EQ(term_list(msg, "x"), "!synonym dictionary not installed.");
  }
}

}  // namespace
