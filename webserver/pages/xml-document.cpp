// One tree walk serves both passes: written into a counter it is the
// measure, written into the buffer it is the document, so the two can
// never disagree.
#include "webserver/pages/xml-document.h"

#include <string.h>

#include <functional>
#include <memory>

#include "websupport/ws-escape.h"

namespace {

constexpr size_t kBlockSize = 16 * 1024;
const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Where the walk writes: a counter, a growing string or a buffer known to
// be large enough.
struct CountSink {
  size_t n = 0;
  void put(const char*, size_t k) { n += k; }
  void put(char) { n++; }
  void blanks(int k) { n += k > 0 ? (size_t)k : 0; }
};
struct StringSink {
  std::string& s;
  void put(const char* p, size_t k) { s.append(p, k); }
  void put(char c) { s.push_back(c); }
  void blanks(int k) {
    if (k > 0) s.append((size_t)k, ' ');
  }
};
struct BufferSink {
  char* p;
  void put(const char* q, size_t k) {
    memcpy(p, q, k);
    p += k;
  }
  void put(char c) { *p++ = c; }
  void blanks(int k) {
    for (; k > 0; k--) *p++ = ' ';
  }
};

// The control bytes XML 1.0 has no character for.
bool forbiddenControl(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

// The length of the well-formed UTF-8 character at s (of `left` bytes)
// that XML allows, or 0: a byte that starts none, an overlong form, a
// surrogate, a code point past U+10FFFF, U+FFFE or U+FFFF.
size_t xmlCharLength(const unsigned char* s, size_t left) {
  const unsigned char c = s[0];
  size_t n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || n > left) return 0;
  uint32_t v = c & (0x7F >> n);
  for (size_t i = 1; i < n; i++) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    v = v << 6 | (s[i] & 0x3F);
  }
  static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < least[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF) || v == 0xFFFE || v == 0xFFFF) return 0;
  return n;
}

enum TextPlace { IN_CONTENT, IN_ATTRIBUTE, IN_SECTION };

// The text cleaned (control bytes dropped, a byte that starts no allowed
// character as U+FFFD) and, outside a section, escaped for its place.
template <typename Sink>
void putText(Sink& out, std::string_view text, TextPlace place) {
  const unsigned char* s = (const unsigned char*)text.data();
  const size_t n = text.size();
  size_t run = 0;  // start of the bytes copied as they are
  auto flush = [&](size_t to) {
    if (to > run) out.put((const char*)s + run, to - run);
  };
  for (size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    const char* escape = nullptr;
    size_t skip = 1;
    if (c < 0x80) {
      if (forbiddenControl(c)) {
        flush(i);
        run = ++i;
        continue;
      }
      if (place != IN_SECTION) {
        escape = MarkupEntity((char)c, place == IN_ATTRIBUTE ? MarkupPlace::kXmlAttribute
                                                             : MarkupPlace::kXmlContent);
      }
      if (escape == nullptr) {
        i++;
        continue;
      }
    } else {
      size_t k = xmlCharLength(s + i, n - i);
      if (k > 0) {
        i += k;
        continue;
      }
      escape = kReplacement;
    }
    flush(i);
    out.put(escape, strlen(escape));
    i += skip;
    run = i;
  }
  flush(n);
}

// A name XML accepts, of the ASCII letters, digits and "_:.-" only.
bool isXmlName(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  for (const char* p = name; *p; p++) {
    const char c = *p;
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
    const bool other = (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!(letter || (p != name && other))) return false;
  }
  return true;
}

// A comment's text with every "--" broken by a blank: XML allows no "--"
// inside a comment.
template <typename Sink>
void putCommentText(Sink& out, const char* text) {
  std::string clean;
  StringSink s{clean};
  putText(s, text, IN_SECTION);
  for (size_t i = 0; i < clean.size(); i++) {
    out.put(clean[i]);
    if (clean[i] == '-' && i + 1 < clean.size() && clean[i + 1] == '-') out.put(' ');
  }
}

template <typename Sink>
int writeNode(Sink& out, const XmlNode* node, int depth) {
  if (node == nullptr) return -1;
  const int kind = node->kind;
  if (kind == XML_COMMENT) {
    out.blanks(2 * depth);
    if (node->text != nullptr) {
      out.put("<!-- ", 5);
      putCommentText(out, node->text);
      out.put("//-->\n", 6);
    }
    return 0;
  }
  if (kind == XML_ATTRIBUTE) {
    if (node->name == nullptr) return -1;
    out.put(' ');
    out.put(node->name, strlen(node->name));
    out.put("=\"", 2);
    if (node->text != nullptr) putText(out, node->text, IN_ATTRIBUTE);
    out.put('"');
    return 0;
  }
  if (kind < XML_DECLARATION || kind > XML_ELEMENT) return 0;
  if (kind != XML_ELEMENT) depth = 0;
  const bool question = kind == XML_DECLARATION || kind == XML_PROCESSING_INSTRUCTION;
  const bool closes = kind == XML_MARKUP_DECLARATION || kind == XML_ELEMENT;
  out.blanks(2 * depth);
  const char* open = question ? "<?" : kind == XML_MARKUP_DECLARATION ? "<!" : "<";
  out.put(open, strlen(open));
  out.put(node->name, strlen(node->name));
  const XmlNode* a = node->firstAttribute;
  for (int32_t i = 0; i < node->attributeCount; i++, a = a->next)
    if (a == nullptr || writeNode(out, a, depth + 1) != 0) return 0;
  const bool children = node->childCount > 0;
  if (!children && node->text == nullptr) {
    if (question) out.put("?>\n", 3);
    else out.put("/>\n", 3);
    return 0;
  }
  if (question) out.put("?>", 2);
  else out.put('>');
  if (children) out.put('\n');
  if (node->text != nullptr) {
    if (children) out.blanks(2 * depth);
    if (node->cdata) out.put(node->text, strlen(node->text));
    else putText(out, node->text, IN_CONTENT);
    // Only beside children does the text get a line of its own: alone, a
    // line end after it would become part of the text.
    if (children) out.put('\n');
  }
  const XmlNode* c = node->firstChild;
  for (int32_t i = 0; i < node->childCount; i++, c = c->next)
    if (c == nullptr || writeNode(out, c, depth + 1) != 0) return 0;
  if (!closes) {
    if (!children) out.put('\n');
    return 0;
  }
  if (children) out.blanks(2 * depth);
  out.put("</", 2);
  out.put(node->name, strlen(node->name));
  out.put(">\n", 2);
  return 0;
}

int link(XmlNode* parent, XmlNode* node, bool attribute) {
  if (parent == nullptr || node == nullptr) return -1;
  node->parent = parent;
  node->next = nullptr;
  node->previous = parent->lastLink;
  if (parent->lastLink != nullptr) parent->lastLink->next = node;
  else parent->firstLink = node;
  parent->lastLink = node;
  parent->linkCount++;
  if (attribute) {
    if (parent->firstAttribute == nullptr) parent->firstAttribute = node;
    parent->attributeCount++;
  } else {
    if (parent->firstChild == nullptr) parent->firstChild = node;
    parent->childCount++;
  }
  return 0;
}

}  // namespace

int xmlLinkChild(XmlNode* parent, XmlNode* child) { return link(parent, child, false); }
int xmlLinkAttribute(XmlNode* element, XmlNode* attribute) { return link(element, attribute, true); }

int64_t xmlMeasureNode(const XmlNode* node, int depth) {
  CountSink c;
  if (node == nullptr || (node->kind == XML_ATTRIBUTE && node->name == nullptr)) return -1;
  writeNode(c, node, depth);
  return (int64_t)c.n;
}

int xmlWriteNode(std::string& out, const XmlNode* node, int depth) {
  StringSink s{out};
  return writeNode(s, node, depth);
}

int xmlClearNode(XmlNode* node) {
  if (node == nullptr) return -1;
  *node = XmlNode();
  return 0;
}

void xmlAppendText(std::string& out, std::string_view text) {
  StringSink s{out};
  putText(s, text, IN_CONTENT);
}
void xmlAppendAttributeText(std::string& out, std::string_view text) {
  StringSink s{out};
  putText(s, text, IN_ATTRIBUTE);
}
size_t xmlTextSize(std::string_view text) {
  CountSink c;
  putText(c, text, IN_CONTENT);
  return c.n;
}
size_t xmlAttributeTextSize(std::string_view text) {
  CountSink c;
  putText(c, text, IN_ATTRIBUTE);
  return c.n;
}

// A mark that stands before a CDATA section's text in its block (every
// other text stands after a NUL or at a block's start).
constexpr char kSectionMark = '\x01';
constexpr size_t kNodeChunk = 128;

const char* XmlDocument::keep(std::string_view text, bool section) {
  const size_t need = text.size() + 2;
  if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < need) {
    blocks_.emplace_back();
    blocks_.back().reserve(need > kBlockSize ? need : kBlockSize);
  }
  std::string& b = blocks_.back();
  b.push_back(section ? kSectionMark : '\0');
  const size_t at = b.size();
  b.append(text.data(), text.size());
  b.push_back('\0');
  return b.data() + at;
}

bool XmlDocument::isSection(const char* text) const {
  for (const std::string& b : blocks_) {
    const std::less<const char*> before;
    if (before(b.data(), text) && before(text, b.data() + b.size())) return b[(size_t)(text - b.data()) - 1] == kSectionMark;
  }
  return false;
}

const char* XmlDocument::keepName(const char* name) {
  // Callers name elements by literals, so the same pointer again is the
  // common case and is tried first; its text is still compared, since a
  // caller may compose names in one buffer it reuses.
  for (const auto& [given, kept] : names_)
    if (given == name && strcmp(kept, name) == 0) return kept;
  for (const auto& [given, kept] : names_)
    if (strcmp(kept, name) == 0) return kept;
  names_.emplace_back(name, keep(name));
  return names_.back().second;
}

XmlNode* XmlDocument::newNode() {
  if (nodeChunks_.empty() || nodesInLast_ == kNodeChunk) {
    nodeChunks_.push_back(std::make_unique<XmlNode[]>(kNodeChunk));
    nodesInLast_ = 0;
  }
  return &nodeChunks_.back()[nodesInLast_++];
}

int XmlDocument::writeDeclaration() {
  declaration_ = nullptr;
  XmlNode* d = newElement("xml", nullptr, XML_DECLARATION);
  XmlNode* version = newAttribute("version", "1.0");
  XmlNode* encoding = newAttribute("encoding", "UTF-8");
  if (d == nullptr || xmlLinkAttribute(d, version) != 0 || xmlLinkAttribute(d, encoding) != 0) {
    clear();
    return -1;
  }
  declaration_ = d;
  return 0;
}

int XmlDocument::clear() {
  nodeChunks_.clear();
  nodesInLast_ = 0;
  blocks_.clear();
  names_.clear();
  declaration_ = nullptr;
  return 0;
}

XmlNode* XmlDocument::newElement(const char* name, const char* text, int kind) {
  if (!isXmlName(name)) return nullptr;
  XmlNode* n = newNode();
  n->kind = (int16_t)kind;
  n->name = keepName(name);
  if (text != nullptr) {
    n->cdata = isSection(text);
    n->text = n->cdata ? text : keep(text);
  }
  return n;
}

XmlNode* XmlDocument::newElement(const char* name, std::string_view text, int kind) {
  if (!isXmlName(name)) return nullptr;
  XmlNode* n = newNode();
  n->kind = (int16_t)kind;
  n->name = keepName(name);
  n->text = keep(text);
  return n;
}

XmlNode* XmlDocument::newAttribute(const char* name, const char* value) {
  return newElement(name, value, XML_ATTRIBUTE);
}

const char* XmlDocument::cdata(std::string_view text) {
  std::string clean;
  StringSink s{clean};
  putText(s, text, IN_SECTION);
  std::string section = "<![CDATA[";
  section.reserve(clean.size() + 12);
  for (size_t at = 0;;) {
    size_t end = clean.find("]]>", at);
    section.append(clean, at, end == std::string::npos ? std::string::npos : end - at);
    if (end == std::string::npos) break;
    section += "]]&#62;";
    at = end + 3;
  }
  section += "]]>";
  return keep(section, true);
}

int XmlDocument::linkToDeclaration(XmlNode* node) {
  if (node == nullptr || declaration_ == nullptr) return -1;
  return xmlLinkChild(declaration_, node);
}

size_t XmlDocument::measure() const {
  if (declaration_ == nullptr) return 0;
  CountSink c;
  writeNode(c, declaration_, 0);
  return c.n + 1;
}

int XmlDocument::writeToBuffer(char* buffer, size_t size) const {
  if (declaration_ == nullptr || buffer == nullptr) return -1;
  const size_t used = strnlen(buffer, size);
  const size_t need = measure();
  if (used >= size || size - used < need) return -1;
  BufferSink b{buffer + used};
  writeNode(b, declaration_, 0);
  *b.p = '\0';
  return 0;
}

std::string XmlDocument::write() const {
  std::string out;
  if (declaration_ == nullptr) return out;
  out.reserve(measure());
  StringSink s{out};
  writeNode(s, declaration_, 0);
  return out;
}
