#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "keywords/mardok.h"
#include "keywords/mk-data.h"
#include "keywords/mk-lookup.h"
#include "mk_dicfile.h"
#include "mk_fixture.h"

namespace {

struct Loaded {
  char msg[1024] = "";
  mardok_dictionary* d = nullptr;
  mardok_extractor* x = nullptr;
  explicit Loaded(const std::string& dir) {
    EXPECT_EQ(MARDO_K_load_data(msg, dir.c_str(), &d), 0) << msg;
    if (d) {
      EXPECT_EQ(MARDO_K_create_extractor(msg, d, &x), 0) << msg;
    }
  }
  ~Loaded() {
    if (x) {
      EXPECT_EQ(MARDO_K_destroy_extractor(msg, x), 0);
    }
    if (d) {
      EXPECT_EQ(MARDO_K_unload_data(msg, d), 0);
    }
  }
  int set(unsigned option, int value) { return MARDO_K_set_option(msg, x, option, value); }
};

std::string small() { return mkt::fixture_dir("small"); }


using Call = int (*)(char*, mardok_extractor*, mardok_term_callback, void*, const char*, int, int, int);

const Call kCalls[] = {MARDO_K_index_document_string, MARDO_K_index_document_string_line_by_line,
                       MARDO_K_extract_keyword_from_query_string, MARDO_K_extract_keyword_from_query_document,
                       MARDO_K_extract_keyword_for_highlighting};

}  // namespace

TEST(MkApi, OptionsAreCheckedAndStored) {
  Loaded l(small());
  struct Case {
    unsigned option;
    int value;
    int rc;
  } cases[] = {{14, 0, -1}, {14, 16, -1}, {14, -1, -1}, {14, 1, 0}, {14, 15, 0}, {18, 5, 0}, {3, 256, 0}};
  for (const Case& c : cases) EXPECT_EQ(l.set(c.option, c.value), c.rc) << c.option << "=" << c.value;
  EXPECT_EQ(l.x->opt.max_keyword_occurrence, 15);  // the refused values left it
  ASSERT_EQ(l.set(14, 0), -1);
  EXPECT_STREQ(l.msg, "'max_keyword_occurrence' value out of range (0)");
  EXPECT_EQ(l.x->opt.flag[3], 0);  // 256 keeps its low 8 bits
  // Option 7 acts on the recognizer at once; 3 changes nothing.
  ASSERT_EQ(l.set(7, 1), 0);
  EXPECT_EQ(l.x->rec.option_flags & (MARDOK_OPT_LOWERCASE | MARDOK_OPT_UPPERCASE), (uint32_t)MARDOK_OPT_LOWERCASE);
  ASSERT_EQ(l.set(7, 3), 0);
  EXPECT_EQ(l.x->rec.option_flags & (MARDOK_OPT_LOWERCASE | MARDOK_OPT_UPPERCASE), (uint32_t)MARDOK_OPT_LOWERCASE);
  ASSERT_EQ(l.set(7, 2), 0);
  EXPECT_EQ(l.x->rec.option_flags & (MARDOK_OPT_LOWERCASE | MARDOK_OPT_UPPERCASE), (uint32_t)MARDOK_OPT_UPPERCASE);
}

TEST(MkApi, HandleChecks) {
  Loaded l(small());
  char msg[1024];
  int flag = 0;
  mardok_extractor* x = nullptr;
  EXPECT_EQ(MARDO_K_create_extractor(msg, nullptr, &x), -1);
  EXPECT_STREQ(msg, "null handle.");
  EXPECT_EQ(MARDO_K_set_option(msg, nullptr, 0, 1), -1);
  EXPECT_STREQ(msg, "null handle.");
  // A handle whose first word is overwritten is refused by every export.
  uint32_t dic_word = l.d->magic, ext_word = l.x->magic;
  l.d->magic = 0x12345678;
  l.x->magic = 0x12345678;
  std::vector<int> results = {
      MARDO_K_load_coined_word_dic(msg, l.d, "x"), MARDO_K_load_stop_word_dic(msg, l.d, "x"),
      MARDO_K_check_system_dic(msg, l.d, "x", &flag), MARDO_K_create_extractor(msg, l.d, &x),
      MARDO_K_unload_data(msg, l.d), MARDO_K_destroy_extractor(msg, l.x), MARDO_K_set_option(msg, l.x, 0, 1)};
  for (Call c : kCalls) {
    mkt::Received got;
    results.push_back(c(msg, l.x, mkt::keep_terms<false>, &got, "a", 1, 1, 1));
    EXPECT_EQ(got.calls, 1);
    EXPECT_STREQ(msg, "invalid handle.");
  }
  for (int rc : results) EXPECT_EQ(rc, -1);
  l.d->magic = dic_word;
  l.x->magic = ext_word;
}

TEST(MkApi, LoadFailures) {
  char msg[1024];
  mardok_dictionary* d = nullptr;
  EXPECT_EQ(MARDO_K_load_data(msg, nullptr, &d), -16);
  EXPECT_STREQ(msg, "data path not specified.");
  mkt::DataFolder folder("mk-api-empty");
  std::string empty = folder.path();
  EXPECT_EQ(MARDO_K_load_data(msg, empty.c_str(), &d), -5);
  EXPECT_EQ(d, nullptr);  // a failed load hands out nothing
}

TEST(MkApi, CallbackOncePerCallAndFailures) {
  Loaded l(small());
  for (Call c : kCalls) {
    mkt::Received got;
    EXPECT_EQ(c(l.msg, l.x, mkt::keep_terms<false>, &got, nullptr, 0, 1, 1), -7);
    EXPECT_EQ(got.calls, 1);
    EXPECT_TRUE(got.null_records);
    EXPECT_EQ(c(l.msg, l.x, mkt::keep_terms<false>, &got, "a", 1, 3, 1), -1);
    EXPECT_EQ(got.calls, 2);
    EXPECT_TRUE(got.terms.empty());
    EXPECT_EQ(c(l.msg, l.x, nullptr, nullptr, "a b", 3, 1, 1), 0);  // no callback is fine
  }
  // Output in UTF-8 without a registered converter fails the call with -3.
  mkt::Received got;
  EXPECT_EQ(MARDO_K_index_document_string(l.msg, l.x, mkt::keep_terms<true>, &got, "\xB0\xA1", 2, 1, 2), -3);
  EXPECT_STREQ(l.msg, "KSC5601-to-UTF8 utility function not registered.");
  EXPECT_EQ(got.calls, 1);
  EXPECT_TRUE(got.terms.empty());
}

TEST(MkApi, MergedAndFoundRecords) {
  Loaded l(small());
  std::string text;
  for (int i = 0; i < 20; i++) text += "word other ";
  mkt::Received merged;
  ASSERT_EQ(MARDO_K_index_document_string(l.msg, l.x, mkt::keep_terms<true>, &merged, text.c_str(),
                                          (int)text.size(), 1, 1),
            0);
  ASSERT_EQ(merged.calls, 1);
  ASSERT_EQ(merged.terms.size(), 2u);
  EXPECT_EQ(merged.terms[0].text, "other");  // ascending byte order
  EXPECT_EQ(merged.terms[1].text, "word");
  EXPECT_EQ(merged.terms[1].count, 12);
  std::vector<int> first_positions, first_offsets;
  for (int i = 0; i < 12; i++) {
    first_positions.push_back(2 * i);
    first_offsets.push_back(11 * i);
  }
  EXPECT_EQ(merged.terms[1].positions, first_positions);
  EXPECT_EQ(merged.terms[1].offsets, first_offsets);
  ASSERT_EQ(l.set(14, 3), 0);
  mkt::Received three;
  ASSERT_EQ(MARDO_K_index_document_string(l.msg, l.x, mkt::keep_terms<true>, &three, text.c_str(),
                                          (int)text.size(), 1, 1),
            0);
  EXPECT_EQ(three.terms[1].count, 3);

  // The query-string call keeps every occurrence, in text order.
  mkt::Received found;
  ASSERT_EQ(MARDO_K_extract_keyword_from_query_string(l.msg, l.x, mkt::keep_terms<false>, &found, "cat dog cat", 11,
                                                      1, 1),
            0);
  ASSERT_EQ(found.terms.size(), 3u);
  EXPECT_EQ(found.terms[2].text, "cat");
  EXPECT_EQ(found.terms[2].count, 1);
  EXPECT_EQ(found.terms[2].positions[0], 2);
  EXPECT_EQ(found.terms[2].offsets[0], 8);

  // Line by line: the line number in bits 5-14 (a lone "a" is no term).
  mkt::Received lines;
  ASSERT_EQ(MARDO_K_index_document_string_line_by_line(l.msg, l.x, mkt::keep_terms<true>, &lines, "b c\nd e", 7, 1,
                                                       1),
            0);
  std::vector<int> positions;
  for (const auto& t : lines.terms) positions.push_back(t.positions[0]);
  EXPECT_EQ(positions, (std::vector<int>{0, 1, 32, 33}));
}

TEST(MkApi, StopWordsAndTheFirstWordFallback) {
  Loaded l(small());
  std::string path = mkt::write_file("mk-api-stop.txt", "the\n");
  ASSERT_EQ(MARDO_K_load_stop_word_dic(l.msg, l.d, path.c_str()), 0);
  ASSERT_EQ(MARDO_K_load_stop_word_dic(l.msg, l.d, nullptr), 0);  // keeps the list
  mkt::Received got;
  ASSERT_EQ(MARDO_K_index_document_string(l.msg, l.x, mkt::keep_terms<true>, &got, "The cat", 7, 1, 1), 0);
  ASSERT_EQ(got.terms.size(), 1u);
  EXPECT_EQ(got.terms[0].text, "cat");
  // Nothing found and the first word a stop word: none and 0.
  mkt::Received none;
  ASSERT_EQ(MARDO_K_index_document_string(l.msg, l.x, mkt::keep_terms<true>, &none, "THE", 3, 1, 1), 0);
  EXPECT_EQ(none.calls, 1);
  EXPECT_TRUE(none.terms.empty());
  // Nothing found (Latin words add nothing with option 12): the first word
  // comes back as the single record, with a position in indexing calls.
  ASSERT_EQ(l.set(12, 1), 0);
  mkt::Received one;
  ASSERT_EQ(MARDO_K_index_document_string(l.msg, l.x, mkt::keep_terms<true>, &one, "!! zebra", 8, 1, 1), 0);
  ASSERT_EQ(one.terms.size(), 1u);
  EXPECT_EQ(one.terms[0].text, "zebra");
  EXPECT_EQ(one.terms[0].count, 1);
  EXPECT_EQ(one.terms[0].offsets[0], 3);
  mkt::Received query;
  ASSERT_EQ(MARDO_K_extract_keyword_from_query_string(l.msg, l.x, mkt::keep_terms<false>, &query, "zebra", 5, 1, 1),
            0);
  ASSERT_EQ(query.terms.size(), 1u);
  EXPECT_EQ(query.terms[0].positions[0], 0);
  EXPECT_EQ(query.terms[0].offsets[0], 0);
}

// The first-word record of every call when nothing is found: indexing calls
// give its place, the query calls a zero slot, and the query-document call
// (merged records like indexing) none at all, with null lists.
TEST(MkApi, TheFirstWordRecordOfEachCall) {
  Loaded l(small());
  ASSERT_EQ(l.set(12, 1), 0);  // Latin words add nothing
  struct Case {
    Call call;
    bool merged;
    std::vector<int> offsets;
  } cases[] = {
      {MARDO_K_index_document_string, true, {3}},
      {MARDO_K_index_document_string_line_by_line, true, {3}},
      {MARDO_K_extract_keyword_from_query_string, false, {0}},
      {MARDO_K_extract_keyword_from_query_document, true, {}},
      {MARDO_K_extract_keyword_for_highlighting, false, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    mkt::Received got;
    ASSERT_EQ(c.call(l.msg, l.x, c.merged ? mkt::keep_terms<true> : mkt::keep_terms<false>, &got, "!! zebra", 8, 1, 1),
              0)
        << l.msg;
    ASSERT_EQ(got.terms.size(), 1u);
    EXPECT_EQ(got.terms[0].text, "zebra");
    EXPECT_EQ(got.terms[0].count, 1);
    EXPECT_EQ(got.terms[0].offsets, c.offsets);
    EXPECT_EQ(got.terms[0].positions.size(), c.offsets.size());
  }
}

TEST(MkApi, CharsetsThroughTheConverters) {
  EXPECT_EQ(MARDO_K_set_callback_ksc_to_utf8(mkt::ksc_to_utf8), &mkt::ksc_to_utf8);
  EXPECT_EQ(MARDO_K_set_callback_utf8_to_ksc(mkt::utf8_to_ksc), &mkt::utf8_to_ksc);
  Loaded l(small());
  std::string u = "학교 가다", k = mkt::ksc(u.c_str());
  struct Case {
    std::string text;
    int in, out;
    std::string first;
  } cases[] = {{k, 1, 1, mkt::ksc("가다")}, {k, 1, 2, "가다"}, {u, 2, 2, "가다"}, {u, 2, 1, mkt::ksc("가다")}};
  for (const Case& c : cases) {
    mkt::Received got;
    ASSERT_EQ(MARDO_K_index_document_string(l.msg, l.x, mkt::keep_terms<true>, &got, c.text.c_str(),
                                            (int)c.text.size(), c.in, c.out),
              0)
        << l.msg;
    ASSERT_EQ(got.terms.size(), 2u);
    EXPECT_EQ(got.terms[0].text, c.first) << c.in << "->" << c.out;
  }
}

// Each data object keeps its own user dictionary and syllable table: a
// second load does not take them over from the first.
TEST(MkApi, TwoDataObjectsKeepTheirOwnData) {
  Loaded a(small()), b(small());
  std::string path = mkt::write_file("mk-api-coined.txt", mkt::ksc("신조어\n"));
  ASSERT_EQ(MARDO_K_load_coined_word_dic(a.msg, a.d, path.c_str()), 0) << a.msg;
  std::string k = mkt::ksc("신조어");
  std::vector<uint32_t> w;
  for (size_t i = 0; i < k.size(); i += 2) w.push_back((uint8_t)k[i] * 256 + (uint8_t)k[i + 1]);
  w.push_back(0);
  auto user_matches = [&](mardok_dictionary* d) {
    C_MBL mbl;
    EXPECT_EQ(sy_mbl_init(&mbl, 16, 0x10000, nullptr), 0);
    mardok_lookup_result r;
    mardok_lookup_result_init(&r, &mbl);
    mardok_lookup_cursor c{};
    EXPECT_EQ(mardok_lookup_forward(&d->lang.sysdic, &c, &r, w.data(), 3, 0, 2, 0), 0);
    int n = r.user_matches;
    sy_mbl_finalize(&mbl);
    return n;
  };
  EXPECT_EQ(user_matches(a.d), 1);
  EXPECT_EQ(user_matches(b.d), 0);
  EXPECT_NE(a.d->lang.sysdic.syllables.flags, b.d->lang.sysdic.syllables.flags);
  int flag = -1;
  ASSERT_EQ(MARDO_K_check_system_dic(a.msg, a.d, mkt::ksc("학교").c_str(), &flag), 0);
  EXPECT_EQ(flag, 1);
  ASSERT_EQ(MARDO_K_check_system_dic(a.msg, a.d, mkt::ksc("신조어").c_str(), &flag), 0);
  EXPECT_EQ(flag, 0);  // the system dictionary only
}

TEST(MkApi, ModuleVersion) {
  std::string plain = get_module_version(nullptr);
  std::string date = std::string(__DATE__) + " ";
  EXPECT_EQ(plain.size(), 20u) << plain;  // "Mmm dd yyyy hh:mm:ss"
  EXPECT_EQ(plain[3], ' ');
  EXPECT_EQ(plain[11], ' ');
  EXPECT_EQ(plain[14], ':');
  std::string with = get_module_version(mkt::data_dir().c_str());
  EXPECT_EQ(with.substr(20), " (0000000001)") << with;
  mkt::DataFolder folder("mk-api-version");
  std::string dir = folder.path();
  mkt::write_bytes(dir + "k0llf.dat", std::vector<uint8_t>(100, 'x'));
  EXPECT_EQ(std::string(get_module_version(dir.c_str())).size(), 20u);
}

namespace {

// Every offset and length of a record stands on whole UTF-8 characters of
// the text, and the bytes there are the term's own.
void expect_terms_in_text(const std::string& text, const mkt::Received& got) {
  auto starts_char = [&](size_t at) { return at >= text.size() || (static_cast<uint8_t>(text[at]) & 0xC0) != 0x80; };
  for (const mkt::Term& t : got.terms) {
    for (int at : t.offsets) {
      ASSERT_GE(at, 0) << t.text;
      ASSERT_LE(at + t.text.size(), text.size()) << t.text << " at " << at;
      EXPECT_TRUE(starts_char(at) && starts_char(at + t.text.size())) << t.text << " at " << at;
    }
  }
}

}  // namespace

// Chinese characters that have no code page 949 form (们, 仮, 亿) have no
// Hangul reading: each is a word of its own bytes, never a reading made of
// its code, so they stay three terms and a word holding one is not cut
// inside a character; the others are still read as Hangul.
TEST(MkApi, ChineseWithoutACodePageFormKeepsItsOwnBytes) {
  MARDO_K_set_callback_ksc_to_utf8(mkt::ksc_to_utf8);
  MARDO_K_set_callback_utf8_to_ksc(mkt::utf8_to_ksc);
  Loaded l(mkt::data_dir());
  struct Case {
    std::string text;
    std::vector<std::string> terms;  // all of them, in byte order
  } cases[] = {
      {"们 仮 亿", {"亿", "们", "仮"}},
  };
  for (const Case& c : cases) {
    mkt::Received got;
    ASSERT_EQ(MARDO_K_index_document_string(l.msg, l.x, mkt::keep_terms<true>, &got, c.text.c_str(),
                                            (int)c.text.size(), 2, 2),
              0)
        << l.msg;
    std::vector<std::string> texts;
    for (const mkt::Term& t : got.terms) texts.push_back(t.text);
    EXPECT_EQ(texts, c.terms) << c.text;
    expect_terms_in_text(c.text, got);
  }
  const char* texts[] = {"我们的", "我们的学校", "学校们们们们们们们们们们们们们们们们们们们们们们们们们们们们们们们们们们们们们们们们们"};
  for (const char* text : texts) {
    for (size_t k = 0; k < sizeof kCalls / sizeof kCalls[0]; k++) {
      // The indexing and query-document calls hand over merged records.
      mardok_term_callback keep = k == 2 || k == 4 ? mkt::keep_terms<false> : mkt::keep_terms<true>;
      mkt::Received got;
      ASSERT_EQ(kCalls[k](l.msg, l.x, keep, &got, text, (int)strlen(text), 2, 2), 0) << l.msg;
      SCOPED_TRACE(std::string(text) + " call " + std::to_string(k));
      expect_terms_in_text(text, got);
      for (const mkt::Term& t : got.terms) EXPECT_EQ(mkt::convert(t.text, "UTF-8", "UTF-16").empty(), false) << t.text;
    }
  }
}

// A run without a blank far longer than any word (70,000 digits, 4,000
// Hangul syllables, either charset) is bounded, not a failure of the whole
// call: the document keeps the terms of everything else, and any failure
// says why.
TEST(MkApi, OverlongRunsDoNotLoseTheDocument) {
  MARDO_K_set_callback_ksc_to_utf8(mkt::ksc_to_utf8);
  MARDO_K_set_callback_utf8_to_ksc(mkt::utf8_to_ksc);
  Loaded l(mkt::data_dir());
  std::string syllables;
  for (int i = 0; i < 4000; i++) syllables += i % 2 ? "나" : "가";
  struct Case {
    const char* what;
    std::string run;
  } cases[] = {
      {"digits", std::string(70000, '7')},
      {"syllables", syllables},
      {"letters", std::string(70000, 'x')},
  };
  for (const Case& c : cases) {
    for (int cs : {1, 2}) {
      std::string utf8 = "학교 문서 " + c.run + " 도서관 자료";
      std::string text = cs == 1 ? mkt::ksc(utf8.c_str()) : utf8;
      mkt::Received got;
      int rc = MARDO_K_index_document_string(l.msg, l.x, mkt::keep_terms<true>, &got, text.c_str(), (int)text.size(),
                                             cs, 2);
      EXPECT_EQ(rc, 0) << c.what << " charset " << cs << ": " << l.msg;
      EXPECT_STREQ(l.msg, "") << c.what << " charset " << cs;
      std::vector<std::string> texts;
      for (const mkt::Term& t : got.terms) texts.push_back(t.text);
      for (const char* want : {"학교", "문서", "도서관", "자료"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), want), texts.end()) << c.what << " charset " << cs << ": " << want;
    }
  }
}

namespace {

// A named-entity entry that fails every run holding "zzfail" and finds
// nothing in the others.
int failing_ner(char* msg, const char* text, int length, const char*, mardok_sentence*, const char*, int, char*, int,
                char***, uint16_t**, int32_t**, int32_t* count) {
  *count = 0;
  if (memmem(text, (size_t)length, "zzfail", 6) == nullptr) return 0;
  strcpy(msg, "the entity module failed");
  return -1;
}

}  // namespace

// A run that fails for another reason than a missing converter loses its
// own terms only: the call succeeds with the terms of the runs before and
// after it, and keeps the run's message.
TEST(MkApi, AFailedRunLosesOnlyItsOwnTerms) {
  Loaded l(small());
  mardok_ner_function before = MARDO_K_set_ner_callback((mardok_ner_function)(void*)failing_ner);
  ASSERT_EQ(l.set(16, 1), 0);
  const char* text = "first words.\n\nzzfail inside.\n\nlast words.";
  mkt::Received got;
  EXPECT_EQ(MARDO_K_index_document_string(l.msg, l.x, mkt::keep_terms<true>, &got, text, (int)strlen(text), 1, 1), 0);
  EXPECT_STREQ(l.msg, "the entity module failed");
  std::vector<std::string> texts;
  for (const mkt::Term& t : got.terms) texts.push_back(t.text);
  for (const char* want : {"first", "last"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), want), texts.end()) << want;
  MARDO_K_set_ner_callback(before);
}

// With named entities on, a run of 6 KB (100 words of 60 letters) is
// analysed like any other: the entity pass sizes its answer buffer from the
// run, past the size of its arena's blocks.
TEST(MkApi, TheEntityPassTakesALongRun) {
  Loaded l(small());
  mardok_ner_function before = MARDO_K_set_ner_callback((mardok_ner_function)(void*)failing_ner);
  ASSERT_EQ(l.set(16, 1), 0);
  std::string text;
  for (int i = 0; i < 100; i++) text += std::string(59, 'a') + (char)('a' + i % 26) + " ";
  mkt::Received got;
  EXPECT_EQ(MARDO_K_index_document_string(l.msg, l.x, mkt::keep_terms<true>, &got, text.c_str(), (int)text.size(), 1, 1), 0);
  EXPECT_STREQ(l.msg, "");
  EXPECT_EQ(got.terms.size(), 26u);
  MARDO_K_set_ner_callback(before);
}

// The term arena and the found-term list are sized from the whole input:
// after a reset for 16 MB the arena holds six bytes an input byte.
TEST(MkApi, TermListsAreSizedFromTheWholeInput) {
  Loaded l(small());
  const int64_t length = 16 << 20;
  ASSERT_EQ(mardok_recognizer_reset(&l.x->rec, length), 0);
  int64_t taken = 0;
  while (taken < 6 * length && mardok_alloc(&l.x->rec.arena, 0x10000) != nullptr) taken += 0x10000;
  EXPECT_GE(taken, 6 * length - 0x20000);
  EXPECT_NE(mardok_alloc(&l.x->rec.found_mbl, 2 * length), nullptr);
}

// Syllables written with blanks between them are read as one word, and
// each term found in it keeps the offset of its first syllable as written:
// 만세 in "대 한 민 국 만 세" stands at byte 12, not at 8 (its place in the
// joined word). In both charsets; a term after the word keeps its own.
TEST(MkApi, TermsOfSpacedSyllablesKeepTheirOffsets) {
  MARDO_K_set_callback_ksc_to_utf8(mkt::ksc_to_utf8);
  MARDO_K_set_callback_utf8_to_ksc(mkt::utf8_to_ksc);
  Loaded l(mkt::data_dir());
  const std::string utf8 = "대 한 민 국 만 세 학교";
  for (int cs : {1, 2}) {
    std::string text = cs == 1 ? mkt::ksc(utf8.c_str()) : utf8;
    int syllable = cs == 1 ? 2 : 3;
    mkt::Received got;
    ASSERT_EQ(MARDO_K_extract_keyword_for_highlighting(l.msg, l.x, mkt::keep_terms<false>, &got, text.c_str(),
                                                       (int)text.size(), cs, cs),
              0)
        << l.msg;
    bool seen = false;
    for (const mkt::Term& t : got.terms) {
      std::string u = cs == 1 ? mkt::utf8(t.text) : t.text;
      ASSERT_EQ(t.offsets.size(), 1u);
      // Every term's first bytes are those of the text at its offset.
      EXPECT_EQ(text.compare((size_t)t.offsets[0], (size_t)syllable, t.text, 0, (size_t)syllable), 0)
          << u << " at " << t.offsets[0] << " charset " << cs;
      if (u == "만세") {
        EXPECT_EQ(t.offsets[0], 4 * (syllable + 1)) << "charset " << cs;
        seen = true;
      }
      if (u == "학교") {
        EXPECT_EQ(t.offsets[0], 6 * (syllable + 1)) << "charset " << cs;
      }
    }
    EXPECT_TRUE(seen) << "charset " << cs;
  }
}

// Option 6 lets a query escape a word with "#": the word after it is one
// term as written ("#학교에서" gives 학교에서), where it would otherwise be
// analysed (학교). Indexing calls never escape.
TEST(MkApi, QueryEscapingKeepsTheWordAfterAHash) {
  MARDO_K_set_callback_ksc_to_utf8(mkt::ksc_to_utf8);
  MARDO_K_set_callback_utf8_to_ksc(mkt::utf8_to_ksc);
  Loaded l(mkt::data_dir());
  const std::string text = "#학교에서";
  auto terms = [&](Call call, bool merged) {
    mkt::Received got;
    EXPECT_EQ(call(l.msg, l.x, merged ? mkt::keep_terms<true> : mkt::keep_terms<false>, &got, text.c_str(),
                   (int)text.size(), 2, 2),
              0)
        << l.msg;
    std::vector<std::string> v;
    for (const mkt::Term& t : got.terms) v.push_back(t.text);
    return v;
  };
  auto has = [](const std::vector<std::string>& v, const char* t) { return std::find(v.begin(), v.end(), t) != v.end(); };
  std::vector<std::string> plain = terms(MARDO_K_extract_keyword_from_query_string, false);
  EXPECT_TRUE(has(plain, "학교")) << "analysed without the option";
  EXPECT_FALSE(has(plain, "학교에서"));
  ASSERT_EQ(l.set(6, 1), 0);
  struct Case {
    Call call;
    bool merged;
    bool escaped;
  } cases[] = {
      {MARDO_K_extract_keyword_from_query_string, false, true},
      {MARDO_K_extract_keyword_for_highlighting, false, true},
      {MARDO_K_extract_keyword_from_query_document, true, true},
      {MARDO_K_index_document_string, true, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> v = terms(c.call, c.merged);
    EXPECT_EQ(has(v, "학교에서"), c.escaped) << (&c - cases);
    EXPECT_EQ(has(v, "학교"), !c.escaped) << (&c - cases);
  }
}
