// The XML answer's nodes at the edges of what they hold: an element with a
// text beside attributes and children, texts of no bytes, of a few held in
// the node, at the node's length limit and of 16 MiB, the most nodes and
// names a document holds, and views whose bytes lie far apart in the
// address space (more places than a document names by short references).
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "webserver/pages/page-links.h"
#include "webserver/pages/page-text.h"
#include "webserver/pages/xml-document.h"
#include "webserver/pages/xml-text.h"

namespace {

// The declaration and a root element "r" linked to it; null when either
// cannot be made.
XmlNode* rootOf(XmlDocument& d) {
  if (d.writeDeclaration() != 0) return nullptr;
  XmlNode* root = d.newElement("r", nullptr);
  return d.linkToDeclaration(root) == 0 ? root : nullptr;
}

// The subtree of node as xmlWriteNode writes it at depth 0, after checking
// that its measure is the same size.
std::string written(const XmlDocument& d, const XmlNode* node) {
  std::string out;
  EXPECT_EQ(xmlWriteNode(d, out, node, 0), 0);
  EXPECT_EQ(xmlMeasureNode(d, node, 0), (int64_t)out.size());
  return out;
}

TEST(XmlNodeEdges, AnElementKeepsItsTextBesideAttributesAndChildren) {
  const std::string page = toPageText("보고서 & 계획");
  const std::string key = "/home/kim/문서/a.hwp";
  struct Case {
    const char* what;
    // The element e with its text; the document makes every other node.
    XmlNode* (*make)(XmlDocument& d, const std::string& page, const std::string& key);
    std::string text;  // as written
  } cases[] = {
      {"a copied text", [](XmlDocument& d, const std::string&, const std::string&) { return d.newElement("e", "a < b"); },
       "a &lt; b"},
      {"a copy of four bytes", [](XmlDocument& d, const std::string&, const std::string&) { return d.newElement("e", "1&<>"); },
       "1&amp;&lt;&gt;"},
      {"a section of pieces of four bytes and fewer",
       [](XmlDocument& d, const std::string&, const std::string&) {
         return d.newTextElement("e", {XmlPiece{"]]"}, XmlPiece{std::string_view()}, XmlPiece{">\x01" "ab"}}, true);
       },
       "<![CDATA[]]&#62;ab]]>"},
      {"a view of the page code page",
       [](XmlDocument& d, const std::string& p, const std::string&) {
         return d.newTextElement("e", {XmlPiece{p, XML_TEXT_PAGE, true}}, false);
       },
       "보고서 &amp; 계획"},
      {"a section cdata made",
       [](XmlDocument& d, const std::string&, const std::string&) { return d.newElement("e", d.cdata("x]]>y")); },
       "<![CDATA[x]]&#62;y]]>"},
      {"a section of three pieces",
       [](XmlDocument& d, const std::string&, const std::string& k) {
         return d.newTextElement("e", {XmlPiece{"http://h/?k="}, XmlPiece{k, XML_TEXT_OBSCURED, true}, XmlPiece{"&t=1"}},
                                 true);
       },
       "<![CDATA[http://h/?k=" + obscured(key) + "&t=1]]>"},
  };
  for (const Case& c : cases) {
    // Links in either order: an attribute first, or a child first; the
    // text given before any link in both.
    for (bool attributeFirst : {true, false}) {
      XmlDocument d;
      XmlNode* root = rootOf(d);
      ASSERT_NE(root, nullptr);
      XmlNode* e = c.make(d, page, key);
      ASSERT_NE(e, nullptr) << c.what;
      XmlNode* attribute = d.newAttribute("k", "v\"");
      XmlNode* first = d.newElement("c", "1");
      XmlNode* second = d.newElement("d", nullptr);
      ASSERT_EQ(xmlLinkChild(d, second, d.newElement("g", "2")), 0);
      if (attributeFirst) {
        ASSERT_EQ(xmlLinkAttribute(d, e, attribute), 0);
      }
      ASSERT_EQ(xmlLinkChild(d, e, first), 0);
      if (!attributeFirst) {
        ASSERT_EQ(xmlLinkAttribute(d, e, attribute), 0);
      }
      ASSERT_EQ(xmlLinkChild(d, e, second), 0);
      ASSERT_EQ(xmlLinkChild(d, root, e), 0);
      const std::string expected = "<e k=\"v&quot;\">\n" + c.text + "\n  <c>1</c>\n  <d>\n    <g>2</g>\n  </d>\n</e>\n";
      EXPECT_EQ(written(d, e), expected) << c.what << (attributeFirst ? ", attribute first" : ", child first");
      // The whole document, twice: writing leaves the tree as it was.
      const std::string whole = d.write();
      EXPECT_NE(whole.find("    <e k=\"v&quot;\">\n    " + c.text + "\n      <c>1</c>\n"), std::string::npos)
          << c.what << "\n" << whole;
      EXPECT_EQ(d.write(), whole) << c.what;
      EXPECT_EQ(d.measure(), whole.size() + 1) << c.what;
    }
  }
  // A node zeroed by xmlClearNode is a nameless declaration: written as
  // nothing at any depth, whatever it held.
  XmlDocument d;
  XmlNode* x = d.newElement("x", "t");
  ASSERT_EQ(xmlLinkChild(d, x, d.newElement("c", "1")), 0);
  ASSERT_EQ(xmlClearNode(x), 0);
  std::string out;
  EXPECT_EQ(xmlWriteNode(d, out, x, 2), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(xmlMeasureNode(d, x, 2), 0);
}

// A text of pieces is written as its pieces' converted texts joined,
// however the document keeps it: the pieces around the second shared with
// every text that has the same ones, up to the most such frames a document
// keeps and past them; a second piece at the most a frame holds and one
// byte past it; and more pieces than a frame takes.
TEST(XmlNodeEdges, TextsOfPiecesAreWrittenAsTheirTextsJoined) {
  const std::string head = "http://127.0.0.1:7179/run.run*?cgi_mode=8&ajax_mode=5&open_file_path=";
  const std::string key = "/home/kim/문서/\\\xB0\xE8.hwp";
  const std::string page = toPageText("보고서 & <b>계획</b>");
  const std::string longest(32767, 'x'), pastLongest(32768, 'y');
  const std::string otherHead = head + "&";
  struct Case {
    const char* what;
    std::vector<XmlPiece> pieces;
  } cases[] = {
      {"an address", {XmlPiece{head}, XmlPiece{key, XML_TEXT_OBSCURED, true}, XmlPiece{"&open_file_type=HWP"}}},
      {"the same head, another tail", {XmlPiece{head}, XmlPiece{key, XML_TEXT_OBSCURED, true}, XmlPiece{"&open_file_type=PDF"}}},
      {"the same tail, another head", {XmlPiece{otherHead}, XmlPiece{key, XML_TEXT_OBSCURED, true}, XmlPiece{"&open_file_type=PDF"}}},
      {"a head and a number", {XmlPiece{head}, XmlPiece{"1000"}}},
      {"a head and a longer number", {XmlPiece{head}, XmlPiece{"100000"}}},
      {"views around a page text", {XmlPiece{head, XML_TEXT_UTF8, true}, XmlPiece{page, XML_TEXT_PAGE, true}, XmlPiece{key, XML_TEXT_KEY, true}}},
      {"an empty second piece", {XmlPiece{head}, XmlPiece{""}, XmlPiece{"&t=1"}}},
      {"empty pieces around a key", {XmlPiece{""}, XmlPiece{key, XML_TEXT_KEY, true}, XmlPiece{""}}},
      {"brackets and a control byte across the pieces", {XmlPiece{"a]]"}, XmlPiece{">b]\x01", XML_TEXT_UTF8, true}, XmlPiece{"]>c&<"}}},
      {"a second piece at the most a frame holds", {XmlPiece{head}, XmlPiece{longest, XML_TEXT_UTF8, true}, XmlPiece{"&t=1"}}},
      {"a second piece one byte longer", {XmlPiece{head}, XmlPiece{pastLongest, XML_TEXT_UTF8, true}, XmlPiece{"&t=1"}}},
      {"four pieces", {XmlPiece{head}, XmlPiece{key, XML_TEXT_OBSCURED, true}, XmlPiece{"&t="}, XmlPiece{"4"}}},
  };
  auto convertedText = [](const XmlPiece& p) {
    const std::string bytes(p.bytes);
    switch (p.source) {
      case XML_TEXT_PAGE: return xmlPageText(bytes);
      case XML_TEXT_KEY: return xmlKeyText(bytes);
      case XML_TEXT_OBSCURED: return obscured(bytes);
      default: return bytes;
    }
  };
  // Frames enough to fill the document's table between the two rounds of
  // the cases: in the second, the cases' frames are found again, and the
  // texts whose frames were not made yet are kept otherwise.
  constexpr int kOthers = 40;
  std::vector<std::string> otherTails;
  for (int i = 0; i < kOthers; i++) otherTails.push_back("&other=" + std::to_string(i));
  for (bool section : {false, true}) {
    XmlDocument pieces, copies;
    XmlNode* pieceRoot = rootOf(pieces);
    XmlNode* copyRoot = rootOf(copies);
    ASSERT_NE(pieceRoot, nullptr);
    ASSERT_NE(copyRoot, nullptr);
    auto add = [&](const char* what, const std::vector<XmlPiece>& text) {
      std::string joined;
      for (const XmlPiece& p : text) joined += convertedText(p);
      XmlNode* n = nullptr;
      switch (text.size()) {
        case 2: n = pieces.newTextElement("t", {text[0], text[1]}, section); break;
        case 3: n = pieces.newTextElement("t", {text[0], text[1], text[2]}, section); break;
        case 4: n = pieces.newTextElement("t", {text[0], text[1], text[2], text[3]}, section); break;
      }
      ASSERT_EQ(xmlLinkChild(pieces, pieceRoot, n), 0) << what;
      XmlNode* copy = section ? copies.newElement("t", copies.cdata(joined)) : copies.newElement("t", std::string_view(joined));
      ASSERT_EQ(xmlLinkChild(copies, copyRoot, copy), 0) << what;
    };
    for (int round = 0; round < 2; round++) {
      for (const Case& c : cases) add(c.what, c.pieces);
      if (round > 0) continue;
      for (int i = 0; i < kOthers; i++)
        add("another frame", {XmlPiece{head}, XmlPiece{key, XML_TEXT_OBSCURED, true}, XmlPiece{otherTails[(size_t)i]}});
      // The table is full: a text of two pieces is held as its pieces.
      add("a text made after the most frames", {XmlPiece{"h="}, XmlPiece{"v", XML_TEXT_UTF8, true}});
    }
    const std::string whole = pieces.write();
    EXPECT_EQ(whole, copies.write()) << (section ? "in CDATA" : "in content");
    EXPECT_EQ(pieces.measure(), whole.size() + 1);
    // Cleared, the document makes its frames anew.
    ASSERT_EQ(pieces.clear(), 0);
    pieceRoot = rootOf(pieces);
    ASSERT_NE(pieceRoot, nullptr);
    XmlNode* again = pieces.newTextElement("t", {XmlPiece{"a="}, XmlPiece{key, XML_TEXT_OBSCURED, true}}, section);
    ASSERT_EQ(xmlLinkChild(pieces, pieceRoot, again), 0);
    const std::string text = section ? "<![CDATA[a=" + obscured(key) + "]]>" : "a=" + obscured(key);
    EXPECT_NE(pieces.write().find("<t>" + text + "</t>"), std::string::npos) << pieces.write();
  }
}

TEST(XmlNodeEdges, TextsOfNoBytesAndOfSixteenMebibytes) {
  constexpr size_t kLarge = size_t{1} << 24;
  // The most bytes a node's length holds, and one more (kept aside).
  constexpr size_t kNodeLength = (size_t{1} << 20) - 1;
  std::string large(kLarge, 'a');
  large.front() = '[';
  large.back() = ']';
  const std::string empty;
  struct Case {
    const char* what;
    XmlNode* (*make)(XmlDocument& d, const std::string& large, const std::string& empty);
    size_t textBytes;
  } cases[] = {
      {"an empty view", [](XmlDocument& d, const std::string&, const std::string& e) {
         return d.newTextElement("t", {XmlPiece{e, XML_TEXT_UTF8, true}}, false);
       }, 0},
      {"an empty copy", [](XmlDocument& d, const std::string&, const std::string&) { return d.newElement("t", std::string_view()); }, 0},
      {"empty pieces", [](XmlDocument& d, const std::string&, const std::string& e) {
         return d.newTextElement("t", {XmlPiece{e, XML_TEXT_UTF8, true}, XmlPiece{std::string_view()}}, false);
       }, 0},
      {"a 16 MiB view", [](XmlDocument& d, const std::string& l, const std::string&) {
         return d.newTextElement("t", {XmlPiece{l, XML_TEXT_PAGE, true}}, false);
       }, kLarge},
      {"a 16 MiB piece between two", [](XmlDocument& d, const std::string& l, const std::string&) {
         return d.newTextElement("t", {XmlPiece{"<"}, XmlPiece{l, XML_TEXT_KEY, true}, XmlPiece{">"}}, false);
       }, kLarge + 8},
      {"a 16 MiB copy", [](XmlDocument& d, const std::string& l, const std::string&) { return d.newElement("t", std::string_view(l)); },
       kLarge},
      {"a view of 2^20 - 1 bytes", [](XmlDocument& d, const std::string& l, const std::string&) {
         return d.newTextElement("t", {XmlPiece{std::string_view(l).substr(0, kNodeLength), XML_TEXT_UTF8, true}}, false);
       }, kNodeLength},
      {"a view of 2^20 bytes", [](XmlDocument& d, const std::string& l, const std::string&) {
         return d.newTextElement("t", {XmlPiece{std::string_view(l).substr(0, kNodeLength + 1), XML_TEXT_UTF8, true}}, false);
       }, kNodeLength + 1},
      {"a copy of 2^20 bytes", [](XmlDocument& d, const std::string& l, const std::string&) {
         return d.newElement("t", std::string_view(l).substr(0, kNodeLength + 1));
       }, kNodeLength + 1},
      {"copies of one to five bytes", [](XmlDocument& d, const std::string&, const std::string&) {
         return d.newTextElement("t", {XmlPiece{"1"}, XmlPiece{"22"}, XmlPiece{"333"}, XmlPiece{"4444"}, XmlPiece{"55555"}}, false);
       }, 15},
      {"a copy of four bytes with a NUL", [](XmlDocument& d, const std::string&, const std::string&) {
         return d.newElement("t", std::string_view("a\0bc", 4));
       }, 3},
  };
  for (const Case& c : cases) {
    XmlDocument d;
    XmlNode* root = rootOf(d);
    ASSERT_NE(root, nullptr);
    XmlNode* t = c.make(d, large, empty);
    ASSERT_NE(t, nullptr) << c.what;
    ASSERT_EQ(xmlLinkChild(d, root, t), 0);
    // A text beside it in the same document, so that a wrong length
    // shows in what follows too.
    ASSERT_EQ(xmlLinkChild(d, root, d.newElement("after", "z")), 0);
    const std::string out = written(d, t);
    ASSERT_EQ(out.size(), c.textBytes + strlen("<t></t>\n")) << c.what;
    if (c.textBytes == kLarge) {
      EXPECT_TRUE(out == "<t>" + large + "</t>\n") << c.what;
    }
    if (c.textBytes == kNodeLength || c.textBytes == kNodeLength + 1) {
      EXPECT_TRUE(out == "<t>" + large.substr(0, c.textBytes) + "</t>\n") << c.what;
    }
    if (c.textBytes == 15) {
      EXPECT_EQ(out, "<t>1223334444" "55555</t>\n") << c.what;
    }
    if (c.textBytes == 3) {
      EXPECT_EQ(out, "<t>abc</t>\n") << c.what;
    }
    if (c.textBytes == kLarge + 8) {
      EXPECT_TRUE(out == "<t>&lt;" + large + "&gt;</t>\n") << c.what;
    }
    const std::string whole = d.write(), tail = "</t>\n    <after>z</after>\n  </r>\n";
    ASSERT_GE(whole.size(), tail.size());
    EXPECT_EQ(whole.substr(whole.size() - tail.size()), tail) << c.what;
  }
  // A piece of several is at most 2^29 - 1 bytes; the view is only
  // measured, never read, before it is refused.
  XmlDocument d;
  const std::string_view tooLong(large.data(), size_t{1} << 29);
  EXPECT_EQ(d.newTextElement("t", {XmlPiece{"a"}, XmlPiece{tooLong, XML_TEXT_UTF8, true}}, false), nullptr);
  EXPECT_NE(d.newTextElement("t", {XmlPiece{"a"}, XmlPiece{tooLong.substr(1), XML_TEXT_UTF8, true}}, false), nullptr)
      << "2^29 - 1 bytes fit";
}

// A node names its links and its name by short numbers: at the most nodes
// and names a document holds, each is still written as itself, and the
// next is refused.
TEST(XmlNodeEdges, TheMostNodesAndNamesADocumentHolds) {
  constexpr uint32_t kMostNodes = (uint32_t{1} << 20) - 1;
  XmlDocument d;
  XmlNode* root = rootOf(d);  // the declaration, its two attributes and the root
  ASSERT_NE(root, nullptr);
  XmlNode* first = d.newElement("first", "1");
  uint32_t made = 5;
  for (; made < kMostNodes - 1; made++) ASSERT_NE(d.newElement("n", nullptr), nullptr) << made;
  XmlNode* last = d.newElement("last", "z");
  ASSERT_NE(last, nullptr) << "the last node a document holds";
  EXPECT_EQ(d.newElement("over", "x"), nullptr) << "one node more";
  EXPECT_EQ(d.newTextElement("over", {XmlPiece{"x"}, XmlPiece{"y"}}, false), nullptr) << "one node more";
  ASSERT_EQ(xmlLinkChild(d, root, last), 0);
  ASSERT_EQ(xmlLinkChild(d, root, first), 0);
  ASSERT_EQ(xmlLinkChild(d, last, d.newElement("c", "2")), -1) << "no node to link";
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  EXPECT_EQ(d.write(), decl + "  <r>\n    <last>z</last>\n    <first>1</first>\n  </r>\n");
  d.clear();
  ASSERT_EQ(d.writeDeclaration(), 0);
  EXPECT_NE(d.newElement("n", nullptr), nullptr) << "a cleared document holds nodes again";

  // Names: copied one by one until the document holds as many as it can
  // number; the answer's own names still come from its table after that.
  XmlDocument names;
  ASSERT_EQ(names.writeDeclaration(), 0);
  XmlNode* top = names.newElement("Key", nullptr);
  ASSERT_EQ(names.linkToDeclaration(top), 0);
  std::vector<std::string> given;
  for (int i = 0; i < 5000; i++) {
    std::string name = "name" + std::to_string(i);
    XmlNode* n = names.newElement(name.c_str(), nullptr);
    if (n == nullptr) break;
    given.push_back(name);
    if (i == 0 || i % 1000 == 999) {
      ASSERT_EQ(xmlLinkChild(names, top, n), 0);
    }
  }
  ASSERT_GE(given.size(), 4000u) << "a document holds 4,095 names, the table's among them";
  ASSERT_LT(given.size(), 4095u);
  XmlNode* lastName = names.newElement(given.back().c_str(), "v");
  ASSERT_NE(lastName, nullptr) << "a name held already is still given";
  ASSERT_EQ(xmlLinkChild(names, top, lastName), 0);
  ASSERT_EQ(xmlLinkChild(names, top, names.newElement("Summary", "s")), 0) << "a table name after the others";
  std::string expected = decl + "  <Key>\n    <name0/>\n";
  for (size_t i = 999; i < given.size(); i += 1000) expected += "    <name" + std::to_string(i) + "/>\n";
  expected += "    <" + given.back() + ">v</" + given.back() + ">\n    <Summary>s</Summary>\n  </Key>\n";
  EXPECT_EQ(names.write(), expected);
}

// Views into many places of the address space, each 1 GiB from the next
// (farther apart than a document's short references reach): every text is
// written from its own bytes, alone, as a piece, and beside links.
TEST(XmlNodeEdges, ViewsFarApartAreEachWrittenFromTheirOwnBytes) {
  constexpr int kPlaces = 40;
  constexpr size_t kApart = size_t{1} << 30;
  const size_t page = (size_t)sysconf(_SC_PAGESIZE);
  // Address space only: no memory is taken until a page is opened.
  char* space = (char*)mmap(nullptr, kPlaces * kApart, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(space, MAP_FAILED);
  std::vector<std::string_view> texts;
  for (int i = 0; i < kPlaces; i++) {
    // One page in the middle of each GiB, a short text at its start.
    char* at = space + (size_t)i * kApart + kApart / 2;
    ASSERT_EQ(mprotect(at, page, PROT_READ | PROT_WRITE), 0);
    const int n = snprintf(at, page, "place %d of %d", i, kPlaces);
    texts.emplace_back(at, (size_t)n);
  }
  XmlDocument d;
  for (int round = 0; round < 2; round++) {
    XmlNode* root = rootOf(d);
    ASSERT_NE(root, nullptr);
    std::string expected = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + "  <r>\n";
    for (int i = 0; i < kPlaces; i++) {
      const std::string_view t = texts[i];
      XmlNode* a = d.newTextElement("a", {XmlPiece{t, XML_TEXT_UTF8, true}}, false);
      XmlNode* p = d.newTextElement("p", {XmlPiece{"<"}, XmlPiece{t, XML_TEXT_PAGE, true}, XmlPiece{">"}}, true);
      XmlNode* w = d.newTextElement("w", {XmlPiece{t, XML_TEXT_KEY, true}}, false);
      ASSERT_TRUE(a != nullptr && p != nullptr && w != nullptr) << i;
      ASSERT_EQ(xmlLinkChild(d, root, a), 0);
      ASSERT_EQ(xmlLinkChild(d, root, p), 0);
      ASSERT_EQ(xmlLinkChild(d, w, d.newElement("c", std::string_view(t))), 0);
      ASSERT_EQ(xmlLinkChild(d, root, w), 0);
      const std::string s(t);
      expected += "    <a>" + s + "</a>\n    <p><![CDATA[<" + s + ">]]></p>\n    <w>\n    " + s + "\n      <c>" + s +
                  "</c>\n    </w>\n";
    }
    expected += "  </r>\n";
    EXPECT_EQ(d.write(), expected) << (round == 0 ? "first document" : "after clear");
    EXPECT_EQ(d.measure(), expected.size() + 1);
    // The same document filled again names the places anew.
    d.clear();
  }
  munmap(space, kPlaces * kApart);
}

}  // namespace
