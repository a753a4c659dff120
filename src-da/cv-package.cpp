#include "src-da/cv-package.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "src-da/cv-error.h"
#include "src-da/cv-xml.h"

namespace {

bool in(const std::vector<const char*>& names, const char* local) {
  for (const char* n : names) {
    if (strcmp(n, local) == 0) return true;
  }
  return false;
}

class TextVisitor : public CvXmlVisitor {
 public:
  TextVisitor(const CvTextMarkup& m, CvDoc& doc) : m_(m), doc_(doc) {}
  void start(const char* local, bool) override {
    if (in(m_.text, local)) depth_++;
    if (in(m_.tab, local)) doc_.add("\t", 1);
    if (in(m_.br, local)) doc_.add("\n", 1);
  }
  void end(const char* local) override {
    if (in(m_.text, local) && depth_ > 0) depth_--;
    if (in(m_.para, local)) doc_.line();
  }
  void text(const char* utf8) override {
    if (depth_ > 0) doc_.add(utf8, strlen(utf8));
  }

 private:
  const CvTextMarkup& m_;
  CvDoc& doc_;
  int depth_ = 0;
};

class PropVisitor : public CvXmlVisitor {
 public:
  explicit PropVisitor(const std::vector<std::pair<const char*, std::string*>>& f) : fields_(f) {}
  void start(const char* local, bool) override {
    current_ = nullptr;
    for (const auto& f : fields_) {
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
    if (name.size() <= plen + slen || name.compare(0, plen, prefix) != 0 ||
        name.compare(name.size() - slen, slen, suffix) != 0) {
      continue;
    }
    std::string digits = name.substr(plen, name.size() - plen - slen);
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    found.push_back({strtol(digits.c_str(), nullptr, 10), name});
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> out;
  for (auto& f : found) out.push_back(f.second);
  return out;
}
