// XmlDocument: one XML answer built in memory as a tree of nodes and
// written out as one text. It writes only; it never parses.
//
// Invariants:
// - The document owns every node and text it hands out; callers keep plain
//   pointers into it and never free them. clear releases all of them, and
//   the document can be filled again from writeDeclaration on.
// - The attributes and the children of a node stand in ONE link chain in
//   the order they were linked; the writer walks attributeCount nodes from
//   firstAttribute and childCount nodes from firstChild, so a node's
//   attributes are linked before its first child.
// - Texts are UTF-8 (the callers convert the index's texts first,
//   xml-text.h). Whatever they hold, the output is well-formed XML 1.0:
//   every plain text is escaped for its place ("&", "<", ">"; in an
//   attribute also '"', "'", tab, line feed and carriage return; a
//   carriage return in element text as "&#13;"), the control bytes XML 1.0
//   forbids (0x00-0x08, 0x0B, 0x0C, 0x0E-0x1F) are dropped from every text,
//   CDATA too, and a byte that starts no UTF-8 character, or a character
//   XML does not allow (U+FFFE, U+FFFF), becomes U+FFFD. A CDATA text
//   (made by cdata) keeps each "]]>" of its text as "]]&#62;".
// - Names are checked when a node is made: a name that is no XML name
//   gives no node.
// - measure() is the exact size of what writeToBuffer writes, its NUL
//   included, with every escape counted; writeToBuffer refuses a smaller
//   buffer and never writes past the one it is given.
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

#include <deque>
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

struct XmlNode {
  int16_t kind = 0;
  const char* name = nullptr;
  const char* text = nullptr;  // element text, attribute value or comment
  bool cdata = false;          // text is a section made by XmlDocument::cdata
  XmlNode* parent = nullptr;
  XmlNode* firstLink = nullptr;
  XmlNode* next = nullptr;
  XmlNode* previous = nullptr;
  XmlNode* lastLink = nullptr;
  XmlNode* firstAttribute = nullptr;
  XmlNode* firstChild = nullptr;
  int32_t childCount = 0;
  int32_t linkCount = 0;
  int32_t attributeCount = 0;
};

// -1 when either is null; otherwise the node is appended to the parent's
// link chain as a child (or an attribute) and 0.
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
  // A new, unlinked node with copies of name and text (text may be null).
  // A text that cdata made is written as that section. Null for a null or
  // malformed name.
  XmlNode* newElement(const char* name, const char* text, int kind = XML_ELEMENT);
  XmlNode* newElement(const char* name, std::string_view text, int kind = XML_ELEMENT);
  XmlNode* newAttribute(const char* name, const char* value);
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
  const char* keep(std::string_view text, bool section = false);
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
  // Texts in blocks that never move once made, each after one byte: NUL,
  // or the section mark before a CDATA section's text.
  std::deque<std::string> blocks_;
  // The element names made so far (an answer has a few dozen), kept once.
  std::vector<std::pair<const char*, const char*>> names_;  // as given, as kept
};

#endif
