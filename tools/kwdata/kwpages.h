// Korean manual pages as the keyword library's input, for the check that
// every page indexes without a failed call (kwcheck) and the sample of it in
// the keyword tests: the pages of a folder tree, a page's text without its
// markup, the same text reduced to its Hangul letters with every blank
// removed, and one indexing call on a text with what it reports.
//
// Invariants: pages come in path order, so a sample (every n-th page) is
// the same on every machine; a text is handed to the library as UTF-8 with
// its exact length, and a call counts as failed when it returns anything
// but 0 or leaves a message.
#ifndef TOOLS_KWDATA_KWPAGES_H
#define TOOLS_KWDATA_KWPAGES_H

#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "keywords/mardok.h"

namespace kwpages {

// Every *.html file below root, in path order.
inline void list_pages(const std::string& root, std::vector<std::string>* out) {
  DIR* d = opendir(root.c_str());
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    std::string path = root + "/" + n;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) list_pages(path, out);
    else if (n.size() > 5 && n.compare(n.size() - 5, 5, ".html") == 0) out->push_back(path);
  }
}

inline std::string read_file(const std::string& path) {
  std::string out;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

// The page without its tags.
inline std::string page_text(const std::string& html) {
  std::string out;
  bool in_tag = false;
  for (char c : html) {
    if (c == '<') in_tag = true;
    else if (c == '>') in_tag = false;
    else if (!in_tag) out.push_back(c);
  }
  return out;
}

// Only the Hangul syllables of a UTF-8 text (U+AC00..U+D7A3), one after the
// other: the hardest input for the analyser, one word of the whole text.
inline std::string hangul_only(const std::string& text) {
  std::string out;
  for (size_t i = 0; i + 2 < text.size(); i++) {
    unsigned char a = (unsigned char)text[i], b = (unsigned char)text[i + 1];
    unsigned cp = ((a & 0x0F) << 12) | ((b & 0x3F) << 6) | ((unsigned char)text[i + 2] & 0x3F);
    if ((a & 0xF0) == 0xE0 && cp >= 0xAC00 && cp <= 0xD7A3) {
      out.append(text, i, 3);
      i += 2;
    }
  }
  return out;
}

inline void ignore_terms(_term_data*, int, void*) {}

// One indexing call, the text in charset (1 code page 949, 2 UTF-8) and
// the terms in UTF-8; true when it did not fail. The message, when there is
// one, goes into why.
inline bool index_ok(mardok_extractor* x, const std::string& text, int charset, std::string* why) {
  char msg[1024] = "";
  int rc = MARDO_K_index_document_string(msg, x, ignore_terms, nullptr, text.c_str(), (int)text.size(), charset, 2);
  if (rc == 0 && msg[0] == 0) return true;
  *why = std::to_string(rc) + " " + msg;
  return false;
}

}  // namespace kwpages

#endif
