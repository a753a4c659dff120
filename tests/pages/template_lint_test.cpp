// The template lint: every variable or array cell a template writes out goes
// through one of the page-script filters unless it is an html cell the page
// layer escapes itself (html-src/html-cells.txt: a whole variable or array,
// or named columns of an array, written with a literal column); no variable
// is written where a script runs (a javascript: address, an on... handler,
// a <script> element), whatever its filter: no filter makes a text safe
// there; the markup holds no script and no style of its own (the server's
// content policy runs neither); every template declares its code page; no
// loop runs over an array's .rows (arrays keep stale trailing rows, their
// count variables say how many are current).
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/pages/whole-file.h"

namespace {

// "name" for a whole variable or array, "name col" for one column of an
// array (the file's lines "name col col ..." give one entry per column).
std::set<std::string> htmlCells() {
  std::set<std::string> names;
  std::istringstream in(wholeFile(std::filesystem::path(TQV_SOURCE_DIR) / "html-src/html-cells.txt"));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string name, col;
    words >> name;
    if (!(words >> col)) names.insert(name);
    else
      do names.insert(name + " " + col);
      while (words >> col);
  }
  return names;
}

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// True when the whole expression is one filter call: encodeX( ... ) with
// the first "(" closed by the last ")".
bool wholeFiltered(const std::string& expr) {
  static const std::regex call("^(encodeHtml|encodeJscript|encodeUrl|encodePre)\\s*\\(");
  std::smatch m;
  if (!std::regex_search(expr, m, call) || expr.back() != ')') return false;
  int depth = 0;
  bool inString = false;
  for (size_t i = m.length(0) - 1; i < expr.size(); i++) {
    char c = expr[i];
    if (inString) {
      if (c == '\\') i++;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '(') depth++;
    else if (c == ')' && --depth == 0) return i == expr.size() - 1;
  }
  return false;
}

// The @names an expression reads, each with its column ("name col") when
// it is an array cell with a literal column.
std::vector<std::pair<std::string, std::string>> namesIn(const std::string& expr) {
  static const std::regex name("@([A-Za-z_][A-Za-z0-9_]*)(\\[[^\\]]*\\]\\[\\s*([0-9]+)\\s*\\])?");
  std::vector<std::pair<std::string, std::string>> out;
  for (auto it = std::sregex_iterator(expr.begin(), expr.end(), name); it != std::sregex_iterator(); ++it)
    out.emplace_back((*it)[1], (*it)[3].matched ? (*it)[1].str() + " " + (*it)[3].str() : "");
  return out;
}

void checkWritten(const std::string& expr, const std::set<std::string>& html,
                  std::vector<std::string>& problems) {
  auto names = namesIn(expr);
  if (names.empty() || wholeFiltered(expr)) return;
  for (const auto& [n, cell] : names)
    if (!html.count(n) && (cell.empty() || !html.count(cell)))
      problems.push_back("unfiltered @" + n + " in \"" + expr + "\"");
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// The template's own markup: every <% ... %> block blanked (so its "<" and
// ">" are no markup), the rest as written, in lower case.
std::string markupOf(const std::string& text) {
  std::string out = lower(text);
  for (size_t at = out.find("<%"); at != std::string::npos; at = out.find("<%", at)) {
    size_t end = out.find("%>", at);
    end = end == std::string::npos ? out.size() : end + 2;
    for (size_t i = at; i < end; i++) out[i] = ' ';
    at = end;
  }
  return out;
}

// Whether a block at offset `at` is written where a script runs: inside a
// <script> element (or its tag), in an on... attribute, or in a
// javascript: address. `markup` is markupOf the template.
std::string scriptContext(const std::string& markup, size_t at) {
  size_t script = markup.rfind("<script", at);
  if (script != std::string::npos && markup.find("</script", script) > at) return "a <script> element";
  size_t open = markup.rfind('<', at), close = markup.rfind('>', at);
  if (open == std::string::npos || (close != std::string::npos && close > open)) return "";
  // Inside a tag: the attribute whose value this is, if any.
  static const std::regex attribute("([a-z_:][-a-z0-9_:.]*)\\s*=\\s*(\"[^\"]*|'[^']*|[^\\s\"'>]*)$");
  std::string tag = markup.substr(open, at - open);
  std::smatch m;
  if (!std::regex_search(tag, m, attribute)) return "";
  std::string name = m[1], value = m[2];
  if (name.rfind("on", 0) == 0) return "an " + name + " attribute";
  size_t v = value.find_first_not_of("\"' \t\r\n");
  if (v != std::string::npos && value.compare(v, 11, "javascript:") == 0) return "a javascript: address";
  return "";
}

// Script and style of the markup itself, which the content policy refuses.
void checkMarkup(const std::string& markup, std::vector<std::string>& problems) {
  static const std::regex tag("<([a-z][a-z0-9]*)([^>]*)>");
  static const std::regex handler("(^|\\s)(on[a-z]+)\\s*=");
  static const std::regex style("(^|\\s)style\\s*=");
  for (auto it = std::sregex_iterator(markup.begin(), markup.end(), tag); it != std::sregex_iterator(); ++it) {
    std::string name = (*it)[1], attributes = (*it)[2];
    std::smatch m;
    if (std::regex_search(attributes, m, handler)) problems.push_back("inline handler " + m[2].str() + " on <" + name);
    if (std::regex_search(attributes, style)) problems.push_back("inline style on <" + name);
    if (name == "style") problems.push_back("a <style> element");
    if (name == "script") {
      size_t body = static_cast<size_t>(it->position(0) + it->length(0));
      size_t end = markup.find("</script", body);
      std::string inside = markup.substr(body, end == std::string::npos ? std::string::npos : end - body);
      if (attributes.find("src") == std::string::npos || !trim(inside).empty())
        problems.push_back("an inline <script>");
    }
  }
  if (markup.find("javascript:") != std::string::npos) problems.push_back("a javascript: address");
}

std::vector<std::string> lint(const std::string& text, const std::set<std::string>& html) {
  std::vector<std::string> problems;
  if (text.find("<meta charset=\"euc-kr\">") == std::string::npos)
    problems.push_back("no <meta charset=\"euc-kr\">");
  const std::string markup = markupOf(text);
  checkMarkup(markup, problems);
  for (size_t at = text.find("<%"); at != std::string::npos; at = text.find("<%", at + 2)) {
    size_t end = text.find("%>", at);
    if (end == std::string::npos) {
      problems.push_back("unclosed <%");
      break;
    }
    bool expr = text.compare(at, 3, "<%=") == 0;
    std::string body = text.substr(at + (expr ? 3 : 2), end - at - (expr ? 3 : 2));
    if (body.find(".rows") != std::string::npos) problems.push_back("loop over .rows: " + trim(body));
    static const std::regex write("write\\s*\\((.*?)\\)\\s*;");
    bool writes = expr || std::regex_search(body, write);
    std::string context = writes && !namesIn(body).empty() ? scriptContext(markup, at) : "";
    if (!context.empty()) problems.push_back("variable in " + context + ": " + trim(body));
    if (expr) {
      checkWritten(trim(body), html, problems);
      continue;
    }
    for (auto it = std::sregex_iterator(body.begin(), body.end(), write); it != std::sregex_iterator(); ++it)
      checkWritten(trim((*it)[1]), html, problems);
  }
  return problems;
}

TEST(TemplateLint, CatchesWhatItMust) {
  const std::set<std::string> html = {"result_item_doc", "result_item_web 3"};
  const std::string head = "<meta charset=\"euc-kr\">";
  struct Case {
    std::string text;
    size_t problems;
  } cases[] = {
      {head + "<%= encodeHtml(@ui_query) %>", 0},
      {head + "<%= encodeJscript(@a + @b) %>", 0},
      {head + "<%= encodeUrl(@ct_item[i][1]) %><%= @result_item_doc[i][0] %>", 0},
      {head + "<%= \"plain\" %><% i = 0; while (i < @ct_max_cnt) i++; end %>", 0},
      {head + "<%= @ui_query %>", 1},
      {head + "<%= @ct_item[i][0] %>", 1},
      {head + "<%= @result_item_web[i][3] %><%= @result_item_web[i][ 3 ] %>", 0},
      {head + "<%= @result_item_web[i][2] %>", 1},
      {head + "<%= @result_item_web[i][c] %>", 1},
      {head + "<%= encodeHtml(@a) + @b %>", 2},
      {head + "<%= encodeHtml(\")\") + @b %>", 1},
      {head + "<% write(@error_message); %>", 1},
      {head + "<% while (i < @items.rows) i++; end %>", 1},
      {"<%= encodeHtml(@x) %>", 1},
      // Where a script runs no filter helps: the address, the handler, the
      // element (each also a fault of the markup itself).
      {head + "<a href=\"javascript:OpenItem('<%= encodeJscript(@k) %>', 0);\">x</a>", 2},
      {head + "<a href=' JavaScript:<% if (@a) %>f(<%= encodeJscript(@k) %>)<% endif %>'>x</a>", 2},
      {head + "<a href=\"#\" onclick=\"f('<%= encodeJscript(@k) %>')\">x</a>", 2},
      {head + "<b ONMOUSEOVER=<%= encodeJscript(@k) %>>x</b>", 2},
      {head + "<script>var q = '<%= encodeJscript(@q) %>';</script>", 2},
      {head + "<script src=\"/js/<%= encodeUrl(@q) %>.js\"></script>", 1},
      // Data attributes, ordinary addresses and text after a script are fine.
      {head + "<a href=\"#\" data-call=\"OpenItem\" data-arg1=\"<%= encodeHtml(@k) %>\">x</a>", 0},
      {head + "<a href=\"/run.run*?q=<%= encodeUrl(@q) %>\" class=\"on\">x</a>", 0},
      {head + "<script src=\"/js/tqv.js\"></script><p><%= encodeHtml(@q) %></p>", 0},
      {head + "<% if (p > 1) %><p title=\"<%= encodeHtml(@t) %>\">x</p><% endif %>", 0},
      // Script and style of the markup itself.
      {head + "<script>document.title = 'x';</script>", 1},
      {head + "<li style=\"width: 3px\">x</li><style>p {}</style>", 2},
      {head + "<img src=x onerror=\"alert(1)\">", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(lint(c.text, html).size(), c.problems) << c.text;
}

TEST(TemplateLint, EveryTemplateOfTheRepositoryPasses) {
  std::set<std::string> html = htmlCells();
  int templates = 0;
  // Build folders hold converted copies, tests/ holds fixtures of other
  // engines' test pages, and fuzz/ holds outside pages that readers are fed.
  auto it = std::filesystem::recursive_directory_iterator(TQV_SOURCE_DIR);
  for (; it != std::filesystem::recursive_directory_iterator(); ++it) {
    const auto& e = *it;
    std::string rel = std::filesystem::relative(e.path(), TQV_SOURCE_DIR).string();
    if (e.is_directory() && it.depth() == 0 &&
        (rel.rfind("build", 0) == 0 || rel[0] == '.' || rel == "tests" || rel == "fuzz")) {
      it.disable_recursion_pending();
      continue;
    }
    if (!e.is_regular_file() || e.path().extension() != ".html") continue;
    templates++;
    for (const std::string& p : lint(wholeFile(e.path()), html)) ADD_FAILURE() << rel << ": " << p;
  }
  EXPECT_GE(templates, 3);
}

}  // namespace
