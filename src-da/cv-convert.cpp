#include "src-da/cv-convert.h"

#include <string.h>

#include "src-da/cv-charset.h"
#include "src-da/cv-error.h"
#include "src-da/cv-read.h"

namespace {

// Converts a value, with the characters that end a value or a line made
// blanks.
void value(const std::string& utf8, const char* stop, std::string& out) {
  std::string v = utf8;
  for (char& c : v) {
    if (c != 0 && strchr(stop, c) != nullptr) c = ' ';
  }
  cv_write_cp949(v.data(), v.size(), out, CV_OUTPUT_MAX - 8);
}

}  // namespace

void cv_write_summary(const CvSummary& s, std::string& out) {
  const std::pair<const char*, const std::string*> lines[] = {
      {"Format   : [", &s.format},   {"Program  : [", &s.program}, {"Title    : [", &s.title},
      {"Author   : [", &s.author},   {"Last     : [", &s.last},    {"Subject  : [", &s.subject},
      {"Keywords : [", &s.keywords}, {"Revision : [", &s.revision}, {"Template : [", &s.templ},
      {"Comments : [", &s.comments},
  };
  for (const auto& line : lines) {
    if (line.second->empty() && line.second != &s.format) continue;
    out += line.first;
    value(*line.second, "\r\n]", out);
    out += "]\r\n";
  }
}

void cv_write_members(const std::vector<std::string>& names, std::string& out) {
  for (const std::string& name : names) {
    if (out.size() >= CV_OUTPUT_MAX - 1) break;
    value(name, "\r\n", out);
    out += '\n';
  }
}

int cv_convert(int want, const unsigned char* d, size_t n, std::string& out, const char* path) {
  out.clear();
  CvDoc doc;
  doc.want = want;
  doc.path = path;
  int r = cv_read(d, n, doc, nullptr);
  if (want == CV_WANT_SUMMARY) {
    // A summary always has its format line, whatever the reader made of the
    // rest; only a password or an exhausted memory stops it.
    if (r != CV_PASSWORD && r != CV_NO_MEMORY) r = CV_OK;
    if (r == CV_OK) cv_write_summary(doc.summary, out);
    return r;
  }
  if (r != CV_OK) return r;
  if (want == CV_WANT_TEXT && doc.over_budget && doc.text.empty()) return CV_OVER_BUDGET;
  if (want == CV_WANT_LIST) {
    cv_write_members(doc.members, out);
  } else {
    cv_write_cp949(doc.text.data(), doc.text.size(), out, CV_OUTPUT_MAX);
  }
  return CV_OK;
}
