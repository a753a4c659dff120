// The Korean corpora of the benchmarks, from Debian packages that
// tools/deps.sh installs, each page turned into text by the HTML filter
// module (which writes CP949) and then into UTF-8, the form both sides of a
// comparison take:
// - korean_help_texts(): the Korean-dominant corpus, the GNOME user help in
//   Korean (gnome-user-docs, every .page under /usr/share/help/ko) and then
//   the Debian FAQ in Korean (debian-faq-ko, its .ko.html pages);
// - libreoffice_ko_texts(): the LibreOffice Korean help (libreoffice-help-ko,
//   every .html under /usr/share/libreoffice/help/ko), headings in Korean and
//   much of the body in English, for size.
// Within a corpus the pages come in path order and empty texts are left
// out, so two runs read the same documents in the same order. The folders
// can be moved with GNOME_HELP_KO_DIR, DEBIAN_FAQ_KO_DIR and
// LIBREOFFICE_HELP_KO_DIR; a corpus that finds no page fails the program.
//
// hangul_share is Hangul syllables over Hangul syllables plus ASCII
// letters, the figure printed beside every figure called Korean.
#ifndef BENCH_KOREAN_CORPUS_H
#define BENCH_KOREAN_CORPUS_H

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/gimp_corpus.h"
#include "src-ts/ts-mod-html.h"

namespace korean_corpus {

inline std::string folder(const char* env, const char* fallback) {
  const char* v = getenv(env);
  return v != nullptr && v[0] != 0 ? v : fallback;
}

// Files under dir (and its subfolders) whose names end in suffix, sorted.
inline std::vector<std::string> files_ending(const std::string& dir, const std::string& suffix) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string p = it->path().string();
    if (it->is_regular_file(ec) && p.size() > suffix.size() &&
        p.compare(p.size() - suffix.size(), suffix.size(), suffix) == 0)
      out.push_back(p);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The UTF-8 text of each file through the HTML filter module; the files
// that give no text are left out.
inline void append_texts(const std::vector<std::string>& paths, std::vector<std::string>* texts) {
  C_HTML_FILTER_MODULE html;
  mod_html_init(&html, TQV_DATA_DIR, 1);
  char msg[1024] = "";
  for (const std::string& path : paths) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string page = ss.str();
    std::string out(page.size() + 1024, '\0');
    int length = 0;
    if (mod_html_to_text(msg, &html, out.data(), (int)out.size(), &length, page.data(), (int)page.size()) < 0)
      bench_fail(path.c_str(), msg);
    out.resize((size_t)std::max(0, std::min(length, (int)out.size())));
    if (!out.empty()) texts->push_back(gimp_cp949_to_utf8(out));
  }
  mod_html_free(&html);
}

inline void need(const std::vector<std::string>& paths, const std::string& dir, const char* package) {
  if (paths.empty()) {
    std::string why = std::string("no pages found (install ") + package + ")";
    bench_fail(dir.c_str(), why.c_str());
  }
}

}  // namespace korean_corpus

inline std::vector<std::string> korean_help_texts() {
  using namespace korean_corpus;
  const std::string gnome = folder("GNOME_HELP_KO_DIR", "/usr/share/help/ko");
  const std::string faq = folder("DEBIAN_FAQ_KO_DIR", "/usr/share/doc/debian/FAQ/ko");
  std::vector<std::string> a = files_ending(gnome, ".page"), b = files_ending(faq, ".ko.html");
  need(a, gnome, "gnome-user-docs");
  need(b, faq, "debian-faq-ko");
  std::vector<std::string> texts;
  append_texts(a, &texts);
  append_texts(b, &texts);
  return texts;
}

inline std::vector<std::string> libreoffice_ko_texts() {
  using namespace korean_corpus;
  const std::string dir = folder("LIBREOFFICE_HELP_KO_DIR", "/usr/share/libreoffice/help/ko");
  std::vector<std::string> paths = files_ending(dir, ".html");
  need(paths, dir, "libreoffice-help-ko");
  std::vector<std::string> texts;
  append_texts(paths, &texts);
  return texts;
}

// Hangul syllables (U+AC00 to U+D7A3) over those plus ASCII letters.
inline double hangul_share(const std::vector<std::string>& texts) {
  size_t hangul = 0, latin = 0;
  for (const std::string& t : texts) {
    for (size_t i = 0; i < t.size(); i++) {
      const unsigned char c = (unsigned char)t[i];
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        latin++;
      } else if (c >= 0xE0 && c <= 0xEF && i + 2 < t.size()) {
        const unsigned code = ((c & 0x0Fu) << 12) | (((unsigned char)t[i + 1] & 0x3Fu) << 6) |
                              ((unsigned char)t[i + 2] & 0x3Fu);
        if (code >= 0xAC00 && code <= 0xD7A3) hangul++;
      }
    }
  }
  return hangul + latin > 0 ? (double)hangul / (double)(hangul + latin) : 0.0;
}

inline long total_bytes(const std::vector<std::string>& texts) {
  long n = 0;
  for (const std::string& t : texts) n += (long)t.size();
  return n;
}

#endif
