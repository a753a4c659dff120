// Estimates the transitions of the keyword library's analysis model from the
// analyser's own output on Korean texts, and writes them as a model text of
// tools/kwdata/kwmodel.py (`ninja mardok_model_estimate`; kwmodel.py says
// why the installed model is flat all the same).
//
//   kwestimate DICTIONARY_DIR CLASSES_DIR CORPUS_DIR... > analysis.model
//
// DICTIONARY_DIR holds k0llf.dat; CLASSES_DIR a k1llf.dat whose sections I,
// J and K hold the tail classes of endings, particles and symbols (kwmodel.py
// --classes). Every *.html page of each corpus folder, in name order, loses
// its markup, is written in code page 949 (characters without a form are
// dropped) and is analysed run by run, without disambiguation. Only Korean
// words the dictionary covers take part; any other word cuts the chain of
// neighbours. Each pair of neighbours (the start of a run, tail class 35,
// and its end, head class 36, included) is one observation of "head class e
// after tail class t", shared out over the classes of the two words'
// analyses: a word whose analyses all agree gives its class the whole
// weight, one with k analyses gives each 1/k.
//
// The model text gives every observed head class e the score ln P(e) (its
// default, for a tail the model does not know) and, for every tail seen at
// least kMinTail times, ln P(e | t) smoothed toward P(e); a head class never
// observed costs W2 = ln of half an observation. Word and word-pair scores
// and head keys are not estimated (no entries; they score 0 and W1 = 0). The
// I, J and K classes are copied from CLASSES_DIR, so the text stands alone.
// Scores are printed with four decimals and everything is walked in sorted
// order: the same inputs give the same text.
#include <dirent.h>
#include <errno.h>
#include <iconv.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "keywords/mardok.h"
#include "keywords/mk-analyzer.h"
#include "keywords/mk-feature.h"
#include "keywords/mk-kind.h"
#include "keywords/mk-model.h"
#include "keywords/mk-reader.h"
#include "keywords/mk-sysdic.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"
#include "tools/kwdata/kwpages.h"

namespace {

const int kMinTail = 3;          // observations a tail needs for its own transitions
const double kSmoothing = 10.0;  // weight of P(e) in P(e | t)

using kwpages::read_file;

// The page's text: markup and character references become blanks.
std::string page_text(const std::string& html) {
  std::string out;
  out.reserve(html.size());
  bool tag = false, ref = false;
  for (char c : html) {
    if (tag) {
      tag = c != '>';
      continue;
    }
    if (ref) {
      ref = c != ';' && c != ' ' && c != '<';
      if (!ref && c == '<') tag = true;
      continue;
    }
    if (c == '<') {
      tag = true;
      out.push_back(' ');
    } else if (c == '&') {
      ref = true;
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Converts with iconv, dropping what the target cannot write.
std::string convert(const std::string& in, const char* from, const char* to) {
  std::string out;
  iconv_t cd = iconv_open(to, from);
  if (cd == (iconv_t)-1) return out;
  std::vector<char> buf(in.size() * 2 + 16);
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  while (left > 0) {
    char* dst = buf.data();
    size_t room = buf.size();
    size_t rc = iconv(cd, &src, &left, &dst, &room);
    out.append(buf.data(), (size_t)(dst - buf.data()));
    if (rc == (size_t)-1 && errno != E2BIG) {
      // a character without a form, or a broken sequence: skip one byte
      src++;
      left--;
    }
  }
  iconv_close(cd);
  return out;
}

std::vector<std::string> pages(const char* dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir);
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n.size() > 5 && n.compare(n.size() - 5, 5, ".html") == 0) names.push_back(std::string(dir) + "/" + n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// A word's head (or tail) classes, each weighted by the share of the word's
// analyses that have it: one class of weight 1 for an unambiguous word.
typedef std::map<int, double> Weights;

Weights head_weights(const mardok_word& w) {
  char buf[MARDOK_FEATURE_TEXT];
  Weights out;
  for (int k = 0; k < w.count; k++) {
    int c = -1;
    mardok_head_key(&w.analyses[k], &c, buf);
    if (c >= 0) out[c] += 1.0 / w.count;
  }
  return out;
}

Weights tail_weights(const mardok_analysis_model* m, const mardok_word& w) {
  Weights out;
  for (int k = 0; k < w.count; k++) {
    int second = -1;
    int c = mardok_tail_class(m, &w.analyses[k], &second);
    if (c >= 0) out[c] += 1.0 / w.count;
  }
  return out;
}

// Only Korean words the dictionary covers tell how Korean words follow one
// another: a word of letters, digits or symbols, or one the analyser had to
// guess (a guess scores -20 or less), takes no part and cuts the chain.
bool observed(const mardok_word& w) {
  for (int k = 0; k < w.count; k++) {
    const mardok_analysis& a = w.analyses[k];
    if (a.lattice_score <= -20) return false;
    for (int i = 0; i < a.count; i++)
      if (a.morphemes[i].kind != MARDOK_KIND_HANGUL && a.morphemes[i].kind != MARDOK_KIND_HANGUL_EXT) return false;
  }
  return w.count > 0;
}

struct Counts {
  std::map<int, std::map<int, double>> by_tail;  // tail -> head -> observations
  std::map<int, double> heads;
  double total = 0;
  long words = 0;
  long unambiguous = 0;  // pairs with one class on both sides
  void add(const Weights& tails, const Weights& heads_of_next) {
    if (tails.size() == 1 && heads_of_next.size() == 1) unambiguous++;
    for (const auto& [t, wt] : tails)
      for (const auto& [e, we] : heads_of_next) {
        by_tail[t][e] += wt * we;
        heads[e] += wt * we;
        total += wt * we;
      }
  }
};

void print_classes(const mardok_analysis_model* m) {
  static const char kNames[] = {'I', 'J', 'K'};
  for (int s = MARDOK_SEC_I; s <= MARDOK_SEC_K; s++)
    for (int32_t i = 0; i < m->sec[s].count; i++) {
      const uint8_t* e = mardok_model_entry(m, s, i);
      int16_t cls = (int16_t)sy_get_le16(e + 4);
      const char* text = (const char*)m->pool[3].at + sy_get_le32(e);
      if (cls < 0 || text[0] == 0) continue;  // the placeholder of an empty section
      printf("%c %s %d\n", kNames[s - MARDOK_SEC_I], convert(text, "CP949", "UTF-8").c_str(), cls);
    }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: kwestimate DICTIONARY_DIR CLASSES_DIR CORPUS_DIR... > analysis.model\n");
    return 2;
  }
  char msg[SY_MSG_SIZE] = "";
  mardok_system_dic dic;
  if (mardok_load_dictionaries(&dic, msg, (std::string(argv[1]) + "/").c_str()) < 0) {
    fprintf(stderr, "kwestimate: %s\n", msg);
    return 1;
  }
  mardok_analysis_model classes{};
  if (mardok_load_analysis_model(&classes, msg, (std::string(argv[2]) + "/").c_str()) < 0) {
    fprintf(stderr, "kwestimate: %s\n", msg);
    mardok_free_dictionaries(&dic);
    return 1;
  }
  mardok_analyzer a{};
  mardok_reader r;
  if (mardok_analyzer_init(&a, msg, &dic, nullptr) < 0 || mardok_reader_init(&r, nullptr) < 0) {
    fprintf(stderr, "kwestimate: cannot set up the analyser: %s\n", msg);
    return 1;
  }
  mardok_reader_set_mode(&r, MARDOK_READER_DOCUMENT);
  Counts n;
  long page_count = 0;
  for (int c = 3; c < argc; c++)
    for (const std::string& path : pages(argv[c])) {
      std::string text = convert(page_text(read_file(path)), "UTF-8", "CP949");
      if (mardok_reader_open_string(&r, text.data(), (int64_t)text.size(), MARDOK_CHARSET_KSC) < 0) continue;
      page_count++;
      while (mardok_reader_next_run(&r) == 0) {
        mardok_sentence* s = nullptr;
        if (mardok_analyze_run(&a, msg, r.texts, r.count, r.kinds, r.offsets, MARDOK_CHARSET_KSC,
                               MARDOK_CHARSET_KSC, 0, &s) < 0 ||
            s == nullptr || s->count == 0)
          continue;
        n.words += s->count;
        Weights tails{{MARDOK_TAIL_CLASS_START, 1.0}};
        for (int i = 0; i < s->count; i++) {
          const mardok_word& w = s->words[i];
          if (!observed(w)) {
            tails.clear();
            continue;
          }
          n.add(tails, head_weights(w));
          tails = tail_weights(&classes, w);
        }
        n.add(tails, Weights{{MARDOK_HEAD_CLASS_END, 1.0}});
      }
      mardok_reader_close(&r);
    }
  if (n.total <= 0) {
    fprintf(stderr, "kwestimate: no observations (is the corpus installed?)\n");
    return 1;
  }
  int classes_seen = (int)n.heads.size();
  double denominator = n.total + classes_seen;
  printf("# The analysis model estimated by tools/kwdata/kwestimate from %ld pages, %ld words:\n", page_count, n.words);
  printf("# %.0f observations of a head class after a tail class, %ld of them unambiguous.\n", n.total,
         n.unambiguous);
  printf("V 1\nW 0 %.4f\n", log(0.5 / denominator));
  for (const auto& [e, count] : n.heads) {
    double pe = (count + 1) / denominator;
    printf("E %d %.4f\n", e, log(pe));
    for (const auto& [t, heads] : n.by_tail) {
      double ct = 0;
      for (const auto& [h, k] : heads) ct += k;
      if (ct < kMinTail) continue;
      auto hit = heads.find(e);
      double cte = hit == heads.end() ? 0 : hit->second;
      printf("H %d %.4f\n", t, log((cte + kSmoothing * pe) / (ct + kSmoothing)));
    }
  }
  print_classes(&classes);
  mardok_reader_free(&r);
  mardok_analyzer_free(&a);
  mardok_free_analysis_model(&classes);
  mardok_free_dictionaries(&dic);
  return 0;
}
