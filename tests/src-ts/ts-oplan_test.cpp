// The language adapters with a stand-in language module: the table of
// codes, charsets and slots, loading and its failures, runs on many threads
// through instance indexes, reclaim while extractions run, the text form of
// query keywords, user languages and user dictionaries.
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src-ts/hwzl.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-mod-table.h"
#include "src-ts/ts-oplan.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-clock.h"
#include "sys/sy-dl.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-log_capture.h"
#include "tests/src-ts/ts-mod_fixture.h"
#include "tests/sys/sy-heap_fixture.h"

namespace {

// The terms of one call. Indexing calls hand merged records (the offset
// slot points to the offsets), query calls found-term records (the slot
// holds the offset).
struct Collected {
  bool merged = true;
  std::vector<std::string> words;
  std::vector<int> offsets;
};

void collect(_term_data* terms, int count, void* user) {
  auto* c = static_cast<Collected*>(user);
  for (int i = 0; i < count; i++) {
    c->words.emplace_back(terms[i].text, terms[i].length);
    c->offsets.push_back(c->merged ? *(int32_t*)terms[i].offsets
                                   : sy_term_slot_value(terms[i].offsets));
  }
}

class Lang : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(conf_init(msg_, nullptr), 0) << msg_;
    dir_.install_product(UCC_MODULE_FILE);
    saved_ = wsp_current()->modules;
  }
  void TearDown() override {
    if (table_) modtab_free(&table_);
    wsp_current()->modules = saved_;
    conf_finalize();
  }
  // The module table of a start-up, with the data location of the test.
  int start(int instances = 30) {
    int r = modtab_create(msg_, &table_, dir_.path(), instances, &heap_.h);
    wsp_current()->modules = table_;
    return r;
  }
  C_LANGUAGE_MODULE* korean() {
    C_LANGUAGE_MODULE* m = nullptr;
    EXPECT_EQ(oplan_get_module(msg_, &table_->languages, 1, &m), 0);
    return m;
  }
  template <typename F>
  F entry(C_LANGUAGE_MODULE* m, const char* name) {
    return (F)sy_dl_entry(m->slot.library, name);
  }
  ModuleDir dir_;
  Heap heap_{8, 1 << 20};
  C_MODULE_TABLE* table_ = nullptr;
  C_MODULE_TABLE* saved_ = nullptr;
  char msg_[SY_MSG_SIZE] = "";
};

TEST_F(Lang, CodesAndCharsetsAreCheckedBeforeAnyModuleIsTouched) {
  ASSERT_EQ(start(), 0) << msg_;
  for (int code : {0, 27, -1}) {
    Collected c;
    EXPECT_EQ(oplan_index_document_string(msg_, collect, &c, "a", 1, code, 1, 0, 1), -1);
    EXPECT_EQ(std::string(msg_),
              "unknown internal language code " + std::to_string(code) + ". (C49851)");
  }
  // No module file is there: the charset fails first all the same.
  Collected c;
  c.merged = false;
  EXPECT_EQ(oplan_extract_keyword_from_query_string(msg_, collect, &c, "a", 1, 1, 2, 0, 1), -1);
  EXPECT_STREQ(msg_, "Korean language module not installed.");
  dir_.install_fixture("lang_standin", "vrx005.mod");
  EXPECT_EQ(oplan_extract_keyword_from_query_string(msg_, collect, &c, "a", 1, 1, 2, 0, 1), -1);
  EXPECT_STREQ(msg_, "unsupported charset code 2 for Korean.");
  auto last = entry<int (*)()>(korean(), "standin_last_charset");
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(oplan_extract_keyword_from_query_string(msg_, collect, &c, "a", 1, 1, 5, 0, 1), 0);
  EXPECT_EQ(last(), 1);  // USASCII
  EXPECT_EQ(oplan_extract_keyword_from_query_string(msg_, collect, &c, "a", 1, 1, 4, 0, 1), 0);
  EXPECT_EQ(last(), 2);  // UTF8
}

TEST_F(Lang, StartUpRefusesAKeywordCharsetTheLanguageDoesNotTake) {
  ts_conf()->lang[4].keyword_charset = 1;  // EUCKR for English
  EXPECT_EQ(start(), -1);
  EXPECT_STREQ(msg_, "unsupported charset code 1 for English.");
  ts_conf()->lang[4].keyword_charset = 4;
  ASSERT_EQ(start(), 0) << msg_;
  C_LANGUAGE_MODULE* en;
  ASSERT_EQ(oplan_get_module(msg_, &table_->languages, 4, &en), 0);
  EXPECT_EQ(en->module_charset, 2);
}

TEST_F(Lang, TermsComeFromTheModuleAndAMissingModuleLoadsOnceInstalled) {
  LogCapture log;
  ASSERT_EQ(start(), 0) << msg_;
  Collected c;
  std::string text = "engine  of korean";
  EXPECT_EQ(oplan_index_document_string(msg_, collect, &c, text.data(), (int)text.size(), 1, 1,
                                        0, 1),
            -1);
  EXPECT_STREQ(msg_, "Korean language module not installed.");
  dir_.install_fixture("lang_nodics", "vrx005.mod");
  ASSERT_EQ(oplan_index_document_string(msg_, collect, &c, text.data(), (int)text.size(), 1, 1,
                                        0, 1),
            0)
      << msg_;
  EXPECT_EQ(c.words, (std::vector<std::string>{"engine", "of", "korean"}));
  EXPECT_EQ(c.offsets, (std::vector<int>{0, 8, 11}));
  // No version entry: an empty version text.
  EXPECT_NE(log.text().find("Korean language module loaded. ()\n"), std::string::npos)
      << log.text();
  // UTF-8 input reaches the module through the converter lent to it.
  Collected u;
  u.merged = false;
  std::string utf8 = "\xed\x95\x9c\xea\xb8\x80 x";
  ASSERT_EQ(oplan_extract_keyword_from_query_string(msg_, collect, &u, utf8.data(),
                                                    (int)utf8.size(), 1, 4, 0, 1),
            0)
      << msg_;
  ASSERT_EQ(u.words.size(), 2u);
  EXPECT_EQ(u.words[0], "\xc7\xd1\xb1\xdb");
}

TEST_F(Lang, EightThreadsNeverShareAnExtractorAndReclaimWaitsForThem) {
  dir_.install_fixture("lang_standin", "vrx005.mod");
  ASSERT_EQ(start(), 0) << msg_;
  C_LANGUAGE_MODULE* m = korean();
  Collected first;
  ASSERT_EQ(oplan_index_document_string(msg_, collect, &first, "a", 1, 1, 1, 0, 1), 0) << msg_;
  auto shared = entry<int (*)()>(m, "standin_shared_entries");
  auto made = entry<int (*)()>(m, "standin_extractors_made");
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++) {
    threads.emplace_back([&] {
      char msg[SY_MSG_SIZE];
      for (int k = 0; k < 20; k++) {
        Collected c;
        if (oplan_index_document_string(msg, collect, &c, "slow text", 9, 1, 1, 0, 1) != 0)
          failures.fetch_add(1);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(shared(), 0);
  EXPECT_LE(made(), 16);
  EXPECT_GE(made(), 2);

  // Reclaim while runs are inside the module: the data goes only once the
  // last run has left.
  std::atomic<bool> go{true};
  std::vector<std::thread> runners;
  for (int t = 0; t < 4; t++) {
    runners.emplace_back([&] {
      char msg[SY_MSG_SIZE];
      Collected c;
      while (go.load()) oplan_index_document_string(msg, collect, &c, "slow", 4, 1, 1, 0, 1);
    });
  }
  sy_sleep_ms(30);
  // Keep the module's file loaded past reclaim, to read what it saw.
  void* keep = sy_dl_open((std::string(dir_.path()) + "/vrx005.mod").c_str(), nullptr, 0);
  ASSERT_NE(keep, nullptr);
  auto at_unload = (int (*)())sy_dl_entry(keep, "standin_in_flight_at_unload");
  ts_mod_reclaim();
  EXPECT_EQ(at_unload(), 0);
  go.store(false);
  for (auto& th : runners) th.join();
  sy_dl_close(keep);
}

// Reloads of a user dictionary hold the slot: two at once never load into
// the same data together, and a reclaim beside them waits for the one
// inside the module (the next reload loads the module again).
TEST_F(Lang, DictionaryReloadsRunOneAtATimeAndNeverBesideAnUnload) {
  dir_.install_fixture("lang_standin", "vrx005.mod");
  ASSERT_EQ(start(), 0) << msg_;
  std::string dic = std::string(dir_.path()) + "/slow-coined.txt";
  FILE* f = fopen(dic.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  ASSERT_EQ(ts_mod_reload_coined_word_dic(msg_, dic.c_str(), 0, 0), 0) << msg_;
  // Keep the module's file loaded past reclaim, to read what it saw.
  void* keep = sy_dl_open((std::string(dir_.path()) + "/vrx005.mod").c_str(), nullptr, 0);
  ASSERT_NE(keep, nullptr);
  auto overlaps = (int (*)())sy_dl_entry(keep, "standin_dic_overlaps");
  auto at_unload = (int (*)())sy_dl_entry(keep, "standin_dic_loads_at_unload");
  std::atomic<int> failures{0};
  std::atomic<bool> go{true};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&, t] {
      char msg[SY_MSG_SIZE];
      for (int k = 0; k < 10; k++) {
        int r = t % 2 ? ts_mod_reload_stop_word_dic(msg, dic.c_str(), 0, 0)
                      : ts_mod_reload_coined_word_dic(msg, dic.c_str(), 0, 0);
        if (r != 0) failures.fetch_add(1);
      }
    });
  }
  std::thread reclaimer([&] {
    while (go.load()) {
      ts_mod_reclaim();
      sy_sleep_ms(1);
    }
  });
  for (auto& th : threads) th.join();
  go.store(false);
  reclaimer.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(overlaps(), 0);
  EXPECT_EQ(at_unload(), 0);
  sy_dl_close(keep);
}

TEST_F(Lang, TheTextFormSeparatesTermsByTheirPlaceInTheInput) {
  struct {
    int second_offset;
    int size;
    const char* expected;
  } cases[] = {{3, 64, "ab/cd"}, {2, 64, "ab cd"}, {3, 5, "ab/"}, {3, 3, "ab"}, {3, 1, ""}};
  for (auto& c : cases) {
    char ab[] = "ab", cd[] = "cd";
    _term_data terms[2] = {{ab, 2, 1, sy_term_slot_of(0), sy_term_slot_of(0)},
                           {cd, 2, 1, sy_term_slot_of(1), sy_term_slot_of(c.second_offset)}};
    char out[64];
    memset(out, 'x', sizeof out);
    T_OPLAN_TEXT sink = {out, c.size};
    oplan_collect_text(terms, 2, &sink);
    EXPECT_STREQ(out, c.expected) << c.size;
  }
  dir_.install_fixture("lang_standin", "vrx005.mod");
  ASSERT_EQ(start(), 0) << msg_;
  char out[64];
  ASSERT_EQ(ts_mod_extract_keyword_from_query_string_text(msg_, "ab cd  ef", 9, 0, 0, -1, out,
                                                          sizeof out),
            0)
      << msg_;
  EXPECT_STREQ(out, "ab/cd/ef");
}

TEST_F(Lang, UserLanguagesTakeTheirAliasOrStandAlone) {
  ts_conf()->lang[9].language_alias = 1;  // USER3 as Korean
  dir_.install_fixture("lang_standin", "usr003.mod");
  ASSERT_EQ(start(), 0) << msg_;
  Collected c;
  EXPECT_EQ(oplan_index_document_string(msg_, collect, &c, "x y", 3, 9, 1, 0, 1), 0) << msg_;
  EXPECT_EQ(c.words.size(), 2u);
  EXPECT_EQ(oplan_index_document_string(msg_, collect, &c, "x", 1, 9, 3, 0, 1), -1);
  EXPECT_STREQ(msg_, "unsupported charset code 3 for USER3.");
  // USER4 without an alias looks for the USRX entries, which the file lacks.
  dir_.install_fixture("lang_standin", "usr004.mod");
  EXPECT_EQ(oplan_index_document_string(msg_, collect, &c, "x", 1, 10, 3, 0, 1), -1);
  EXPECT_STREQ(msg_, "USER4 language module corrupted (USRX_load_data not defined).");
}

TEST_F(Lang, DictionariesNamedEntitiesAndLongDocuments) {
  dir_.install_fixture("lang_nodics", "vrx005.mod");
  ASSERT_EQ(start(), 0) << msg_;
  // Not yet loaded: the reload loads the module first, then finds no entry.
  EXPECT_EQ(ts_mod_reload_coined_word_dic(msg_, "/nonexistent", 0, 0), -1);
  EXPECT_STREQ(msg_, "coined-word user dic not supported (Korean).");
  EXPECT_EQ(ts_mod_reload_stop_word_dic(msg_, "/nonexistent", 0, 0), -1);
  EXPECT_STREQ(msg_, "stop-word user dictionary not supported (Korean).");
  Collected c;
  EXPECT_EQ(oplan_index_document_string(msg_, collect, &c, "x", 1, 1, 1, 0, 3), -1);
  EXPECT_STREQ(msg_, "module 'vrx083.mod' (NER) not installed.");
  EXPECT_EQ(oplan_index_document_string(msg_, collect, &c, "x", 1, 1, 1, 0, 1), 0) << msg_;
  // A document beyond the text limit is cut to it; the line form is not.
  ts_conf()->lang_max_text_size = 5;
  auto length = entry<int (*)()>(korean(), "standin_last_length");
  EXPECT_EQ(oplan_index_document_string(msg_, collect, &c, "abc def ghi", 11, 1, 1, 0, 1), 0);
  EXPECT_EQ(length(), 5);
  EXPECT_EQ(oplan_index_document_string_lines(msg_, collect, &c, "abc def ghi", 11, 1, 1, 0, 1),
            0);
  EXPECT_EQ(length(), 11);
}

}  // namespace
