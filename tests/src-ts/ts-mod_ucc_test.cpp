// Code conversion through the code converter module: Korean both ways,
// bytes the code page lacks, short targets, and one table load per pair
// however many threads convert first.
#include <iconv.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src-ts/ts-mod-ucc.h"
#include "sys/sy-dl.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-mod_fixture.h"

namespace {

class Ucc : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.install_product(UCC_MODULE_FILE);
    mod_ucc_init(&u_, dir_.path());
  }
  void TearDown() override { mod_ucc_free(&u_); }
  std::string conv(int pair, const std::string& in, int* rc = nullptr, int room = 256) {
    std::vector<char> out(room + 1);
    int len = 0;
    int r = mod_ucc_convert(msg_, &u_, pair, in.data(), (int)in.size(), out.data(), room, &len);
    if (rc) *rc = r;
    return r == 0 ? std::string(out.data(), len) : std::string();
  }
  ModuleDir dir_;
  C_UCC_MODULE u_;
  char msg_[SY_MSG_SIZE] = "";
};

// "한국어 검색" in UTF-8 and in CP949.
const std::string kUtf8 = "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4 \xea\xb2\x80\xec\x83\x89";
const std::string kCp949 = "\xc7\xd1\xb1\xb9\xbe\xee \xb0\xcb\xbb\xf6";

TEST_F(Ucc, KoreanBothWays) {
  EXPECT_EQ(conv(UCC_UTF8_TO_KSC, kUtf8), kCp949);
  EXPECT_EQ(conv(UCC_KSC_TO_UTF8, kCp949), kUtf8);
  // CP949's extension beyond KS X 1001 ("똠", 0x8C63) is kept.
  EXPECT_EQ(conv(UCC_KSC_TO_UTF8, "\x8c\x63"), "\xeb\x98\xa0");
}

TEST_F(Ucc, EveryPairConvertsAsciiAndTheJapanesePairsKeepTheirText) {
  for (int p = 0; p < UCC_PAIR_COUNT; p++) {
    SCOPED_TRACE(mod_ucc_pair_name(p));
    EXPECT_EQ(conv(p, "plain text 123"), "plain text 123") << msg_;
  }
  std::string sjis = conv(UCC_UTF8_TO_SJIS, "\xe6\x97\xa5\xe6\x9c\xac");  // 日本
  EXPECT_EQ(sjis, "\x93\xfa\x96\x7b");
  EXPECT_EQ(conv(UCC_SJIS_TO_UTF8, conv(UCC_JIS_TO_SJIS, conv(UCC_SJIS_TO_JIS, sjis))),
            "\xe6\x97\xa5\xe6\x9c\xac");
}

// A thread's descriptor of a pair serves its next conversions too: one
// that stopped in the middle of a stateful text (JIS in its two-byte
// shift, target full) must not leave that shift to the next text.
TEST_F(Ucc, AConversionThatStopsInAShiftLeavesNothingToTheNext) {
  int rc = 0;
  EXPECT_EQ(conv(UCC_UTF8_TO_JIS, "\xe6\x97\xa5\xe6\x9c\xac\xe6\x97\xa5\xe6\x9c\xac", &rc, 6), "");
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(conv(UCC_UTF8_TO_JIS, "abc"), "abc");
  EXPECT_EQ(conv(UCC_UTF8_TO_JIS, "\xe6\x97\xa5"), "\x1b$BF|\x1b(B");
}

TEST_F(Ucc, BadBytesBecomeMarksAndShortTargetsFail) {
  // A lone lead byte and a character CP949 has no form for.
  EXPECT_EQ(conv(UCC_KSC_TO_UTF8, "a\xc7" "b"), "a?b");
  EXPECT_EQ(conv(UCC_UTF8_TO_KSC, "x\xf0\x9f\x98\x80y"), "x?y");
  int rc = 0;
  conv(UCC_KSC_TO_UTF8, kCp949, &rc, 4);
  EXPECT_EQ(rc, -1);
  EXPECT_NE(strstr(msg_, "too small"), nullptr) << msg_;
}

// iconv's own conversion of one character alone, or "?" when it has none.
std::string iconv_cp949(const std::string& utf8) {
  iconv_t cd = iconv_open("CP949", "UTF-8");
  char out[16];
  char* in = const_cast<char*>(utf8.data());
  char* o = out;
  size_t left = utf8.size(), room = sizeof out;
  size_t r = iconv(cd, &in, &left, &o, &room);
  iconv_close(cd);
  return r == (size_t)-1 || left != 0 ? std::string("?") : std::string(out, sizeof out - room);
}

std::string utf8_of(uint32_t c) {
  std::string s;
  if (c < 0x80) {
    s += (char)c;
  } else if (c < 0x800) {
    s += (char)(0xC0 | (c >> 6));
    s += (char)(0x80 | (c & 0x3F));
  } else {
    s += (char)(0xE0 | (c >> 12));
    s += (char)(0x80 | ((c >> 6) & 0x3F));
    s += (char)(0x80 | (c & 0x3F));
  }
  return s;
}

// UTF-8 to CP949 takes a table for most texts: every character of the
// plane, between two others, comes out as iconv makes it alone.
TEST_F(Ucc, EveryCharacterOfThePlaneConvertsAsIconvConvertsIt) {
  int wrong = 0;
  for (uint32_t c = 1; c < 0x10000 && wrong < 5; c++) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string want = std::string("a") + iconv_cp949(utf8_of(c)) + "\xb0\xa1";
    std::string got = conv(UCC_UTF8_TO_KSC, "a" + utf8_of(c) + "\xea\xb0\x80");
    if (got != want) {
      ADD_FAILURE() << "U+" << std::hex << c << ": " << msg_;
      wrong++;
    }
  }
}

// Texts the table does not take go through iconv whole: marks for bad
// bytes, over-long forms and surrogates, characters off the plane; a
// target too small fails however the text is taken; a result that fills
// the target exactly has no room for the terminating 0 and needs none.
TEST_F(Ucc, KoreanTextsWithBadBytesOrNoRoomKeepTheirMarksAndFailures) {
  struct Case {
    const char* in;
    int room;
    int rc;
    const char* out;
  } cases[] = {
      {"\xea\xb0\x80\xff\xea\xb0\x80", 64, 0, "\xb0\xa1?\xb0\xa1"},
      {"\xea\xb0\x80\xe0\x82\xb7", 64, 0, "\xb0\xa1?"},
      {"\xea\xb0\x80\xed\xa0\x80", 64, 0, "\xb0\xa1?"},
      {"\xea\xb0\x80\xea\xb0", 64, 0, "\xb0\xa1?"},
      {"\xea\xb0\x80\xf0\x9f\x98\x80", 64, 0, "\xb0\xa1?"},
      {"\xea\xb0\x80\xea\xb0\x80", 3, -1, ""},
      {"\xea\xb0\x80\xea\xb0\x80", 4, 0, "\xb0\xa1\xb0\xa1"},
      {"ab\xea\xb0\x80", 3, -1, ""},
      {"abcd", 3, -1, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.in);
    int rc = 1;
    EXPECT_EQ(conv(UCC_UTF8_TO_KSC, k.in, &rc, k.room), k.out);
    EXPECT_EQ(rc, k.rc);
  }
}

TEST(UccTables, EachPairsTableLoadsOnceUnderConcurrentFirstUse) {
  ModuleDir dir;
  dir.install_fixture("ucc_counting", UCC_MODULE_FILE);
  C_UCC_MODULE u;
  mod_ucc_init(&u, dir.path());
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++) {
    threads.emplace_back([&u, t] {
      char msg[SY_MSG_SIZE];
      char out[64];
      int len;
      for (int p = 0; p < UCC_PAIR_COUNT; p++)
        EXPECT_EQ(mod_ucc_convert(msg, &u, (p + t) % UCC_PAIR_COUNT, "ab", 2, out, 63, &len), 0);
    });
  }
  for (auto& th : threads) th.join();
  auto count = (int (*)(int))sy_dl_entry(u.head.library.load(), "ucc_test_load_count");
  ASSERT_NE(count, nullptr);
  for (int p = 0; p < UCC_PAIR_COUNT; p++) EXPECT_EQ(count(p), 1) << mod_ucc_pair_name(p);
  mod_ucc_free(&u);
}

}  // namespace
