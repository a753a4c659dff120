// DWF and DWFx drawing packages (libzip + libxml2), and the drawing
// formats that have no filter at all.
//
// DWF 6 and later: "(DWF V06.00)" and a zip package (its offsets counted
// from the file's start or from the package's); earlier versions are a
// stream of drawing opcodes and have no filter. DWFx: an OPC zip package
// holding a document sequence (a member ending in ".fdseq").
//
// The W2D drawing streams are not read. What is read are the package's
// XML parts: the properties of the manifest and the descriptors
// (<Property name="..." value="..."/>; Title, Subject, Author, Keywords,
// Comments or Description, and Creator or Source Product Name as the
// program) and of an OPC core-properties part; as text, the titles of the
// manifest's sections and the strings of the DWFx fixed pages
// (<Glyphs UnicodeString="...">).
//
// DWG ("AC10" and two digits) has no reader in Debian: a text request
// gives CV_NO_FILTER, a summary only the format with its version name.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "src-da/cv-error.h"
#include "src-da/cv-package.h"
#include "src-da/cv-read.h"
#include "src-da/cv-xml.h"
#include "src-da/cv-zip.h"

namespace {

bool ends_with(const std::string& s, const char* suffix) {
  size_t n = strlen(suffix);
  return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

std::string base_name(const std::string& s) {
  size_t slash = s.rfind('/');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

class Parts : public CvXmlVisitor {
 public:
  explicit Parts(CvDoc& doc) : doc_(doc) {}
  void start(const char* local, bool) override {
    if (strcmp(local, "Property") == 0) {
      property(attr("name"), attr("value"));
    } else if (doc_.want == CV_WANT_TEXT && strcmp(local, "Section") == 0) {
      line(attr("title"));
    } else if (doc_.want == CV_WANT_TEXT && strcmp(local, "Glyphs") == 0) {
      line(attr("UnicodeString"));
    }
  }
  void end(const char*) override {}
  void text(const char*) override {}

 private:
  void line(const std::string& s) {
    if (s.empty()) return;
    doc_.add(s);
    doc_.line();
  }
  void property(const std::string& name, const std::string& value) {
    CvSummary& s = doc_.summary;
    std::string* to = nullptr;
    const char* n = name.c_str();
    if (strcasecmp(n, "Title") == 0) to = &s.title;
    if (strcasecmp(n, "Subject") == 0) to = &s.subject;
    if (strcasecmp(n, "Author") == 0) to = &s.author;
    if (strcasecmp(n, "Keywords") == 0) to = &s.keywords;
    if (strcasecmp(n, "Comments") == 0 || strcasecmp(n, "Description") == 0) to = &s.comments;
    if (strcasecmp(n, "Creator") == 0 || strcasecmp(n, "Source Product Name") == 0) to = &s.program;
    if (to != nullptr && to->empty()) *to = value;
  }
  CvDoc& doc_;
};

int read_package(const CvZip& z, CvDoc& doc) {
  for (const std::string& name : z.names()) {
    if (doc.full) break;
    std::string base = base_name(name);
    bool props = strcasecmp(base.c_str(), "manifest.xml") == 0 || strcasecmp(base.c_str(), "descriptor.xml") == 0 ||
                 ends_with(name, ".dsd");
    bool page = doc.want == CV_WANT_TEXT && ends_with(name, ".fpage");
    if (!props && !page) continue;
    std::string xml;
    if (z.read(name.c_str(), xml, doc) != CV_OK) continue;
    Parts v(doc);
    cv_xml_walk(xml, v);
  }
  if (doc.want == CV_WANT_SUMMARY) {
    CvSummary& s = doc.summary;
    for (const std::string& name : z.names()) {
      if (!ends_with(name, "core.xml") && !ends_with(name, ".psmdcp")) continue;
      cv_package_props(z, name.c_str(), doc,
                       {{"title", &s.title}, {"subject", &s.subject}, {"creator", &s.author},
                        {"keywords", &s.keywords}, {"description", &s.comments}});
    }
  }
  return CV_OK;
}

}  // namespace

int cv_read_dwf(const unsigned char* d, size_t n, CvDoc& doc) {
  if (n < 12 || !isdigit(d[6]) || !isdigit(d[7]) || (d[6] - '0') * 10 + (d[7] - '0') < 6) return CV_NO_FILTER;
  CvZip z;
  if (!z.open(d, n)) {
    const unsigned char* zip = static_cast<const unsigned char*>(memmem(d, n < 64 ? n : 64, "PK\x03\x04", 4));
    if (zip == nullptr || !z.open(zip, n - static_cast<size_t>(zip - d))) return CV_BAD_FORMAT;
  }
  return read_package(z, doc);
}

int cv_read_dwfx(const unsigned char* d, size_t n, CvDoc& doc) {
  CvZip z;
  if (!z.open(d, n)) return CV_BAD_FORMAT;
  return read_package(z, doc);
}

int cv_read_dwg(const unsigned char* d, size_t n, CvDoc& doc) {
  if (doc.want != CV_WANT_SUMMARY) return CV_NO_FILTER;
  static const struct {
    const char* code;
    const char* release;
  } kReleases[] = {
      {"AC1001", "2.22"}, {"AC1002", "2.50"}, {"AC1003", "2.60"}, {"AC1004", "R9"},   {"AC1006", "R10"},
      {"AC1009", "R11/R12"}, {"AC1012", "R13"}, {"AC1014", "R14"}, {"AC1015", "2000"}, {"AC1018", "2004"},
      {"AC1021", "2007"}, {"AC1024", "2010"}, {"AC1027", "2013"}, {"AC1032", "2018"},
  };
  std::string code(reinterpret_cast<const char*>(d), n < 6 ? n : 6);
  std::string name = "AutoCAD Drawing (" + code;
  for (const auto& r : kReleases) {
    if (code == r.code) name += std::string(", AutoCAD ") + r.release;
  }
  doc.summary.format = name + ")";
  return CV_OK;
}
