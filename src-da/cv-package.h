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
// data is kept, the tab and break elements, the paragraph elements that
// end a line, elements that stand for a blank, and the run element whose
// children other than text elements are inline objects (a table, a
// picture, a control), each a word break before and after it.
struct CvTextMarkup {
  std::vector<const char*> text;
  std::vector<const char*> tab;
  std::vector<const char*> br;
  std::vector<const char*> para;
  std::vector<const char*> blank = {};
  const char* run = nullptr;
};

// Adds the text of member name to doc; 0, or the member's read code.
// A paragraph starts a line of its own too, so that one nested inside
// another (a text box's, a cell's) never joins the words around it.
// Markup compatibility (OOXML's mc:AlternateContent, HWPX's switch) gives
// one content in more than one form: only the first is read (the first
// Choice, or the Fallback when there is no Choice), so that a text box's
// words count once.
int cv_package_text(const CvZip& z, const char* name, const CvTextMarkup& m, CvDoc& doc);

// The character data of the named elements of member name, first
// occurrence each: pairs of (element local name, where to store it).
void cv_package_props(const CvZip& z, const char* name, CvDoc& doc,
                      const std::vector<std::pair<const char*, std::string*>>& fields);

// The members that start with prefix and end with suffix, with a decimal
// number between, in numeric order ("ppt/slides/slide", ".xml").
std::vector<std::string> cv_numbered_members(const CvZip& z, const char* prefix, const char* suffix);

#endif
