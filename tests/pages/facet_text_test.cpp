// The facet lists of every results template, each list's loop run alone
// over a store of known rows: one spelling for every entry, "name (count)"
// with the count in thousands, whether the page gave the count already
// formatted (the other extensions, the years) or as a plain number that
// the template groups itself (the five fixed extensions, whose formatted
// cell has no blank before its parenthesis).
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/pages/whole-file.h"
#include "webserver/qsp-cgi.h"
#include "webserver/qsp-parse.h"

namespace {

// The line of the template that holds `loop`, or "" without one.
std::string lineWith(const std::string& text, const std::string& loop) {
  size_t at = text.find(loop);
  if (at == std::string::npos) return "";
  size_t start = text.rfind('\n', at), end = text.find('\n', at);
  start = start == std::string::npos ? 0 : start + 1;
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The texts of the links the line writes over the store.
std::vector<std::string> linkTexts(QCgi& cgi, const std::string& line, std::string& problems) {
  QspProgram prog;
  QspDiag diag;
  std::string kept;
  diag.fd = -1;
  diag.keep = &kept;
  std::string out;
  if (qspCompile(line, prog, diag) != 0 || !cgi.runProgram(prog, &out)) {
    problems = kept;
    return {};
  }
  std::vector<std::string> texts;
  static const std::regex link("<a [^>]*>([^<]*)</a>");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), link); it != std::sregex_iterator(); ++it)
    texts.push_back((*it)[1]);
  return texts;
}

struct Row {
  std::vector<std::string> cells;
  std::string shown;
};

void fill(QCgi& cgi, const char* array, const char* count, const std::vector<Row>& rows, int cols) {
  cgi.declareArray(array, (int32_t)rows.size(), cols);
  for (size_t r = 0; r < rows.size(); r++)
    for (size_t c = 0; c < rows[r].cells.size(); c++) cgi.putArray(array, (int32_t)r, (int32_t)c, rows[r].cells[c]);
  cgi.put(count, (int32_t)rows.size());
}

TEST(FacetText, EveryListOfEveryTemplateSpellsItsEntriesAlike) {
  // The five fixed extensions: the lower-case name, the page's formatted
  // cell (not shown), the count as the page or the shared server gave it.
  const std::vector<Row> special = {
      {{"doc", "doc(0)", "0"}, "doc (0)"},
      {{"xls", "xls(7)", "7"}, "xls (7)"},
      {{"ppt", "ppt(999)", "999"}, "ppt (999)"},
      {{"hwp", "hwp(1,000)", "1000"}, "hwp (1,000)"},
      {{"pdf", "pdf(1,005)", "1005"}, "pdf (1,005)"},
      {{"jpg", "", "1050"}, "jpg (1,050)"},
      {{"png", "", "1000000"}, "png (1,000,000)"},
      {{"gif", "", "1234567"}, "gif (1,234,567)"},
      {{"bmp", "", "2147483647"}, "bmp (2,147,483,647)"},
      // What a shared server may send where a number belongs.
      {{"ico", "", ""}, "ico (0)"},
      {{"mp3", "", "-5"}, "mp3 (-5)"},
      {{"ogg", "", "99999999999"}, "ogg (2,147,483,647)"},
  };
  const std::vector<Row> others = {
      {{"txt", "txt (1,234)"}, "txt (1,234)"},
      {{"", "확장자 없음 (3)"}, "확장자 없음 (3)"},
  };
  const std::vector<Row> years = {
      {{"2008", "1,234", "year", "selected", "sub"}, "2008 (1,234)"},
      {{"2007", "5", "year", "", ""}, "2007 (5)"},
  };
  // Months: the number of the month in Korean; a month outside 01-12
  // (the page gives it no name) as it was stored.
  const std::vector<Row> months = {
      {{"12", "1,001", "month", "", "", "Dec"}, "12월 (1,001)"},
      {{"03", "12", "month", "selected", "", "Mar"}, "3월 (12)"},
      {{"13", "1", "month", "", "", ""}, "13 (1)"},
  };
  const struct {
    const char* loop;
    const char* array;
    const char* count;
    int cols;
    const std::vector<Row>* rows;
  } lists[] = {
      {"while (i < @special_ext_cnt)", "special_ext", "special_ext_cnt", 3, &special},
      {"while (i < @etc_ext_cnt)", "etc_ext", "etc_ext_cnt", 2, &others},
      {"while (i < @date_item_cnt)", "date_item", "date_item_cnt", 5, &years},
      {"while (i < @date_item_mon_cnt)", "date_mon_item", "date_item_mon_cnt", 6, &months},
  };
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(TQV_SOURCE_DIR) / "html-src")) {
    if (entry.path().extension() != ".html") continue;
    const std::string text = wholeFile(entry.path());
    for (const auto& list : lists) {
      std::string line = lineWith(text, list.loop);
      if (line.empty()) continue;
      QCgi cgi;
      for (const char* name : {"cgi_target", "search_category", "ui_query", "open_item"}) cgi.put(name, "1");
      fill(cgi, list.array, list.count, *list.rows, list.cols);
      std::string problems;
      std::vector<std::string> shown = linkTexts(cgi, line, problems);
      std::vector<std::string> want;
      for (const Row& r : *list.rows) want.push_back(r.shown);
      EXPECT_EQ(shown, want) << entry.path().filename() << ", " << list.array << ": " << problems;
      checked++;
    }
  }
  // The six local and six shared-server category pages with both extension
  // lists, and web pages and messenger with the dates only.
  EXPECT_EQ(checked, 12 * 4 + 2 * 2);
}

}  // namespace
