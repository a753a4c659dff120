// XmlDocument: one XML answer built in memory as a tree of nodes and
// written out as one text. It writes only; it never parses.
//
// Invariants:
// - The document owns every node and every text it copies; callers keep
//   plain pointers into it and never free them. clear releases all of them,
//   and the document can be filled again from writeDeclaration on.
// - A text is either copied into the document or a view of bytes the
//   caller keeps unchanged until clear (hold keeps such data in the
//   document). Each text names its source (UTF-8, the page code page, a
//   key, or a key's obscured form) and is converted from it only while it
//   is measured and written, so the tree never holds a converted copy.
// - The links of a node (its attributes and children) stand in one ring in
//   the order they were linked; the node keeps only its last link, whose
//   next is the first. Every attribute is written in the opening tag and
//   every other link as a child, whatever the order they were linked in. A
//   node already linked, or linked to itself, is refused.
// - Whatever the texts hold, the output is well-formed XML 1.0: every
//   plain text is escaped for its place ("&", "<", ">"; in an attribute
//   also '"', "'", tab, line feed and carriage return; a carriage return in
//   element text as "&#13;"), the control bytes XML 1.0 forbids (0x00-0x08,
//   0x0B, 0x0C, 0x0E-0x1F) are dropped from every text, CDATA too, and a
//   byte that starts no UTF-8 character, or a character XML does not allow
//   (U+FFFE, U+FFFF), becomes U+FFFD. A CDATA text keeps each "]]>" of its
//   text as "]]&#62;".
// - Names are checked when a node is made: a name that is no XML name
//   gives no node.
// - measure() is the exact size of what writeToBuffer writes, its NUL
//   included, with every escape and conversion counted; writeToBuffer
//   refuses a smaller buffer and never writes past the one it is given.
//
// Layout (two blanks a level): the declaration at depth 0 on one line,
// the root element at depth 1; an element with a text and no children on
// one line, its text exactly as given (a line feed in it stays text, no
// blanks are added around it); an element with children has its opening
// tag, the children one level deeper and its closing tag on lines of
// their own; one with neither text nor children is an empty-element tag.
#ifndef WEBSERVER_PAGES_XML_DOCUMENT_H
#define WEBSERVER_PAGES_XML_DOCUMENT_H

#include <stddef.h>
#include <stdint.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum XmlNodeKind : int16_t {
  XML_COMMENT = -1,
  XML_DECLARATION = 0,
  XML_MARKUP_DECLARATION = 1,
  XML_PROCESSING_INSTRUCTION = 2,
  XML_ELEMENT = 3,
  XML_ATTRIBUTE = 4,
};

// Where a text's bytes come from, and so how they become UTF-8.
enum XmlTextSource : uint8_t {
  XML_TEXT_UTF8 = 0,      // written as they stand (cleaned)
  XML_TEXT_PAGE = 1,      // the page code page (xmlPageText)
  XML_TEXT_KEY = 2,       // a key, part by part (xmlKeyText)
  XML_TEXT_OBSCURED = 3,  // a key's obscured hexadecimal form (obscured)
};

// One piece of a text. A view is not copied: its bytes must stay as they
// are until the document is cleared.
struct XmlPiece {
  std::string_view bytes;
  XmlTextSource source = XML_TEXT_UTF8;
  bool view = false;
};

// One node; 40 bytes, made in chunks the document owns.
struct XmlNode {
  const char* name = nullptr;
  // The text's bytes, or the records of a text of several pieces.
  const char* text = nullptr;
  // The next link of the parent's ring (the last link's next is the
  // first); null while unlinked.
  XmlNode* next = nullptr;
  XmlNode* lastLink = nullptr;
  uint32_t textLength = 0;  // bytes, or pieces
  int16_t kind = 0;
  uint8_t form = 0;  // see xml-document.cpp
};

// -1 when either is null, when they are the same node or when the node is
// linked already; otherwise the node is appended to the parent's links and
// 0.
int xmlLinkChild(XmlNode* parent, XmlNode* child);
int xmlLinkAttribute(XmlNode* element, XmlNode* attribute);
// The bytes xmlWriteNode appends for the node and its subtree at the depth
// (no NUL); -1 for a null node or a nameless attribute.
int64_t xmlMeasureNode(const XmlNode* node, int depth);
// Appends the node and its subtree to out; -1 for a null node or a
// nameless attribute (nothing appended for it).
int xmlWriteNode(std::string& out, const XmlNode* node, int depth);
// Zeroes the node; -1 for null.
int xmlClearNode(XmlNode* node);

// Appends the text to out as it stands in element content (escaped,
// cleaned as above); the same for an attribute value; and the size each
// gives without appending.
void xmlAppendText(std::string& out, std::string_view text);
void xmlAppendAttributeText(std::string& out, std::string_view text);
size_t xmlTextSize(std::string_view text);
size_t xmlAttributeTextSize(std::string_view text);

class XmlDocument {
 public:
  XmlDocument() = default;
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // Forgets any declaration and makes a new one: "xml" with version "1.0"
  // and encoding "UTF-8". 0, or -1 (the document is then cleared).
  int writeDeclaration();
  // Frees every node and text; forgets the declaration. 0.
  int clear();
  // A new, unlinked node with copies of name and text (text may be null),
  // a UTF-8 text. A text that cdata made is written as that section. Null
  // for a null or malformed name.
  XmlNode* newElement(const char* name, const char* text, int kind = XML_ELEMENT);
  XmlNode* newElement(const char* name, std::string_view text, int kind = XML_ELEMENT);
  XmlNode* newAttribute(const char* name, const char* value);
  // A new, unlinked element whose text is the pieces one after the other,
  // each converted from its source, the whole a CDATA section when section
  // is set. Views are kept as views; other pieces are copied (a copy the
  // same as a recent one is shared).
  XmlNode* newTextElement(const char* name, std::initializer_list<XmlPiece> text, bool section);
  // Keeps data (the rows an answer is built from) until clear, so that
  // views into it stay valid; the kept object is returned.
  template <typename T>
  const T& hold(T&& data) {
    auto kept = std::make_shared<std::decay_t<T>>(std::forward<T>(data));
    held_.push_back(kept);
    return *kept;
  }
  // The text as a CDATA section owned by the document, cleaned and with
  // each "]]>" as "]]&#62;".
  const char* cdata(std::string_view text);
  // Links the node as a child of the declaration (the root element); -1
  // for a null node or without a declaration.
  int linkToDeclaration(XmlNode* node);

  XmlNode* declaration() const { return declaration_; }
  // The size of the whole document with its NUL; 0 without a declaration.
  size_t measure() const;
  // Appends the document to the NUL-terminated text in buffer; -1 when
  // there is no declaration or size is smaller than the text already there
  // plus measure() (the buffer is then untouched).
  int writeToBuffer(char* buffer, size_t size) const;
  // The whole document as a string ("" without a declaration).
  std::string write() const;

 private:
  // Room for n bytes that never moves, aligned for the piece records.
  char* room(size_t n);
  const char* keep(std::string_view text, bool section = false);
  const char* keepShared(std::string_view text);
  const char* keepName(const char* name);
  XmlNode* newNode();
  // True for a text that cdata made: it lies in one of the blocks, just
  // after a section mark.
  bool isSection(const char* text) const;

  XmlNode* declaration_ = nullptr;
  // Nodes in chunks that never move once made; the last one holds
  // nodesInLast_.
  std::vector<std::unique_ptr<XmlNode[]>> nodeChunks_;
  size_t nodesInLast_ = 0;
  // Copied texts in blocks that never move once made, each after one
  // byte: NUL, or the section mark before a CDATA section's text. A text
  // too long for a block gets one of its own size.
  struct Block {
    std::unique_ptr<char[]> bytes;
    size_t size;
  };
  std::vector<Block> blocks_;
  size_t usedInLast_ = 0;
  // The last copies of pieces, to share a copy made again (an answer's
  // addresses all begin alike).
  static constexpr int kShared = 8;
  std::string_view shared_[kShared];
  // The element names made so far (an answer has a few dozen), kept once.
  std::vector<std::pair<const char*, const char*>> names_;  // as given, as kept
  std::vector<std::shared_ptr<void>> held_;
};

#endif
