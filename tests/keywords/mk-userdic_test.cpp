/*
 * Feeds lines and files of coined words to the user dictionary and checks what it stores, finds
 * and refuses. Korean text is written here in UTF-8 and turned into KS C 5601 bytes before it is
 * handed over. Stored titles are read back in two ways: by walking the trie by hand and unpacking
 * the entry at its end, or through the search the analyser's look-up result is filled by. Both
 * ways depend on the packed layout and on one trie level per character.
 */
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "keywords/mk-codes.h"
#include "keywords/mk-lookup.h"
#include "keywords/mk-tags.h"
#include "keywords/mk-userdic.h"
#include "mk_fixture.h"
#include "sys/sy-bytes.h"

namespace {

// A loaded but empty dictionary with a look-up result to search into. The allocator is initialised
// before the result that is given it, and the destructor releases both it and the dictionary.
struct User {
  mardok_user_dic d{};
  char msg[1024] = "";
  C_MBL mbl;
  mardok_lookup_result r;
  User() {
    EXPECT_EQ(mardok_load_user_dic(&d, msg), 0);
    EXPECT_EQ(sy_mbl_init(&mbl, 16, 0x10000, nullptr), 0);
    mardok_lookup_result_init(&r, &mbl);
  }
  ~User() {
    sy_mbl_finalize(&mbl);
    mardok_user_dic_free(&d);
  }
  // The name and line number are fixed, which is why the expected messages begin with
  // "coined.txt(3:".
  int line(const char* utf8) { return mardok_add_user_line(&d, msg, "coined.txt", 3, mkt::ksc(utf8).c_str()); }

  // The packed entry stored for a title, or null.
  const uint8_t* entry(const char* utf8) {
    // Room for the longest title allowed, 127 codes, and the closing zero.
    uint32_t codes[128];
    mardok_bytes_to32(codes, mkt::ksc(utf8).c_str());
    const mardok_user_array* a = &d.root;
    const mardok_user_node* node = nullptr;
    // One level is walked for each code. The arrays are scanned from end to end, so this works
    // even if their order is broken. An empty title never sets node and gives null.
    for (int i = 0; codes[i]; i++) {
      if (a == nullptr) return nullptr;
      node = nullptr;
      for (int k = 0; k < a->count; k++)
        if (a->items[k].code == codes[i]) node = &a->items[k];
      if (node == nullptr) return nullptr;
      a = node->child;
    }
    return node ? node->entry : nullptr;
  }

  // "flag:text/TAG+text/TAG" of a title's entry.
  std::string describe(const char* title) {
    const uint8_t* e = entry(title);
    if (e == nullptr) return "none";
    std::string out = std::to_string(e[0]) + ":";
    // The entry is a flag byte, a count byte, and then for each morpheme a length byte, that many
    // four-byte little-endian codes and a tag byte. The entry of "배 ." thus takes 2 + 1 + 4 + 1 =
    // 8 bytes.
    const uint8_t* p = e + 2;
    for (int i = 0; i < e[1]; i++) {
      uint32_t codes[64];
      int n = *p++;
      for (int k = 0; k < n; k++) codes[k] = sy_get_le32(p + 4 * k);
      codes[n] = 0;
      p += 4 * n;
      char bytes[256];
      mardok_32_to_bytes(bytes, codes);
      // The tag name brings its own slash, so none is added here.
      out += (i ? "+" : "") + mkt::utf8(bytes) + mardok_fine_tag_name(*p++);
    }
    return out;
  }
};

}  // namespace

// A closing dot or braces set the flag to 1; square brackets or no mark leave it 0. Without a list
// every word becomes an NN morpheme and the title is the words joined without spaces. A blank line
// is accepted and stores nothing, so its title is not looked up.
TEST(MkUserDic, LineForms) {
  User u;
  struct Case {
    const char* line;
    const char* title;
    const char* entry;
  } cases[] = {
      {"사과", "사과", "0:사과/NN"},
      {"배 .", "배", "1:배/NN"},
      {"정보 검색 시스템", "정보검색시스템", "0:정보/NN+검색/NN+시스템/NN"},
      {"먹었다 [ 먹/VV 었/EP 다/EF ]", "먹었다", "0:먹/VV+었/EP+다/EF"},
      {"갔다{가/VV 았/EP 다/EF} 뒤는 무시", "갔다", "1:가/VV+았/EP+다/EF"},
      {"빈목록 [ ]", "빈목록", "0:"},
      {"   ", "", "none"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(u.line(c.line), 0) << c.line << ": " << u.msg;
    if (c.title[0]) {
      EXPECT_EQ(u.describe(c.title), c.entry) << c.line;
    }
  }
  // 12, 30 and 26 are VV, EP and EF.
  const uint8_t* e = u.entry("먹었다");
  ASSERT_NE(e, nullptr);
  // The tag of 먹 stands after the two header bytes, the length byte and one four-byte code.
  EXPECT_EQ(e[2 + 1 + 4], 12);
}

TEST(MkUserDic, LineErrors) {
  User u;
  struct Case {
    const char* line;
    const char* message;
  } cases[] = {
      {"[ 사과 ]", "coined.txt(3:1) no title word."},
      {"사과 [ 사과/nn ]", "coined.txt(3:" /* position */},
      {"사과 [ 사과/WB ]", "unknown tag 'WB'."},
      {"사과 { 사과/NN", "']' required."},
      {"사과 [ 사과 NN ]", "'/' required."},
      {"사과 [ 사과/ ]", "symbol required."},
      {"사과 [ / ]", "word required."},
      {"정보 검색 /", "word required."},
      {"사과 }", "syntax error."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(u.line(c.line), -1) << c.line;
    EXPECT_NE(std::string(u.msg).find(c.message), std::string::npos) << c.line << ": " << u.msg;
  }
  EXPECT_EQ(u.line("사과 [ 사과/nn ]"), -1);
  // The position counts the KS C 5601 bytes read up to the end of the tag: 4 for 사과, 3 for " [ ",
  // 4 for 사과, 1 for the slash and 2 for nn make 14.
  EXPECT_EQ(std::string(u.msg), "coined.txt(3:14) unknown tag 'nn'.");
  std::string long_title(130, 'a');
  // The limit holds for the joined title, here 131 characters.
  EXPECT_EQ(u.line(("x " + long_title).c_str()), -1);
  EXPECT_NE(std::string(u.msg).find("title word too long (<= 127)."), std::string::npos) << u.msg;
  std::string many = "w [";
  for (int i = 0; i < 25; i++) many += " m/NN";
  EXPECT_EQ(u.line((many + " ]").c_str()), -1);
  EXPECT_NE(std::string(u.msg).find("too many morphemes"), std::string::npos) << u.msg;
}

TEST(MkUserDic, TrieKeepsFirstEntriesAndSharesPrefixes) {
  User u;
  ASSERT_EQ(u.line("ABC"), 0);
  ASSERT_EQ(u.line("AB ."), 0);  // a proper prefix of an earlier title
  ASSERT_EQ(u.line("ABC ."), 0);  // the first entry of a title wins
  EXPECT_EQ(u.describe("ABC"), "0:ABC/NN");
  EXPECT_EQ(u.describe("AB"), "1:AB/NN");
  // Searching ABCD: matches AB and ABC; ABC (flag 0) decodes, then AB
  // (flag 1), which stops the decoding.
  const uint32_t w[] = {'A', 'B', 'C', 'D', 0};
  int n = 0;
  ASSERT_EQ(mardok_search_user_dic(&u.d, &u.r, w, 4, 0, &n), 0);
  ASSERT_EQ(n, 2);
  // The matches are listed shortest first, although they are decoded longest first.
  auto* m0 = mardok_array_at<mardok_lookup_entry>(&u.r.entries, 0);
  auto* m1 = mardok_array_at<mardok_lookup_entry>(&u.r.entries, 1);
  EXPECT_EQ(m0->length, 2);
  EXPECT_EQ(m1->length, 3);
  EXPECT_EQ(m0->candidates.count, 1);
  EXPECT_EQ(mardok_array_at<mardok_candidate>(&m0->candidates, 0)->score, 5);
  EXPECT_EQ(u.r.status, MARDOK_LOOKUP_WHOLE);
  // A start whose character begins no title.
  u.r.entries.count = 0;
  ASSERT_EQ(mardok_search_user_dic(&u.d, &u.r, w, 4, 3, &n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(u.r.status, MARDOK_LOOKUP_PART);
  // Codes stay sorted in every node array.
  for (const char* l : {"Z", "M", "A", "Q"}) ASSERT_EQ(u.line(l), 0);
  for (int i = 1; i < u.d.root.count; i++) EXPECT_LT(u.d.root.items[i - 1].code, u.d.root.items[i].code);
}

TEST(MkUserDic, FileLoading) {
  User u;
  std::string path = std::string(TQV_TEST_TMP) + "/mk-coined.txt";
  FILE* f = fopen(path.c_str(), "wb");
  fputs(mkt::ksc("사과\n\n배 .\n[ 틀림\n감\n").c_str(), f);
  fclose(f);
  EXPECT_EQ(mardok_read_text_file(&u.d, u.msg, path.c_str()), -1);
  EXPECT_NE(std::string(u.msg).find("(4:1) no title word."), std::string::npos) << u.msg;
  EXPECT_EQ(u.describe("사과"), "0:사과/NN");  // lines before the failing one stay
  EXPECT_EQ(u.describe("감"), "none");
  // A second load replaces the first.
  f = fopen(path.c_str(), "wb");
  fputs(mkt::ksc("감\n").c_str(), f);
  fclose(f);
  EXPECT_EQ(mardok_read_text_file(&u.d, u.msg, path.c_str()), 0);
  EXPECT_EQ(u.describe("감"), "0:감/NN");
  EXPECT_EQ(u.describe("사과"), "none");
  // A file that cannot be named or opened gives -5, unlike the -1 of a faulty line.
  EXPECT_EQ(mardok_read_text_file(&u.d, u.msg, nullptr), -5);
  EXPECT_STREQ(u.msg, "file name not specified.");
  EXPECT_EQ(mardok_read_text_file(&u.d, u.msg, "/nonexistent/coined.txt"), -5);
  EXPECT_STREQ(u.msg, "cannot open file '/nonexistent/coined.txt'.");
  remove(path.c_str());
}
