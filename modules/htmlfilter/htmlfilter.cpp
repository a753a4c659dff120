// The HTML filter module: HTML to plain text for the kernel's text filters,
// over libxml2's forgiving HTML parser.
//
// Input: HTML bytes in the code page its own meta declaration names; without
// one, UTF-8 when the bytes are valid UTF-8, else CP949 (the system's code
// page). Output: CP949 text of at most the given capacity, followed by a
// zero byte, never cut inside a character.
// What a reader does not see is dropped (script, style, comments, markup);
// block elements and line breaks end a line; runs of white space inside a
// line become one space; character references are resolved by the parser.
#include <ctype.h>
#include <errno.h>
#include <iconv.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <string.h>
#include <strings.h>

#include <string>

#define HTML_ENTRY extern "C" __attribute__((visibility("default")))

namespace {

bool valid_utf8(const unsigned char* p, size_t n) {
  size_t i = 0;
  while (i < n) {
    unsigned c = p[i];
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > n) return false;
    for (size_t k = 1; k < len; k++)
      if ((p[i + k] & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

bool declares_charset(const char* html, size_t n) {
  // Only the head matters; a declaration further in is not honoured by
  // browsers either.
  size_t look = n < 4096 ? n : 4096;
  std::string head(html, look);
  for (auto& ch : head) ch = (char)tolower((unsigned char)ch);
  return head.find("charset") != std::string::npos;
}

bool is_hidden(const char* name) {
  static const char* const kHidden[] = {"script", "style", "noscript", "template", nullptr};
  for (int i = 0; kHidden[i]; i++)
    if (strcasecmp(name, kHidden[i]) == 0) return true;
  return false;
}

bool is_block(const char* name) {
  static const char* const kBlocks[] = {
      "address", "article", "aside",  "blockquote", "br",     "dd",   "div",    "dl",
      "dt",      "fieldset", "figure", "footer",    "form",   "h1",   "h2",     "h3",
      "h4",      "h5",      "h6",     "header",     "hr",     "li",   "main",   "nav",
      "ol",      "p",       "pre",    "section",    "table",  "tr",   "title",  "ul",
      "caption", "option",  "body",   "html",       "head",   nullptr};
  for (int i = 0; kBlocks[i]; i++)
    if (strcasecmp(name, kBlocks[i]) == 0) return true;
  return false;
}

// Gathers UTF-8 text: one space for each run of white space, one newline at
// each block edge, none doubled.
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
      unsigned char c = (unsigned char)*s;
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
        space();
      } else if (c == 0xC2 && (unsigned char)s[1] == 0xA0) {
        // A no-break space reads as a space; CP949 has no form for it.
        space();
        s++;
      } else {
        text.push_back((char)c);
      }
    }
  }
};

void walk(xmlNode* node, Gather* g) {
  for (xmlNode* n = node; n; n = n->next) {
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
      if (n->content) g->add((const char*)n->content);
    } else if (n->type == XML_ELEMENT_NODE) {
      const char* name = (const char*)n->name;
      if (is_hidden(name)) continue;
      bool block = is_block(name);
      if (block) g->line();
      walk(n->children, g);
      if (block) g->line();
    }
  }
}

// UTF-8 into CP949 within capacity bytes, with a zero byte after them (the
// caller's buffer holds capacity + 1);
// characters CP949 lacks become '?'; the output ends on a whole character.
int to_cp949(const std::string& utf8, char* out, int capacity, int* out_len) {
  iconv_t cd = iconv_open("CP949", "UTF-8");
  if (cd == (iconv_t)-1) return -1;
  char* in = const_cast<char*>(utf8.data());
  size_t left = utf8.size();
  char* o = out;
  size_t room = (size_t)capacity;
  while (left > 0) {
    if (iconv(cd, &in, &left, &o, &room) != (size_t)-1) break;
    if (errno == E2BIG) break;  // cut: iconv stops before a whole character
    if (room < 1) break;
    *o++ = '?';
    room--;
    // Skip the whole UTF-8 character that could not be converted.
    do {
      in++;
      left--;
    } while (left > 0 && ((unsigned char)*in & 0xC0) == 0x80);
  }
  iconv_close(cd);
  *out_len = (int)(o - out);
  *o = 0;
  return 0;
}

// libxml2's first set-up is not safe to race; do it once, at load.
__attribute__((constructor)) void init_parser() { xmlInitParser(); }

}  // namespace

HTML_ENTRY const char* get_module_version(const char* data_location) {
  (void)data_location;
  return "html filter 1.0 (libxml2)";
}

HTML_ENTRY int filter_html_to_plain_text(char* out, int capacity, int* out_len, const char* html,
                                         int html_len) {
  if (!out || capacity < 0 || !out_len || !html || html_len < 0) return -1;
  const char* encoding = nullptr;
  if (!declares_charset(html, (size_t)html_len))
    encoding = valid_utf8((const unsigned char*)html, (size_t)html_len) ? "UTF-8" : "CP949";
  htmlDocPtr doc = htmlReadMemory(html, html_len, nullptr, encoding,
                                  HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                      HTML_PARSE_NONET | HTML_PARSE_NOBLANKS);
  Gather g;
  if (doc) {
    walk(xmlDocGetRootElement(doc), &g);
    xmlFreeDoc(doc);
  }
  while (!g.text.empty() && (g.text.back() == ' ' || g.text.back() == '\n')) g.text.pop_back();
  size_t start = 0;
  while (start < g.text.size() && (g.text[start] == ' ' || g.text[start] == '\n')) start++;
  return to_cp949(g.text.substr(start), out, capacity, out_len);
}
