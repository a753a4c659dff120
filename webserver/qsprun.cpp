// qsprun: renders one page template and prints the page.
//
//   qsprun [-a NAME=FILE]... TEMPLATE [NAME=VALUE]...
//
// Each NAME=VALUE becomes a text variable (@NAME). Each -a NAME=FILE becomes
// an array (@NAME[row][col]): one row per line of FILE, cells separated by
// tabs, as many columns as the widest row. The page goes to standard output,
// diagnostics to standard error. Exit status 0 when the template compiled
// and ran to the end, 1 when it did not, 2 for a bad command line.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "webserver/qsp-cache.h"
#include "webserver/qsp-cgi.h"

namespace {

int usage() {
  fprintf(stderr, "usage: qsprun [-a NAME=FILE]... TEMPLATE [NAME=VALUE]...\n");
  return 2;
}

bool loadArray(QCgi& cgi, const std::string& name, const char* path) {
  std::string content;
  if (!qspReadFile(path, content)) {
    fprintf(stderr, "qsprun: cannot read array file '%s'\n", path);
    return false;
  }
  std::vector<std::vector<std::string>> rows;
  size_t cols = 0;
  for (size_t start = 0; start < content.size();) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> cells;
    for (size_t c = 0;;) {
      size_t tab = line.find('\t', c);
      cells.push_back(line.substr(c, tab == std::string::npos ? std::string::npos : tab - c));
      if (tab == std::string::npos) break;
      c = tab + 1;
    }
    cols = cells.size() > cols ? cells.size() : cols;
    rows.push_back(std::move(cells));
    start = end + 1;
  }
  if (rows.size() > INT32_MAX || cols > INT32_MAX ||
      !cgi.declareArray(name, (int32_t)rows.size(), (int32_t)cols))
    return false;
  for (size_t r = 0; r < rows.size(); r++)
    for (size_t c = 0; c < rows[r].size(); c++)
      if (!cgi.putArray(name, (int32_t)r, (int32_t)c, rows[r][c])) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCgi cgi;
  int i = 1;
  for (; i < argc && strcmp(argv[i], "-a") == 0; i += 2) {
    if (i + 1 >= argc) return usage();
    const char* eq = strchr(argv[i + 1], '=');
    if (eq == nullptr || eq == argv[i + 1]) return usage();
    if (!loadArray(cgi, std::string(argv[i + 1], (size_t)(eq - argv[i + 1])), eq + 1)) return 1;
  }
  if (i >= argc) return usage();
  const char* path = argv[i++];
  for (; i < argc; i++) {
    const char* eq = strchr(argv[i], '=');
    if (eq == nullptr || eq == argv[i]) return usage();
    cgi.put(std::string(argv[i], (size_t)(eq - argv[i])), std::string(eq + 1));
  }
  return cgi.runScript(path, nullptr) ? 0 : 1;
}
