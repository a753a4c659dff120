// HTML to text for the indexing engine: pages and cached web pages become a
// title and a body in the Korean code page (HTML2TEXT), the HTML parts of
// e-mail become one text (htmlToMailText), and TagScanner finds the
// attribute of a given tag outside comments and scripts.
//
// Invariants: every function reads only the given bytes (never at or past
// the length) and writes only within the capacities it is given; the work
// texts grow with the output, which is never longer than the input, so a
// large capacity costs no memory for a small page. Nothing here keeps state
// between calls: calls may run on several threads at once. A TagScanner
// belongs to one thread.
#ifndef INDEXER_IX_HTML_H
#define INDEXER_IX_HTML_H

#include <string>
#include <vector>

// The longest text the charset-named decoders convert.
#define HTML_DECODE_LIMIT 5242880

// 8 for tab, line feed, vertical tab, form feed, carriage return and blank.
int isSpaceChar(int byte);
// White space removed at both ends, in place.
void trimBlanks(char* text);
void trimBlanks(std::string& text);

// 1 when the text (without a byte-order mark) looks like UTF-8 rather than
// EUC-KR, judged by its first 1,024 bytes.
int looksLikeUtf8Hwzi(const char* text);
int looksLikeUtf8Hwzi(const char* text, int length);

// Text of unknown encoding to the Korean code page: the byte-order marks
// choose UTF-16 or UTF-8; without one, looksLikeUtf8Hwzi decides between
// UTF-8 and EUC-KR. At most limit bytes (limit > 0) go to out. 0, or -1 with
// the decoder's failure text.
int decodeTextHwzi(char* errbuf, const char* text, int length, int limit, std::string& out);

// The walk over one page: the title (at most titleCapacity bytes) and the
// body (at most bodyCapacity bytes), undecoded, and the charset id that a
// META tag names (0 when none). -1 when a pointer is null.
int parseHtmlText(const char* html, int length, std::string& title, int titleCapacity, std::string& body,
                  int bodyCapacity, int* charset);
// The buffer form: title and body hold capacity + 1 bytes.
int parseHtmlText(const char* html, int length, char* title, int titleCapacity, char* body, int bodyCapacity,
                  int* charset);

// A page to its title and body in the Korean code page. The caller's buffers
// hold capacity + 1 bytes. 0, or -1 with a message in errbuf.
int HTML2TEXT(char* errbuf, const char* html, int length, char* title, int titleCapacity, char* body,
              int bodyCapacity);
// The same into strings, for callers that size nothing themselves.
int HTML2TEXT(char* errbuf, const char* html, int length, std::string& title, int titleCapacity,
              std::string& body, int bodyCapacity);

// An e-mail's HTML part to text (lineMode 1: lines end in "\r\n"): a malloc
// text the caller frees, or null; charset gets the page's charset id.
char* htmlToMailText(const char* html, int lineMode, int* charset);

// Finds tags of one name (and the value of one of their attributes) in a
// page, outside its comments and scripts. Not copyable in use by two
// threads; owns a lower-cased copy of the page.
class TagScanner {
 public:
  // Stores the page lower-cased (ASCII only), finds its comment and script
  // ranges, and ends any search.
  void SetText(const char* text);
  void SetText(const char* text, int length);
  // Starts a search for the tag (and attribute, may be empty) from the start.
  void SetTarget(const char* tagName, const char* attributeName);
  // 0 with the position of the next tag's '<' and the attribute's value
  // (lower case), or 1 when there is none left (the scanner stays inactive
  // until the next SetTarget).
  int Next(int* tagStart, std::string& value);
  void ClearText();

 private:
  bool inRanges(int position) const;
  int ReadAttribute(int from, int to, std::string& value) const;

  std::string text_;
  std::vector<int> commentStart_, commentEnd_, scriptStart_, scriptEnd_;
  std::string tag_, attribute_;
  int position_ = 0;
  bool active_ = false;
};

#endif
