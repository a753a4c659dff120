/*
 * Works out on one thread the term lists of three texts for two data objects, then has eight
 * threads repeat those calls for twenty rounds and compare. Thread i has extractor i to itself,
 * while the data object i % 2 behind it is shared with three other threads. The converters are
 * registered before anything is loaded, and the extractors are destroyed before the data objects
 * they were created on are unloaded.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "keywords/mardok.h"
#include "mk_fixture.h"

// Two data objects shared by eight extractors on eight threads: every call
// gives what it gives alone. Run under ThreadSanitizer this also shows that
// nothing process-wide is written during extraction.
namespace {

// The terms stay in the order received, so a changed order counts as a difference; positions and
// offsets are left out of the comparison.
std::vector<std::string> terms_of(const mkt::Received& r) {
  std::vector<std::string> out;
  for (const auto& t : r.terms) out.push_back(t.text + "/" + std::to_string(t.count));
  return out;
}

}  // namespace

TEST(MkThreads, TwoDataObjectsEightExtractors) {
  MARDO_K_set_callback_ksc_to_utf8(mkt::ksc_to_utf8);
  MARDO_K_set_callback_utf8_to_ksc(mkt::utf8_to_ksc);
  char msg[1024];
  mardok_dictionary* dics[2] = {nullptr, nullptr};
  ASSERT_EQ(MARDO_K_load_data(msg, mkt::fixture_dir("small").c_str(), &dics[0]), 0) << msg;
  ASSERT_EQ(MARDO_K_load_data(msg, mkt::data_dir().c_str(), &dics[1]), 0) << msg;
  const std::string texts[] = {
      mkt::ksc("학교에서 사과를 먹었다. 정보 검색 시스템은 문서를 찾는다."),
      "Threads share one dictionary; each extractor has its own state.",
      mkt::ksc("가 나 다 라 띄어 쓴 글자와 “따옴표” 그리고 3.5배"),
  };
  const int kThreads = 8, kRounds = 20;
  std::vector<mardok_extractor*> x(kThreads);
  for (int i = 0; i < kThreads; i++) ASSERT_EQ(MARDO_K_create_extractor(msg, dics[i % 2], &x[i]), 0) << msg;
  // What each data object gives alone, from the first extractor on it.
  std::vector<std::vector<std::string>> want[2];
  for (int d = 0; d < 2; d++) {
    for (const std::string& t : texts) {
      mkt::Received r;
      EXPECT_EQ(MARDO_K_index_document_string(msg, x[d], mkt::keep_terms<true>, &r, t.c_str(), (int)t.size(), 1, 2),
                0);
      want[d].push_back(terms_of(r));
    }
  }
  // Thread i writes only element i, and the elements are read after the joins, so the counts need
  // no lock.
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; i++) {
    threads.emplace_back([&, i] {
      // Sharing the outer msg among the threads would itself be a data race.
      char m[1024];
      for (int round = 0; round < kRounds; round++) {
        const auto& expected = want[i % 2];
        for (size_t t = 0; t < expected.size(); t++) {
          mkt::Received r;
          int rc = MARDO_K_index_document_string(m, x[i], mkt::keep_terms<true>, &r, texts[t].c_str(),
                                                 (int)texts[t].size(), 1, 2);
          if (rc != 0 || terms_of(r) != expected[t]) failures[i]++;
          // The flag starts at 0 each time, so a look-up that writes nothing is counted as a
          // failure.
          int flag = 0;
          if (MARDO_K_check_system_dic(m, dics[i % 2], mkt::ksc("학교").c_str(), &flag) != 0 || flag != 1)
            failures[i]++;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; i++) EXPECT_EQ(failures[i], 0) << "thread " << i;
  for (int i = 0; i < kThreads; i++) EXPECT_EQ(MARDO_K_destroy_extractor(msg, x[i]), 0);
  for (mardok_dictionary* d : dics) EXPECT_EQ(MARDO_K_unload_data(msg, d), 0);
}
