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
// - Nodes live in blocks of the document that never move; a node names
//   its links, its last link and its element name by numbers of its own
//   document (a node number is its place among the document's nodes plus
//   one, 0 for none), and where its text lies by a 32-bit reference of
//   its document (the place in one of a few address windows the document
//   keeps, or, past them, an entry of its table of whole addresses), so a
//   node is 12 bytes and only the document that made it can link, measure
//   or write it: a node of another document, or of none, is refused.
// - A document holds at most 1,048,575 nodes and 4,095 names (the table's
//   among them); past either, and for a kind XmlNodeKind lacks, a new node
//   is refused (null).
// - A node with links keeps its last link where a node without them keeps
//   its text's length, and its text, if any, in a small record of the
//   document, as it keeps a text longer than 1,048,575 bytes: most
//   elements hold either a text or links, never both. A copied text (or
//   piece) of at most four bytes, a number most often, is held in the
//   place of its reference.
// - A text of two or three pieces (an address: a head, a key, a tail) is
//   held as its second piece in the node, between a frame of the others
//   the document keeps once for every text that has the same (at most 32
//   frames a document, a second piece of at most 32,767 bytes); any other
//   text of several pieces keeps a record of each piece.
// - The links of a node (its attributes and children) stand in one ring in
//   the order they were linked; the node keeps only its last link, whose
//   next is the first. Every attribute is written in the opening tag and
//   every other link as a child, whatever the order they were linked in. A
//   node already linked, or linked to itself or to a node of its own
//   subtree, is refused: the links stay a tree.
// - Element and attribute names the answer uses come from one fixed table
//   and are never copied; any other name is copied once a document.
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
// - writeText walks the tree once: its block grows by XmlText::kGrowStep
//   bytes (or what one piece needs, if more) by realloc before any byte that
//   would not fit, and is cut to the text and its NUL at the end, so no
//   byte is written past the block and what is left over is never more
//   than one step while it is written and nothing after.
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

// One node; 12 bytes, made in blocks the document owns. Only the
// document reads its fields (see xml-document.cpp).
struct XmlNode {
  // Where the text lies, or its piece records, or the record of a text
  // the node cannot hold: a reference of the document; or a copied text of
  // at most four bytes itself (inlined).
  uint32_t text = 0;
  // The text's bytes or pieces; for a node with links, the number of its
  // last link.
  uint32_t length : 20 = 0;
  uint32_t form : 8 = 0;
  uint32_t kind : 3 = 0;  // the XmlNodeKind, XML_COMMENT as 7
  uint32_t inlined : 1 = 0;
  // The number of the next link of the parent's ring (the last link's next
  // is the first); 0 while unlinked.
  uint32_t next : 20 = 0;
  uint32_t name : 12 = 0;  // the document's number of the name; 0 for none
};

class XmlDocument;

// A document's text as writeText made it: its bytes and a NUL after them
// in one malloc block the text owns; empty (data() null) when there was no
// declaration or no memory.
class XmlText {
 public:
  // The block's growth: a step as small as this keeps what is left over
  // small (an answer's memory is counted against libxml2's writer, which
  // grows as little), and a few reallocs an answer cost far less than a
  // second walk to measure it.
  static constexpr size_t kGrowStep = 4096;
  XmlText() = default;
  XmlText(XmlText&& o) noexcept : bytes_(std::move(o.bytes_)), size_(o.size_) { o.size_ = 0; }
  XmlText& operator=(XmlText&& o) noexcept {
    bytes_ = std::move(o.bytes_);
    size_ = o.size_;
    o.size_ = 0;
    return *this;
  }
  const char* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() {
    bytes_.reset();
    size_ = 0;
  }
  // Hands the block (from malloc, the NUL after the text) to the caller,
  // who frees it; the text is then empty.
  char* release() {
    size_ = 0;
    return bytes_.release();
  }

 private:
  friend class XmlDocument;
  struct Free {
    void operator()(char* p) const;
  };
  std::unique_ptr<char[], Free> bytes_;
  size_t size_ = 0;
};

// -1 when either is null or not of the document, when they are the same
// node, when the parent lies in the node's subtree or when the node is
// linked already; otherwise the node is appended to the parent's links
// and 0.
int xmlLinkChild(XmlDocument& document, XmlNode* parent, XmlNode* child);
int xmlLinkAttribute(XmlDocument& document, XmlNode* element, XmlNode* attribute);
// The bytes xmlWriteNode appends for the node and its subtree at the depth
// (no NUL); -1 for a null node, one not of the document or a nameless
// attribute.
int64_t xmlMeasureNode(const XmlDocument& document, const XmlNode* node, int depth);
// Appends the node and its subtree to out; -1 as xmlMeasureNode (nothing
// appended for it).
int xmlWriteNode(const XmlDocument& document, std::string& out, const XmlNode* node, int depth);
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
  // same as a recent one is shared). Null as newElement, and for a piece
  // of several longer than 2^29 - 1 bytes or one alone longer than 2^32 - 1.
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
  // The whole document in one walk (see the invariants); empty without a
  // declaration or when memory runs out.
  XmlText writeText() const;
  // The same text as a string ("" without a declaration).
  std::string write() const;

 private:
  friend class XmlTree;
  // Room for n bytes that never moves, aligned for the piece records.
  char* room(size_t n);
  // The reference of an address and back; kNoReference when the table of
  // whole addresses is full.
  uint32_t reference(const char* bytes);
  const char* address(uint32_t reference) const;
  const char* keep(std::string_view text, bool section = false);
  const char* keepShared(std::string_view text);
  // The name's number, the name copied when the table lacks it; 0 for a
  // name that is no XML name or when the document holds as many names as
  // a number can name.
  uint16_t nameNumber(const char* name);
  XmlNode* newNode(const char* name, int kind);
  // The reference of a text: its view's bytes, or a copy the document
  // keeps (one copy for all the equal shared texts).
  uint32_t referenceOf(std::string_view text, bool view, bool shared);
  // Gives the node its text (a view, or a copy the document keeps or the
  // node holds itself); false when it has no reference.
  bool placeText(XmlNode* node, std::string_view text, bool view, bool shared = false);
  bool placeReference(XmlNode* node, uint32_t text, size_t length);
  // Holds a text of two or three pieces as its second one in a frame;
  // false when it cannot (see kFrames), and the caller holds its pieces.
  bool placeFramed(XmlNode* node, std::initializer_list<XmlPiece> text);
  // The number of the frame of the pieces around the second, made when
  // none has them; -1 when none can be made.
  int frameNumber(const XmlPiece& before, const XmlPiece* after);
  // Forgets the node made last (its text had no reference); null.
  XmlNode* dropLast();
  // True for a text that cdata made: it lies in one of the blocks, just
  // after a section mark.
  bool isSection(const char* text) const;

  XmlNode* declaration_ = nullptr;
  // Nodes in blocks of kNodeBlock that never move once made; node number
  // k is node k - 1 of them in order.
  std::vector<std::unique_ptr<XmlNode[]>> nodeBlocks_;
  uint32_t nodes_ = 0;
  // Copied texts in blocks that never move once made, each after one
  // byte: NUL, or the section mark before a CDATA section's text. A text
  // too long for a block gets one of its own size.
  struct Block {
    std::unique_ptr<char[]> bytes;
    size_t size;
  };
  std::vector<Block> blocks_;
  size_t usedInLast_ = 0;
  // The address windows references name (their starts, aligned to their
  // size): the rows an answer views and the document's own blocks lie in
  // one or two. An address in none of them, once all are taken, has its
  // whole form kept in far_.
  static constexpr int kWindows = 16;
  uintptr_t windows_[kWindows] = {};
  int windowCount_ = 0;
  int lastWindow_ = 0;
  std::vector<const char*> far_;
  // The last copies of pieces, to share a copy made again: an answer's
  // addresses begin alike and end in a few ways (an extension, a folder),
  // a dozen texts in all, and each kept once.
  static constexpr int kShared = 16;
  std::string_view shared_[kShared];
  // The frames of texts held as their second piece: references of the
  // record pairs (the piece before it, the piece after it, empty for
  // none) in the blocks, numbered by their place.
  static constexpr int kFrames = 32;
  uint32_t frames_[kFrames] = {};
  int frameCount_ = 0;
  // The names the table lacks, copied, numbered after the table's.
  std::vector<const char*> otherNames_;
  // The numbers of the names last given, by where the caller's text lies
  // (callers name elements by literals), each checked by its text.
  static constexpr int kNameCache = 32;
  struct CachedName {
    const char* given = nullptr;
    uint16_t number = 0;
  };
  CachedName nameCache_[kNameCache];
  std::vector<std::shared_ptr<void>> held_;
};

#endif
