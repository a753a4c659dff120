/*
 * Walks html-src, passes the bytes of its regular files other than .txt through toPageText, and
 * writes each result at the same relative path under html.
 */
#include "webserver/pages/testing/install-templates.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "webserver/pages/page-text.h"

bool installPageTemplates(const std::string& source, const std::string& root) {
  namespace fs = std::filesystem;
  fs::path src = fs::path(source) / "html-src";
  std::error_code ec;
  // A missing html-src sets ec and yields no entries, so the function returns false.
  for (const auto& e : fs::recursive_directory_iterator(src, ec)) {
    if (!e.is_regular_file() || e.path().extension() == ".txt") continue;
    fs::path out = fs::path(root) / "html" / fs::relative(e.path(), src);
    fs::create_directories(out.parent_path(), ec);
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::ofstream f(out, std::ios::binary | std::ios::trunc);
    f << toPageText(text.str());
    if (!f) return false;
  }
  return !ec;
}
