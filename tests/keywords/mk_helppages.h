// The Korean GIMP manual (gimp-help-ko, installed by tools/deps.sh) as test
// text: its page files in name order and a page's text with the markup
// dropped (tags only: entities stay as written).
#ifndef TESTS_KEYWORDS_MK_HELPPAGES_H
#define TESTS_KEYWORDS_MK_HELPPAGES_H

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mk_dicfile.h"

namespace mkt {

inline const char* help_pages_dir() { return "/usr/share/gimp/2.0/help/ko"; }

// The .html files of the manual, sorted; none when it is not installed.
inline std::vector<std::string> help_page_names() {
  std::vector<std::string> names;
  if (DIR* dir = opendir(help_pages_dir())) {
    while (dirent* e = readdir(dir)) {
      std::string n = e->d_name;
      if (n.size() > 5 && n.compare(n.size() - 5, 5, ".html") == 0) names.push_back(n);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline std::string text_of_html(const std::vector<uint8_t>& html) {
  std::string out;
  bool in_tag = false;
  for (uint8_t c : html) {
    if (c == '<') in_tag = true;
    else if (c == '>') in_tag = false;
    else if (!in_tag) out.push_back((char)c);
  }
  return out;
}

// A page's text in UTF-8, the markup dropped.
inline std::string help_page_text(const std::string& name) {
  return text_of_html(read_bytes(std::string(help_pages_dir()) + "/" + name));
}

}  // namespace mkt

#endif
