// HTML to text over libxml2's forgiving HTML parser, shared by every
// reader that meets HTML.
//
// What a reader of the page does not see is dropped (script, style,
// comments, markup); block elements and line breaks end a line; runs of
// white space inside a line become one space; character references are
// resolved by the parser. The parser never touches the network.
#include <ctype.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <string.h>
#include <strings.h>

#include <vector>

#include "src-da/cv-charset.h"
#include "src-da/cv-error.h"
#include "src-da/cv-read.h"

bool cv_html_declares_charset(const char* html, size_t n) {
  // Only the head matters; a declaration further in is not honoured by
  // browsers either.
  size_t look = n < 4096 ? n : 4096;
  std::string head(html, look);
  for (auto& ch : head) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
  return head.find("charset") != std::string::npos;
}

namespace {

bool listed(const char* name, const char* const* list) {
  for (int i = 0; list[i] != nullptr; i++) {
    if (strcasecmp(name, list[i]) == 0) return true;
  }
  return false;
}

const char* const kHidden[] = {"script", "style", "noscript", "template", "title", nullptr};
const char* const kBlocks[] = {
    "address", "article", "aside",  "blockquote", "br",      "dd",     "div",  "dl",   "dt",
    "fieldset", "figure", "footer", "form",       "h1",      "h2",     "h3",   "h4",   "h5",
    "h6",      "header",  "hr",     "li",         "main",    "nav",    "ol",   "p",    "pre",
    "section", "table",   "tr",     "ul",         "caption", "option", "body", "html", "head",
    nullptr};

// Gathers UTF-8 text: one space for each run of white space, one newline
// at each block edge, none doubled.
struct Gather {
  std::string text;
  void space() {
    if (!text.empty() && text.back() != ' ' && text.back() != '\n') text.push_back(' ');
  }
  void line() {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (!text.empty() && text.back() != '\n') text.push_back('\n');
  }
  void add(const char* s) {
    for (; *s; s++) {
      unsigned char c = static_cast<unsigned char>(*s);
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
        space();
      } else if (c == 0xC2 && static_cast<unsigned char>(s[1]) == 0xA0) {
        // A no-break space reads as a space; code page 949 has no form for it.
        space();
        s++;
      } else {
        text.push_back(static_cast<char>(c));
      }
    }
  }
};

void collect(xmlNode* node, std::string& out) {
  for (xmlNode* n = node; n != nullptr; n = n->next) {
    if (n->type == XML_TEXT_NODE && n->content != nullptr) out += reinterpret_cast<const char*>(n->content);
    if (n->type == XML_ELEMENT_NODE) collect(n->children, out);
  }
}

// Iterative, so that a page of a million nested elements cannot exhaust the
// stack.
void walk(xmlNode* root, Gather* g, std::string* title) {
  struct Frame {
    xmlNode* node;
    bool block;
  };
  std::vector<Frame> stack;
  xmlNode* n = root;
  while (n != nullptr || !stack.empty()) {
    if (n == nullptr) {
      Frame f = stack.back();
      stack.pop_back();
      if (f.block) g->line();
      n = f.node->next;
      continue;
    }
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
      if (n->content != nullptr) g->add(reinterpret_cast<const char*>(n->content));
    } else if (n->type == XML_ELEMENT_NODE) {
      const char* name = reinterpret_cast<const char*>(n->name);
      if (strcasecmp(name, "title") == 0 && title != nullptr && title->empty()) collect(n->children, *title);
      if (!listed(name, kHidden)) {
        bool block = listed(name, kBlocks);
        if (block) g->line();
        stack.push_back({n, block});
        n = n->children;
        continue;
      }
    }
    n = n->next;
  }
}

void trim(std::string& s) {
  size_t a = 0;
  while (a < s.size() && isspace(static_cast<unsigned char>(s[a]))) a++;
  size_t b = s.size();
  while (b > a && isspace(static_cast<unsigned char>(s[b - 1]))) b--;
  s = s.substr(a, b - a);
}

}  // namespace

void cv_html_text(const char* html, size_t n, const char* charset, std::string& text, std::string* title) {
  const char* encoding = charset;
  if (encoding == nullptr && !cv_html_declares_charset(html, n)) {
    encoding = cv_valid_utf8(reinterpret_cast<const unsigned char*>(html), n) ? "UTF-8" : "CP949";
  }
  if (n > 0x7FFFFFFF) n = 0x7FFFFFFF;
  htmlDocPtr doc = htmlReadMemory(html, static_cast<int>(n), nullptr, encoding,
                                  HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                      HTML_PARSE_NONET | HTML_PARSE_NOBLANKS);
  Gather g;
  if (doc != nullptr) {
    walk(xmlDocGetRootElement(doc), &g, title);
    xmlFreeDoc(doc);
  }
  trim(g.text);
  if (title != nullptr) trim(*title);
  text += g.text;
}

int cv_read_html(const unsigned char* d, size_t n, CvDoc& doc) {
  std::string text, title;
  cv_html_text(reinterpret_cast<const char*>(d), n, nullptr, text, &title);
  if (doc.want == CV_WANT_SUMMARY) {
    doc.summary.title = title;
  } else {
    doc.add(text);
    doc.line();
  }
  return CV_OK;
}
