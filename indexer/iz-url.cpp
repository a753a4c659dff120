/*
 * Finds the folder of a page address and resolves links against such a folder, by text alone.
 * resolveUrl first counts the leading "../" parts of the link, then cuts that many parts off the
 * base.
 */
#include "indexer/iz-url.h"

#include <strings.h>

namespace {

bool hasHttpPrefix(const std::string& s) { return s.size() >= 7 && strncasecmp(s.c_str(), "http://", 7) == 0; }

}  // namespace

std::string getUrlFolder(const std::string& url) {
  size_t stop = hasHttpPrefix(url) ? 7 : 0;
  bool pageLike = false;
  std::string out = url;
  for (size_t i = url.size(); i-- > stop;) {
    char c = url[i];
    if (c == '/') {
      if (pageLike) out = url.substr(0, i + 1);
      break;
    }
    if (c == '&' || c == '.' || c == '=' || c == '?') pageLike = true;
  }
  if (out.empty() || out.back() != '/') out += '/';
  return out;
}

std::string resolveUrl(const std::string& base, const std::string& link) {
  if (hasHttpPrefix(link)) return link;
  if (base.empty()) return "";
  if (strcasecmp(link.c_str(), "about:blank") == 0) return "about:blank";
  size_t i = 0;
  if (i < link.size() && link[i] == '/') ++i;
  int up = 0;
  for (;;) {
    std::string rest = link.substr(i);
    if (rest.compare(0, 2, "./") == 0) {
      i += 2;
    } else if (rest == ".") {
      i += 1;
    } else if (rest.compare(0, 3, "../") == 0) {
      i += 3;
      ++up;
    } else if (rest == "..") {
      i += 2;
      ++up;
    } else {
      break;
    }
  }
  std::string b = base;
  if (!b.empty() && b.back() == '/') b.pop_back();
  size_t hostStart = hasHttpPrefix(b) ? 7 : 0;
  size_t floor = b.find('/', hostStart);
  if (floor == std::string::npos) floor = b.size();
  for (; up > 0; --up) {
    size_t cut = b.rfind('/');
    if (cut == std::string::npos || cut < floor) break;
    b.erase(cut);
  }
  return b + "/" + link.substr(i);
}
