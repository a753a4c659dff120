/*
 * Drives libxml2's pull reader over a member held in memory and passes each element and piece of
 * text to a visitor in document order. The walk lends its reader to the visitor through reader_,
 * and attr reads from whatever node that reader stands on. Attributes are therefore to be asked
 * for inside start; outside a walk attr gives an empty text.
 */
#include "src-da/cv-xml.h"

#include <libxml/xmlreader.h>

std::string CvXmlVisitor::attr(const char* name) const {
  if (reader_ == nullptr) return std::string();
  xmlChar* v = xmlTextReaderGetAttribute(static_cast<xmlTextReaderPtr>(reader_), BAD_CAST name);
  if (v == nullptr) return std::string();
  std::string out(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return out;
}

namespace {

void quiet(void*, const char*, ...) {}
void quiet_structured(void*, xmlErrorPtr) {}

}  // namespace

bool cv_xml_walk(const std::string& bytes, CvXmlVisitor& visitor) {
  // The reader takes its size as an int, so a larger one would not survive the cast below.
  if (bytes.size() > 0x7FFFFFFF) return false;
  xmlSetGenericErrorFunc(nullptr, quiet);
  xmlSetStructuredErrorFunc(nullptr, quiet_structured);
  xmlTextReaderPtr r = xmlReaderForMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (r == nullptr) return false;
  visitor.reader_ = r;
  bool any = false;
  while (xmlTextReaderRead(r) == 1) {
    any = true;
    int type = xmlTextReaderNodeType(r);
    const char* local = reinterpret_cast<const char*>(xmlTextReaderConstLocalName(r));
    if (local == nullptr) local = "";
    if (type == XML_READER_TYPE_ELEMENT) {
      // The reader gives no end node for <a/>, so end is called here to keep the calls paired;
      // <a></a> brings its own end node.
      bool empty = xmlTextReaderIsEmptyElement(r) == 1;
      visitor.start(local, empty);
      if (empty) visitor.end(local);
    } else if (type == XML_READER_TYPE_END_ELEMENT) {
      visitor.end(local);
    } else if (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA ||
               type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE) {
      const char* v = reinterpret_cast<const char*>(xmlTextReaderConstValue(r));
      if (v != nullptr) visitor.text(v);
    }
  }
  visitor.reader_ = nullptr;
  xmlFreeTextReader(r);
  return any;
}
