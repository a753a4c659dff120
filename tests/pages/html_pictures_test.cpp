// Every picture, style sheet and script the pages name below the document
// root is in the built html tree (the one that is installed), in the format
// its name says: the static names in the templates and style sheets, and
// the picture paths the page layer and the server write into pages, cells
// and answers themselves. A missing one is a broken picture in front of a
// person, or a failed "/run.alive".
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "tests/pages/whole-file.h"
#include "tests/tqv-test-paths.h"

namespace {

namespace fs = std::filesystem;

void collect(const fs::path& folder, const std::set<std::string>& extensions, const std::regex& pattern,
             std::set<std::string>* names) {
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file() || extensions.count(e.path().extension().string()) == 0) continue;
    std::string text = wholeFile(e.path());
    for (std::sregex_iterator m(text.begin(), text.end(), pattern), end; m != end; ++m) {
      std::string name = (*m)[1].str();
      names->insert(name[0] == '/' ? name.substr(1) : name);
    }
  }
}

// The templates' own names: src, href and background values and CSS url()
// that are a file of the root (the icon folder "/icon/" is a root of its
// own, "/run." paths are routes, a "<%" value is filled in by the page).
std::set<std::string> templateNames() {
  static const std::regex ref(
      "(?:(?:src|href|background)\\s*=\\s*[\"']|url\\(\\s*[\"']?)"
      "(/(?!icon/|run\\.|/)[^\"'<>()\\s?#]+\\.(?:gif|png|svg|jpe?g|css|js))");
  std::set<std::string> names;
  collect(fs::path(tqvTestPath("TQV_SOURCE_DIR")) / "html-src", {".html", ".css", ".js"}, ref, &names);
  return names;
}

// The picture paths in the web server's code: the skin and img folders of
// the root, absolute or relative to a page at the root.
std::set<std::string> codeNames() {
  static const std::regex ref("\"(/?(?:skin|img)/[A-Za-z0-9_./-]+\\.(?:gif|png|svg|jpe?g))");
  std::set<std::string> names;
  collect(fs::path(tqvTestPath("TQV_SOURCE_DIR")) / "webserver", {".cpp"}, ref, &names);
  return names;
}

bool formatMatchesName(const std::string& name, const std::string& bytes) {
  std::string ext = fs::path(name).extension().string();
  if (ext == ".gif") return bytes.rfind("GIF89a", 0) == 0 || bytes.rfind("GIF87a", 0) == 0;
  if (ext == ".png") return bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0;
  if (ext == ".svg") return bytes.find("<svg") != std::string::npos;
  if (ext == ".jpg" || ext == ".jpeg") return bytes.rfind("\xFF\xD8\xFF", 0) == 0;
  return !bytes.empty();
}

TEST(HtmlPictures, EveryNamedFileIsInTheInstalledTreeInItsFormat) {
  std::set<std::string> fromTemplates = templateNames(), fromCode = codeNames();
  // The scans see what they are for: the shared style sheet and the date
  // table's rule.
  ASSERT_EQ(fromTemplates.count("css/tqv.css"), 1u);
  ASSERT_EQ(fromCode.count("skin/default/image/tab_line.gif"), 1u);
  std::set<std::string> all = fromTemplates;
  all.insert(fromCode.begin(), fromCode.end());
  fs::path html = tqvTestPath("TQV_HTML_DIR");
  std::string missing, malformed;
  for (const std::string& name : all) {
    if (!fs::is_regular_file(html / name)) missing += " " + name;
    else if (!formatMatchesName(name, wholeFile(html / name))) malformed += " " + name;
  }
  EXPECT_EQ(missing, "") << "not in " << html;
  EXPECT_EQ(malformed, "");
}

}  // namespace
