// The XML answers of the tests read back by libxml2: a parsed document and
// the texts an XPath expression selects.
#ifndef TESTS_PAGES_XML_FIXTURE_H
#define TESTS_PAGES_XML_FIXTURE_H

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <string>
#include <vector>

namespace xmltest {

class Answer {
 public:
  explicit Answer(const std::string& text)
      : doc_(xmlReadMemory(text.data(), (int)text.size(), "answer.xml", nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING)) {}
  ~Answer() {
    if (doc_ != nullptr) xmlFreeDoc(doc_);
  }
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;

  // True when libxml2 read the text as a well-formed document.
  bool parsed() const { return doc_ != nullptr; }
  // The contents of every node the path selects, in document order.
  std::vector<std::string> all(const char* path) const {
    std::vector<std::string> out;
    if (doc_ == nullptr) return out;
    xmlXPathContextPtr ctx = xmlXPathNewContext(doc_);
    xmlXPathObjectPtr r = xmlXPathEvalExpression((const xmlChar*)path, ctx);
    if (r != nullptr && r->nodesetval != nullptr) {
      for (int i = 0; i < r->nodesetval->nodeNr; i++) {
        xmlChar* t = xmlNodeGetContent(r->nodesetval->nodeTab[i]);
        out.emplace_back(t ? (const char*)t : "");
        xmlFree(t);
      }
    }
    xmlXPathFreeObject(r);
    xmlXPathFreeContext(ctx);
    return out;
  }
  // The first selected node's content; "<none>" when nothing is selected.
  std::string one(const char* path) const {
    std::vector<std::string> v = all(path);
    return v.empty() ? "<none>" : v[0];
  }
  size_t count(const char* path) const { return all(path).size(); }
  // The names of the root's (or the path's first node's) element children.
  std::vector<std::string> childNames(const char* path) const {
    std::vector<std::string> out;
    if (doc_ == nullptr) return out;
    xmlXPathContextPtr ctx = xmlXPathNewContext(doc_);
    xmlXPathObjectPtr r = xmlXPathEvalExpression((const xmlChar*)path, ctx);
    if (r != nullptr && r->nodesetval != nullptr && r->nodesetval->nodeNr > 0)
      for (xmlNodePtr n = r->nodesetval->nodeTab[0]->children; n != nullptr; n = n->next)
        if (n->type == XML_ELEMENT_NODE) out.emplace_back((const char*)n->name);
    xmlXPathFreeObject(r);
    xmlXPathFreeContext(ctx);
    return out;
  }

 private:
  xmlDocPtr doc_;
};

}  // namespace xmltest

#endif
