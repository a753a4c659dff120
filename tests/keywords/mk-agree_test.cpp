// A noun found in a document must be found by a query for it: the index
// terms of a noun standing with a particle and the query terms of the noun
// standing alone (and the other way round) hold the same term. Through the
// library's exports with the generated dictionary, as the kernel calls it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "keywords/mardok.h"
#include "mk_fixture.h"

namespace {

struct Extractor {
  char msg[1024] = "";
  mardok_dictionary* d = nullptr;
  mardok_extractor* x = nullptr;
  Extractor() {
    EXPECT_EQ(MARDO_K_load_data(msg, mkt::data_dir().c_str(), &d), 0) << msg;
    if (d) {
      EXPECT_EQ(MARDO_K_create_extractor(msg, d, &x), 0) << msg;
    }
  }
  ~Extractor() {
    if (x) MARDO_K_destroy_extractor(msg, x);
    if (d) MARDO_K_unload_data(msg, d);
  }
  // The terms of a UTF-8 text, in UTF-8: index terms or query terms.
  std::vector<std::string> terms(const char* utf8, bool index) {
    std::string text = mkt::ksc(utf8);
    mkt::Received got;
    int rc = index ? MARDO_K_index_document_string(msg, x, mkt::keep_terms<true>, &got, text.c_str(),
                                                   (int)text.size(), 1, 1)
                   : MARDO_K_extract_keyword_from_query_string(msg, x, mkt::keep_terms<false>, &got, text.c_str(),
                                                               (int)text.size(), 1, 1);
    EXPECT_EQ(rc, 0) << utf8 << ": " << msg;
    std::vector<std::string> out;
    for (const mkt::Term& t : got.terms) out.push_back(mkt::utf8(t.text.c_str()));
    return out;
  }
};

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& t : v) s += " " + t;
  return s;
}

}  // namespace

TEST(MkAgree, NounAloneAndWithParticlesGiveOneTerm) {
  Extractor e;
  ASSERT_NE(e.x, nullptr);
  struct Case {
    const char* document;
    const char* query;
    const char* term;
  } cases[] = {
      // 레이어 is in no word list: alone it once read as 레/NN+이/CP+어/EC
      // and the query looked for 레, while the document held 레이어.
      {"레이어를 선택하고", "레이어", "레이어"},
      {"레이어", "레이어를", "레이어"},
      {"새 레이어의 이름", "레이어", "레이어"},
      {"브러시로 그립니다", "브러시", "브러시"},
      {"데비안 패키지를 설치했다", "패키지", "패키지"},
      {"이미지를 저장하고 닫습니다", "저장", "저장"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> index = e.terms(c.document, true), query = e.terms(c.query, false);
    EXPECT_NE(std::find(index.begin(), index.end(), c.term), index.end())
        << c.document << " gives index terms" << joined(index);
    EXPECT_NE(std::find(query.begin(), query.end(), c.term), query.end())
        << c.query << " gives query terms" << joined(query);
  }
}
