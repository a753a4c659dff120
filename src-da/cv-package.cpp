/*
 * Walks a zip member's XML and keeps just the parts that the caller's tables name. cv_package_text
 * reads one member and lets TextVisitor turn element and text events into words, gaps and line
 * ends on the doc; cv_package_props does the same with PropVisitor, which appends to strings the
 * caller owns. Both visitors hold references to the caller's tables, so these must outlive the
 * walk. cv_numbered_members gives the reading order of members whose names carry a number.
 */
#include "src-da/cv-package.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src-da/cv-error.h"
#include "src-da/cv-xml.h"

namespace {

bool in(const std::vector<const char*>& names, const char* local) {
  for (const char* n : names) {
    if (strcmp(n, local) == 0) return true;
  }
  return false;
}

// The alternatives of markup compatibility: the element that holds the
// forms of one content, and its forms (OOXML's mc:AlternateContent, and
// the switch of HWPX's own markup).
struct Alternatives {
  const char* holder;
  const char* first;
  const char* other;
};
const Alternatives kAlternatives[] = {{"AlternateContent", "Choice", "Fallback"}, {"switch", "case", "default"}};

const Alternatives* holder_of(const char* local) {
  for (const Alternatives& a : kAlternatives) {
    if (strcmp(a.holder, local) == 0) return &a;
  }
  return nullptr;
}

// open_ mirrors the elements being read, from the root down to the current one. Elements inside an
// unread form are never pushed, only counted in skip_, so start and end must both test skip_ first
// to stay in step.
class TextVisitor : public CvXmlVisitor {
 public:
  TextVisitor(const CvTextMarkup& m, CvDoc& doc) : m_(m), doc_(doc) {}
  void start(const char* local, bool) override {
    if (skip_ > 0) {
      skip_++;
      return;
    }
    // This test and the one for object take open_.back() as the parent, so both must run before
    // the element itself is pushed.
    if (alternative(local)) {
      skip_ = 1;
      return;
    }
    bool object = m_.run != nullptr && !open_.empty() && open_.back().name == m_.run && !in(m_.text, local);
    open_.push_back({local, object, holder_of(local), false});
    if (object) doc_.gap();
    if (in(m_.para, local)) doc_.line();
    // A count, since text elements may nest. Text at any depth below one is kept: with "is" as the
    // text element, <is><t>a</t></is> yields a.
    if (in(m_.text, local)) depth_++;
    if (in(m_.tab, local)) doc_.add("\t", 1);
    if (in(m_.br, local)) doc_.add("\n", 1);
    if (in(m_.blank, local)) doc_.gap();
  }
  void end(const char* local) override {
    if (skip_ > 0) {
      skip_--;
      return;
    }
    if (!open_.empty()) {
      if (open_.back().object) doc_.gap();
      open_.pop_back();
    }
    if (in(m_.text, local) && depth_ > 0) depth_--;
    if (in(m_.para, local)) doc_.line();
  }
  void text(const char* utf8) override {
    if (depth_ > 0 && skip_ == 0) doc_.add(utf8, strlen(utf8));
  }

 private:
  // Whether local, opening now inside a holder of alternatives, is a form
  // after the one taken: the first form met is read, every later one not.
  bool alternative(const char* local) {
    if (open_.empty() || open_.back().holder == nullptr) return false;
    Open& h = open_.back();
    if (strcmp(local, h.holder->first) != 0 && strcmp(local, h.holder->other) != 0) return false;
    // With Choice, Choice, Fallback in one holder, the first sets taken and is read; the other two
    // are skipped.
    if (h.taken) return true;
    h.taken = true;
    return false;
  }

  struct Open {
    std::string name;
    bool object;                  // an inline object of a run
    const Alternatives* holder;   // it holds alternative forms
    bool taken;                   // one of them was read
  };
  const CvTextMarkup& m_;
  CvDoc& doc_;
  int depth_ = 0;
  int skip_ = 0;  // elements open inside a form not read
  std::vector<Open> open_;
};

class PropVisitor : public CvXmlVisitor {
 public:
  explicit PropVisitor(const std::vector<std::pair<const char*, std::string*>>& f) : fields_(f) {}
  void start(const char* local, bool) override {
    current_ = nullptr;
    for (const auto& f : fields_) {
      // A value that already has text is left alone, so a repeated element does not append to it.
      if (strcmp(f.first, local) == 0 && f.second->empty()) current_ = f.second;
    }
  }
  void end(const char*) override { current_ = nullptr; }
  void text(const char* utf8) override {
    if (current_ != nullptr) *current_ += utf8;
  }

 private:
  const std::vector<std::pair<const char*, std::string*>>& fields_;
  std::string* current_ = nullptr;
};

}  // namespace

int cv_package_text(const CvZip& z, const char* name, const CvTextMarkup& m, CvDoc& doc) {
  std::string xml;
  int r = z.read(name, xml, doc);
  if (r != CV_OK) return r;
  TextVisitor v(m, doc);
  cv_xml_walk(xml, v);
  doc.line();
  return CV_OK;
}

void cv_package_props(const CvZip& z, const char* name, CvDoc& doc,
                      const std::vector<std::pair<const char*, std::string*>>& fields) {
  std::string xml;
  if (z.read(name, xml, doc) != CV_OK) return;
  PropVisitor v(fields);
  cv_xml_walk(xml, v);
}

std::vector<std::string> cv_numbered_members(const CvZip& z, const char* prefix, const char* suffix) {
  std::vector<std::pair<long, std::string>> found;
  size_t plen = strlen(prefix), slen = strlen(suffix);
  for (const std::string& name : z.names()) {
    // The length test comes first: it keeps the subtraction below from wrapping and leaves at
    // least one character between prefix and suffix.
    if (name.size() <= plen + slen || name.compare(0, plen, prefix) != 0 ||
        name.compare(name.size() - slen, slen, suffix) != 0) {
      continue;
    }
    std::string digits = name.substr(plen, name.size() - plen - slen);
    // Nine digits at most, so that the number fits even a 32-bit long.
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    found.push_back({strtol(digits.c_str(), nullptr, 10), name});
  }
  // Sorted by number, then by name when numbers are equal: slide2 comes before slide10, and
  // slide01 before slide1.
  std::sort(found.begin(), found.end());
  std::vector<std::string> out;
  for (auto& f : found) out.push_back(f.second);
  return out;
}
