// The query benchmark's phrases (bench/korean_queries.h: two words at
// adjacent places of one page, over the GNOME user help and the Debian FAQ
// in Korean, each page once) answered both ways past the occurrence cap:
// by the stretches around the first word's occurrences, proven from the
// stored locations first, and by the reference form, every capped record's
// whole text cut again. Both must find the same records for every phrase,
// and the stretches must cut less text.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "bench/gimp_corpus.h"
#include "bench/korean_corpus.h"
#include "bench/korean_queries.h"
#include "src-ts2/fd-or-recut.h"
#include "tests/tqv-test-scratch.h"

namespace {

using namespace korean_queries;

struct Answer {
  std::set<int> ids;
  int total = 0;
  int64_t cut = 0;  // bytes cut again
};

Answer ask(GimpManualTable& m, const Query& q, int room) {
  std::string where = where_text(q);
  std::vector<int> ids((size_t)room);
  std::vector<unsigned> ranks((size_t)room);
  int returned = 0;
  Answer a;
  char words[4096] = "";
  const int64_t before = fdor_recut_bytes();
  EXPECT_EQ(ts_table_retrieve(m.msg, m.table, where.data(), nullptr, 0, m.utf8, 0, ids.data(), ranks.data(), room,
                              &returned, &a.total, words, (int)sizeof words),
            0)
      << m.msg << ": " << where;
  a.cut = fdor_recut_bytes() - before;
  a.ids.insert(ids.begin(), ids.begin() + std::max(0, std::min(returned, room)));
  return a;
}

}  // namespace

TEST(PhraseSet, StretchesAnswerAsTheWholeCut) {
  if (!std::filesystem::is_directory("/usr/share/help/ko") ||
      !std::filesystem::is_directory("/usr/share/doc/debian/FAQ/ko"))
    GTEST_SKIP() << "gnome-user-docs and debian-faq-ko are not installed (tools/deps.sh installs them)";
  const std::vector<std::string> texts = korean_help_texts();
  TqvScratchDir scratch;
  ASSERT_TRUE(scratch.make("phrase-set"));
  const std::string& dir = scratch.path();
  const Extracted pages = extract_pages(gimp_kernel_folder(dir + "/terms"), texts);
  std::vector<Query> phrases;
  for (const Query& q : make_queries(pages.terms))
    if (q.kind == kPhrase) phrases.push_back(q);
  ASSERT_EQ(phrases.size(), (size_t)kPerKind);

  const std::string conf = gimp_kernel_folder(dir + "/ours");
  GimpManualTable m;
  m.create(conf);
  for (size_t i = 0; i < texts.size(); i++) m.insert(std::to_string(i), texts[i]);
  m.commit();
  ASSERT_EQ(ts_volume_bot(m.msg, m.volume, 0, 0, 0), 0) << m.msg;

  const int room = (int)texts.size() + 1;
  int capped = 0, found = 0;
  int64_t stretches = 0, whole = 0;
  for (const Query& q : phrases) {
    fdor_recut_set_reference(0);
    const Answer now = ask(m, q, room);
    fdor_recut_set_reference(1);
    const Answer before = ask(m, q, room);
    fdor_recut_set_reference(0);
    EXPECT_EQ(now.ids, before.ids) << where_text(q);
    EXPECT_EQ(now.total, before.total) << where_text(q);
    capped += before.cut > 0;
    found += now.total > 0;
    stretches += now.cut;
    whole += before.cut;
  }
  printf("%zu phrases (%d found, %d past the cap): %lld bytes cut again in stretches, %lld whole\n", phrases.size(),
         found, capped, (long long)stretches, (long long)whole);
  // The set must reach past the cap, or it shows nothing.
  EXPECT_GE(capped, 20);
  EXPECT_LT(stretches, whole);
  m.close();
}
