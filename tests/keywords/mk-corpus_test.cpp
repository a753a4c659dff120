#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "keywords/mk-kind.h"
#include "keywords/mk-reader.h"
#include "tools/kwdata/kwpages.h"
#include "mk_dicfile.h"
#include "mk_fixture.h"
#include "mk_helppages.h"

// The whole Korean GIMP manual (gimp-help-ko), read once as UTF-8 and once
// as code page 949, gives the same tokens and the same text runs. The pages'
// markup is dropped, and so are the few characters code page 949 cannot
// write, so that both sides hold the same text.
namespace {

struct Side {
  mardok_reader r;
  Side() { EXPECT_EQ(mardok_reader_init(&r, nullptr), 0); }
  ~Side() { mardok_reader_free(&r); }
};

}  // namespace

TEST(MkCorpus, SameTokensAndRunsInBothCharsets) {
  const std::vector<std::string> names = mkt::help_page_names();
  ASSERT_GT(names.size(), 100u) << "gimp-help-ko is not installed (tools/deps.sh installs it)";

  Side u, k;
  long tokens = 0, runs = 0, hangul = 0;
  for (const std::string& name : names) {
    std::string cp949 = mkt::convert(mkt::help_page_text(name), "UTF-8", "CP949", true);
    std::string utf8 = mkt::utf8(cp949);
    ASSERT_EQ(mardok_reader_open_string(&u.r, utf8.data(), (int64_t)utf8.size(), 2), 0);
    ASSERT_EQ(mardok_reader_open_string(&k.r, cp949.data(), (int64_t)cp949.size(), 1), 0);
    for (;;) {
      int ru = mardok_reader_next_run(&u.r), rk = mardok_reader_next_run(&k.r);
      ASSERT_EQ(ru, rk) << name << " run " << runs;
      if (ru != 0) break;
      runs++;
      ASSERT_EQ(u.r.count, k.r.count) << name << " run " << runs;
      for (int i = 0; i < u.r.count; i++) {
        ASSERT_EQ(u.r.kinds[i], k.r.kinds[i]) << name << " run " << runs << " token " << i;
        const uint32_t* a = u.r.texts[i];
        const uint32_t* b = k.r.texts[i];
        int n = 0;
        for (; a[n] && b[n]; n++) ASSERT_EQ(mardok_unicode_to_ksc(a[n]), b[n]) << name << " token " << i;
        ASSERT_EQ(a[n], b[n]) << name << " token " << i;
        tokens++;
        if ((u.r.kinds[i] & 0xFF) == MARDOK_KIND_HANGUL) hangul++;
      }
    }
  }
  EXPECT_GT(hangul, 20000);
  RecordProperty("tokens", (int)tokens);
  RecordProperty("runs", (int)runs);
}

// A sample of the check that every page of the Korean GIMP and LibreOffice
// manuals indexes without a failed call (the whole is `ninja
// mardok_manual_check`): every 40th page, as UTF-8 and as code page 949,
// and reduced to its Hangul letters with the blanks removed, which makes
// the whole page one word.
TEST(MkCorpus, ManualPagesIndexWithoutAFailedCall) {
  MARDO_K_set_callback_ksc_to_utf8(mkt::ksc_to_utf8);
  MARDO_K_set_callback_utf8_to_ksc(mkt::utf8_to_ksc);
  char msg[1024] = "";
  mardok_dictionary* d = nullptr;
  mardok_extractor* x = nullptr;
  ASSERT_EQ(MARDO_K_load_data(msg, mkt::data_dir().c_str(), &d), 0) << msg;
  ASSERT_EQ(MARDO_K_create_extractor(msg, d, &x), 0) << msg;
  std::vector<std::string> pages;
  kwpages::list_pages(mkt::help_pages_dir(), &pages);
  size_t gimp = pages.size();
  kwpages::list_pages("/usr/share/libreoffice/help/ko", &pages);
  ASSERT_GT(gimp, 100u) << "gimp-help-ko is not installed (tools/deps.sh installs it)";
  ASSERT_GT(pages.size() - gimp, 100u) << "libreoffice-help-ko is not installed (tools/deps.sh installs it)";
  int calls = 0;
  for (size_t i = 0; i < pages.size(); i += 40) {
    std::string text = kwpages::page_text(kwpages::read_file(pages[i]));
    std::string hangul = kwpages::hangul_only(text);
    for (const std::string& form : {text, hangul}) {
      for (int charset : {1, 2}) {
        std::string input = charset == 2 ? form : mkt::convert(form, "UTF-8", "CP949", true);
        std::string why;
        EXPECT_TRUE(kwpages::index_ok(x, input, charset, &why)) << pages[i] << " charset " << charset << ": " << why;
        calls++;
      }
    }
  }
  EXPECT_GT(calls, 300);
  MARDO_K_destroy_extractor(msg, x);
  MARDO_K_unload_data(msg, d);
}
