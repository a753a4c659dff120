#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "keywords/mardok.h"
#include "mk_fixture.h"

// The index terms of real Korean sentences against their nouns marked by
// hand (tests/data/keywords/nouns.txt, whose head says how they are
// written). Recall: the share of needed nouns found among a sentence's
// terms; precision: the share of a sentence's judged terms (Hangul
// syllables only) that are right. Both are counted over every sentence, each
// noun and each term once per sentence. The nouns missed and the terms
// wrong most often are printed with the figures, as the first places to
// look when a figure falls.
namespace {

constexpr double kMinRecall = 0.90;
constexpr double kMinPrecision = 0.85;
constexpr double kMinHeldOutRecall = 0.95;
constexpr double kMinHeldOutPrecision = 0.90;

// A needed noun: found when any one of `alone` is a term, or when every one
// of `parts` is.
struct Noun {
  std::string text;
  std::vector<std::string> alone, parts;
};

struct Sentence {
  std::string source, text;
  std::vector<Noun> needed;
  std::set<std::string> right;
};

// Parses one noun; `right` gathers every form that is a right term.
Noun parse_noun(std::string t, std::set<std::string>& right) {
  Noun n;
  n.text = t;
  size_t open = t.find('(');
  if (open != std::string::npos && t.back() == ')') {
    n.alone = {t.substr(0, open), t.substr(open + 1, t.size() - open - 2)};
  } else if (t.find('+') != std::string::npos) {
    std::string whole;
    std::stringstream ss(t);
    for (std::string p; std::getline(ss, p, '+');) {
      n.parts.push_back(p);
      whole += p;
    }
    n.alone = {whole};
  } else {
    n.alone = {t};
  }
  right.insert(n.alone.begin(), n.alone.end());
  right.insert(n.parts.begin(), n.parts.end());
  return n;
}

std::vector<Sentence> read_sentences(const std::string& path, std::string& error) {
  std::vector<Sentence> out;
  std::ifstream in(path);
  if (!in) error = "cannot read " + path;
  int line_no = 0;
  bool marked = true;
  for (std::string line; error.empty() && std::getline(in, line);) {
    line_no++;
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("s ", 0) == 0) {
      size_t tab = line.find('\t');
      if (tab == std::string::npos || !marked) error = "bad sentence line " + std::to_string(line_no);
      else out.push_back({line.substr(2, tab - 2), line.substr(tab + 1), {}, {}});
      marked = false;
    } else if (line.rfind("n ", 0) == 0 && !marked) {
      marked = true;
      std::stringstream ss(line.substr(2));
      for (std::string t; ss >> t;) {
        if (t[0] == '~') parse_noun(t.substr(1), out.back().right);
        else out.back().needed.push_back(parse_noun(t, out.back().right));
      }
      if (out.back().right.empty()) error = "no noun in line " + std::to_string(line_no);
    } else {
      error = "unexpected line " + std::to_string(line_no);
    }
  }
  if (!marked) error = "the last sentence has no nouns";
  return out;
}

// Only terms made wholly of Hangul syllables are judged.
bool all_hangul(const std::string& s) {
  if (s.empty() || s.size() % 3 != 0) return false;
  for (size_t i = 0; i < s.size(); i += 3) {
    unsigned char a = (unsigned char)s[i], b = (unsigned char)s[i + 1], c = (unsigned char)s[i + 2];
    if ((a & 0xF0) != 0xE0 || (b & 0xC0) != 0x80 || (c & 0xC0) != 0x80) return false;
    unsigned cp = ((a & 0x0Fu) << 12) | ((b & 0x3Fu) << 6) | (c & 0x3Fu);
    if (cp < 0xAC00 || cp > 0xD7A3) return false;
  }
  return true;
}

// A Hangul term with its type letter (USE_TAGGED_KEYWORD) is judged as
// well: the letter marks a verb form, an adverb or a determiner, never one
// of the labelled nouns, so it counts as a wrong term like any other.
bool judged(const std::string& t) {
  if (all_hangul(t)) return true;
  return t.size() > 3 && t.back() >= 'A' && t.back() <= 'Z' && all_hangul(t.substr(0, t.size() - 1));
}

std::string most_often(const std::map<std::string, int>& counts, size_t n) {
  std::vector<std::pair<int, std::string>> v;
  for (const auto& [text, count] : counts) v.push_back({-count, text});
  std::sort(v.begin(), v.end());
  std::string out;
  for (size_t i = 0; i < v.size() && i < n; i++) out += " " + v[i].second + "(" + std::to_string(-v[i].first) + ")";
  return out;
}

struct Extractor {
  char msg[1024] = "";
  mardok_dictionary* d = nullptr;
  mardok_extractor* x = nullptr;
  Extractor() {
    MARDO_K_set_callback_ksc_to_utf8(mkt::ksc_to_utf8);
    MARDO_K_set_callback_utf8_to_ksc(mkt::utf8_to_ksc);
    EXPECT_EQ(MARDO_K_load_data(msg, mkt::data_dir().c_str(), &d), 0) << msg;
    if (d) {
      EXPECT_EQ(MARDO_K_create_extractor(msg, d, &x), 0) << msg;
    }
  }
  ~Extractor() {
    if (x) MARDO_K_destroy_extractor(msg, x);
    if (d) MARDO_K_unload_data(msg, d);
  }
};

// The figures of one run over the sentences.
struct Figures {
  long needed = 0, found = 0, judged = 0, right = 0;
  std::map<std::string, int> missed, wrong;
  std::map<std::string, long> needed_by_source, found_by_source;
  double recall() const { return needed > 0 ? (double)found / (double)needed : 0; }
  double precision() const { return judged > 0 ? (double)right / (double)judged : 0; }
};

// Indexes every sentence with the extractor as its options stand.
void measure(Extractor& e, const std::vector<Sentence>& sentences, Figures& f) {
  for (const Sentence& s : sentences) {
    mkt::Received got;
    ASSERT_EQ(MARDO_K_index_document_string(e.msg, e.x, mkt::keep_terms<true>, &got, s.text.data(),
                                            (int)s.text.size(), MARDOK_CHARSET_UTF8, MARDOK_CHARSET_UTF8),
              0)
        << e.msg << ": " << s.text;
    std::set<std::string> terms;
    for (const mkt::Term& t : got.terms) terms.insert(t.text);
    std::string source = s.source.substr(0, s.source.find('/'));
    for (const Noun& n : s.needed) {
      bool ok = std::any_of(n.alone.begin(), n.alone.end(), [&](const std::string& a) { return terms.count(a); });
      if (!ok && !n.parts.empty())
        ok = std::all_of(n.parts.begin(), n.parts.end(), [&](const std::string& p) { return terms.count(p); });
      f.needed++, f.needed_by_source[source]++;
      if (ok) f.found++, f.found_by_source[source]++;
      else f.missed[n.text]++;
    }
    for (const std::string& t : terms) {
      if (!judged(t)) continue;
      f.judged++;
      if (s.right.count(t)) f.right++;
      else f.wrong[t]++;
    }
  }
}

// Indexes the sentences of one labelled file at the defaults (plain) and
// in the index setting of the Korean search test (f): the stop classes KAD
// and KVV on (options 10 and 11), so that adverbs and verb forms are no
// index terms, and tagged keywords (option 4), whose type letter marks the
// verb forms and determiners the term rules still emit. A lettered term is
// judged and counted wrong like any other that is no labelled noun, so the
// letters take nothing out of the figure. Prints both.
void measure_file(const char* file, size_t at_least, Figures& plain, Figures& f) {
  std::string error;
  std::vector<Sentence> sentences = read_sentences(std::string(TQV_SOURCE_DIR) + "/tests/data/keywords/" + file, error);
  ASSERT_EQ(error, "");
  ASSERT_GE(sentences.size(), at_least);
  Extractor e;
  ASSERT_NE(e.x, nullptr);
  ASSERT_NO_FATAL_FAILURE(measure(e, sentences, plain));
  for (int option : {4, 10, 11}) ASSERT_EQ(MARDO_K_set_option(e.msg, e.x, option, 1), 0) << e.msg;
  ASSERT_NO_FATAL_FAILURE(measure(e, sentences, f));
  printf("%s: noun recall %.3f (%ld of %ld nouns of %zu sentences), precision %.3f (%ld of %ld terms)\n", file,
         f.recall(), f.found, f.needed, sentences.size(), f.precision(), f.right, f.judged);
  for (const auto& [source, count] : f.needed_by_source)
    printf("  %s: recall %.3f of %ld nouns\n", source.c_str(), (double)f.found_by_source[source] / (double)count,
           count);
  printf("  missed most often:%s\n  wrong most often:%s\n", most_often(f.missed, 25).c_str(),
         most_often(f.wrong, 25).c_str());
  printf("at the defaults: recall %.3f, precision %.3f (%ld of %ld terms); wrong most often:%s\n", plain.recall(),
         plain.precision(), plain.right, plain.judged, most_often(plain.wrong, 10).c_str());
  testing::Test::RecordProperty("recall", std::to_string(f.recall()));
  testing::Test::RecordProperty("precision", std::to_string(f.precision()));
  testing::Test::RecordProperty("recall_at_the_defaults", std::to_string(plain.recall()));
  testing::Test::RecordProperty("precision_at_the_defaults", std::to_string(plain.precision()));
}

}  // namespace

// The sentences of the two manuals the dictionary build learns from, which
// the analyser was tuned against: in-sample figures. Measured on
// 2026-12-16: recall 0.985 (1705 of 1731), precision 0.861 (2011 of 2336)
// in the index setting, 0.663 at the defaults.
TEST(MkNouns, RecallAndPrecisionOfIndexTerms) {
  Figures plain, f;
  ASSERT_NO_FATAL_FAILURE(measure_file("nouns.txt", 300, plain, f));
  EXPECT_GE(f.recall(), kMinRecall);
  EXPECT_GE(f.precision(), kMinPrecision);
}

// The held-out sentences of the LibreOffice help, which neither the build
// nor the tuning saw: the figures to expect of other Korean text. Measured
// on 2026-12-17: recall 0.993 (1176 of 1184), precision 0.948 (1319 of
// 1391) in the index setting; recall 0.995, precision 0.791 at the
// defaults. The bars sit a little under them.
TEST(MkNouns, RecallAndPrecisionOnHeldOutText) {
  Figures plain, f;
  ASSERT_NO_FATAL_FAILURE(measure_file("heldout-nouns.txt", 200, plain, f));
  EXPECT_GE(f.recall(), kMinHeldOutRecall);
  EXPECT_GE(f.precision(), kMinHeldOutPrecision);
}
