// The XML answer's writer on any texts: what it writes must be well-formed
// XML that libxml2 reads back to every text less what XML cannot hold (the
// forbidden control bytes dropped, a byte that starts no character as
// U+FFFD, CDATA's "]]>" as "]]&#62;" and its line ends as a reader
// normalises them), and its measure must be the exact size.
//
// Input: a list of records, each a flag byte (bits 0-1 where the text
// goes: element text, CDATA section, attribute of the root; bits 2-3 how
// it is converted first: as it stands, from CP949, as a key; bit 4 a
// child one level deeper; bit 5 an element's text kept as a view of the
// raw bytes with that source, converted as it is written, instead of
// converted first and copied; bit 6 the raw bytes as pieces with that
// source instead, cut in thirds, the middle one a view and the others
// copies, or with bit 7 too in halves, a copy and a view), a length byte
// and that many text bytes.
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "webserver/pages/xml-document.h"
#include "webserver/pages/xml-text.h"

namespace {

enum Place { TEXT = 0, SECTION = 1, ATTRIBUTE = 2 };

// The reader's view of a text: an independent decoder of what XML 1.0
// allows, one code point at a time.
std::string readable(const std::string& in) {
  std::string out;
  const unsigned char* s = (const unsigned char*)in.data();
  size_t i = 0, n = in.size();
  while (i < n) {
    unsigned char c = s[i];
    if (c < 0x80) {
      if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') out += (char)c;
      i++;
      continue;
    }
    int len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? (c <= 0xEF ? 3 : 0) : c >= 0xC2 ? 2 : 0;
    uint32_t v = 0;
    bool ok = len > 0 && i + len <= n;
    for (int k = 1; ok && k < len; k++) ok = (s[i + k] & 0xC0) == 0x80;
    if (ok) {
      v = len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
      for (int k = 1; k < len; k++) v = v << 6 | (s[i + k] & 0x3F);
      ok = !(len == 3 && v < 0x800) && !(len == 4 && (v < 0x10000 || v > 0x10FFFF)) &&
           !(v >= 0xD800 && v <= 0xDFFF) && v != 0xFFFE && v != 0xFFFF;
    }
    if (ok) {
      out.append(in, i, (size_t)len);
      i += (size_t)len;
    } else {
      out += "\xEF\xBF\xBD";
      i++;
    }
  }
  return out;
}

std::string replaced(const std::string& text, const std::string& from, const std::string& to) {
  std::string out;
  size_t at = 0;
  for (size_t hit; (hit = text.find(from, at)) != std::string::npos; at = hit + from.size())
    out += text.substr(at, hit - at) + to;
  return out + text.substr(at);
}

std::string contentOf(xmlNodePtr n) {
  xmlChar* t = xmlNodeGetContent(n);
  std::string s = t ? (const char*)t : "";
  xmlFree(t);
  return s;
}

struct Item {
  int place;
  bool deeper;
  std::string text;
  bool view;
  std::string raw;
  XmlTextSource source;
  int pieces;  // 0, or the raw bytes cut in 2 or 3 pieces
};

// The text of the raw bytes converted as a piece of that source is.
std::string convertedAs(std::string_view raw, XmlTextSource source) {
  const std::string bytes(raw);
  return source == XML_TEXT_PAGE ? xmlPageText(bytes) : source == XML_TEXT_KEY ? xmlKeyText(bytes) : bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  xmlInitParser();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<Item> items;
  for (size_t at = 0; at + 2 <= size && items.size() < 64;) {
    const uint8_t flags = data[at], length = data[at + 1];
    at += 2;
    std::string raw((const char*)data + at, std::min<size_t>(length, size - at));
    at += raw.size();
    const int conversion = (flags >> 2) & 3;
    const XmlTextSource source = conversion == 1 ? XML_TEXT_PAGE : conversion == 2 ? XML_TEXT_KEY : XML_TEXT_UTF8;
    std::string text = convertedAs(raw, source);
    if (source != XML_TEXT_UTF8 && !isValidUtf8(text)) abort();
    const int pieces = (flags & 64) == 0 ? 0 : (flags & 128) != 0 ? 2 : 3;
    items.push_back({flags & 3, (flags & 16) != 0, text, (flags & 32) != 0, raw, source, pieces});
  }
  XmlDocument d;
  if (d.writeDeclaration() != 0) abort();
  XmlNode* root = d.newElement("ProxyResponse", nullptr);
  if (d.linkToDeclaration(root) != 0) abort();
  // Attributes first, as the link chain wants them.
  std::vector<std::string> attributes;
  for (const Item& it : items) {
    if (it.place != ATTRIBUTE) continue;
    std::string name = "a" + std::to_string(attributes.size());
    if (xmlLinkAttribute(d, root, d.newAttribute(name.c_str(), it.text.c_str())) != 0) abort();
    attributes.push_back(it.text);
  }
  std::vector<std::string> expected;
  XmlNode* last = nullptr;
  for (const Item& it : items) {
    if (it.place == ATTRIBUTE) continue;
    // Element texts end at their first NUL, as every caller's C text does;
    // a view or pieces are written whole, their NULs dropped as control
    // bytes.
    std::string text = it.view ? it.text : it.text.substr(0, it.text.find('\0'));
    XmlNode* n = nullptr;
    std::string want;
    if (it.pieces != 0) {
      // Each piece is converted and cleaned on its own.
      const std::string_view all(it.raw);
      const size_t cut = all.size() / (size_t)it.pieces, second = it.pieces == 3 ? cut : all.size() - cut;
      const XmlPiece a{all.substr(0, cut), it.source, false}, b{all.substr(cut, second), it.source, true},
          c{all.substr(cut + second), it.source, false};
      n = it.pieces == 3 ? d.newTextElement("Item", {a, b, c}, it.place == SECTION)
                         : d.newTextElement("Item", {a, b}, it.place == SECTION);
      for (const XmlPiece& p : {a, b, c}) want += readable(convertedAs(p.bytes, it.source));
    } else {
      n = it.view ? d.newTextElement("Item", {XmlPiece{it.raw, it.source, true}}, it.place == SECTION)
          : it.place == SECTION ? d.newElement("Item", d.cdata(text))
                                : d.newElement("Item", text.c_str());
      want = readable(text);
    }
    XmlNode* parent = it.deeper && last != nullptr ? last : root;
    if (xmlLinkChild(d, parent, n) != 0) abort();
    if (parent == root) last = n;
    if (it.place == SECTION) want = replaced(replaced(replaced(want, "]]>", "]]&#62;"), "\r\n", "\n"), "\r", "\n");
    expected.push_back(want);
  }
  const std::string written = d.write();
  const size_t measure = d.measure();
  if (measure != written.size() + 1) abort();
  std::vector<char> buffer(measure, '\0');
  if (d.writeToBuffer(buffer.data(), measure - 1) != -1 || buffer[0] != '\0') abort();
  if (d.writeToBuffer(buffer.data(), measure) != 0 || written != buffer.data()) abort();

  xmlDocPtr doc = xmlReadMemory(written.data(), (int)written.size(), "answer.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
  if (doc == nullptr) abort();
  xmlNodePtr top = xmlDocGetRootElement(doc);
  size_t k = 0;
  for (size_t i = 0; i < attributes.size(); i++) {
    std::string name = "a" + std::to_string(i);
    xmlChar* v = xmlGetProp(top, (const xmlChar*)name.c_str());
    std::string got = v ? (const char*)v : "";
    xmlFree(v);
    if (v == nullptr || got != readable(attributes[i].substr(0, attributes[i].find('\0')))) abort();
  }
  // The texts in document order: a child's own text, then its children's.
  std::vector<std::string> got;
  for (xmlNodePtr n = top->children; n != nullptr; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    std::string own;
    for (xmlNodePtr t = n->children; t != nullptr; t = t->next)
      if (t->type == XML_TEXT_NODE || t->type == XML_CDATA_SECTION_NODE) own += contentOf(t);
    bool children = false;
    for (xmlNodePtr c = n->children; c != nullptr; c = c->next) children = children || c->type == XML_ELEMENT_NODE;
    // Beside children the writer puts the text on a line of its own.
    if (children) {
      size_t a = own.find_first_not_of(" \n"), b = own.find_last_not_of(" \n");
      own = a == std::string::npos ? "" : own.substr(a, b - a + 1);
    }
    got.push_back(own);
    for (xmlNodePtr c = n->children; c != nullptr; c = c->next)
      if (c->type == XML_ELEMENT_NODE) got.push_back(contentOf(c));
  }
  xmlFreeDoc(doc);
  if (got.size() != expected.size()) abort();
  for (; k < got.size(); k++) {
    // A text beside children loses its own leading and trailing layout
    // blanks and line feeds in the comparison above; compare alike.
    std::string want = expected[k];
    if (got[k] != want) {
      size_t a = want.find_first_not_of(" \n"), b = want.find_last_not_of(" \n");
      want = a == std::string::npos ? "" : want.substr(a, b - a + 1);
      if (got[k] != want) abort();
    }
  }
  return 0;
}
