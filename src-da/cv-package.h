// Shared pieces of the zip-of-XML formats (OOXML, ODF, HWPX): gathering
// the text of chosen elements of a member, reading a member's simple
// property elements, and the order of numbered members.
#ifndef SRC_DA_CV_PACKAGE_H
#define SRC_DA_CV_PACKAGE_H

#include <string>
#include <utility>
#include <vector>

#include "src-da/cv-doc.h"
#include "src-da/cv-zip.h"

// The element names of one format's text: text elements whose character
// data is kept, the tab and break elements, and the paragraph elements
// that end a line.
struct CvTextMarkup {
  std::vector<const char*> text;
  std::vector<const char*> tab;
  std::vector<const char*> br;
  std::vector<const char*> para;
};

// Adds the text of member name to doc; 0, or the member's read code.
int cv_package_text(const CvZip& z, const char* name, const CvTextMarkup& m, CvDoc& doc);

// The character data of the named elements of member name, first
// occurrence each: pairs of (element local name, where to store it).
void cv_package_props(const CvZip& z, const char* name, CvDoc& doc,
                      const std::vector<std::pair<const char*, std::string*>>& fields);

// The members that start with prefix and end with suffix, with a decimal
// number between, in numeric order ("ppt/slides/slide", ".xml").
std::vector<std::string> cv_numbered_members(const CvZip& z, const char* prefix, const char* suffix);

#endif
