// The XML answer's writer: its layout, its escaping and cleaning (read
// back by libxml2, which must give every text less the bytes XML forbids),
// the code page conversions, and the measure as the exact size.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>
#include <vector>

#include "webserver/pages/page-links.h"
#include "webserver/pages/xml-document.h"
#include "webserver/pages/xml-text.h"

namespace {

// A document of one root "r" holding the given children (name, text,
// cdata); its written text.
struct Child {
  const char* name;
  std::string text;
  bool cdata;
};
std::string documentOf(const std::vector<Child>& children) {
  XmlDocument d;
  EXPECT_EQ(d.writeDeclaration(), 0);
  XmlNode* root = d.newElement("r", nullptr);
  EXPECT_EQ(d.linkToDeclaration(root), 0);
  for (const Child& c : children)
    EXPECT_EQ(xmlLinkChild(d, root, d.newElement(c.name, c.cdata ? d.cdata(c.text) : c.text.c_str())), 0);
  return d.write();
}

// The texts of the root's element children as libxml2 reads them; empty
// with parsed false when the text is not well-formed.
std::vector<std::string> parsedTexts(const std::string& xml, bool* parsed) {
  std::vector<std::string> out;
  xmlDocPtr doc = xmlReadMemory(xml.data(), (int)xml.size(), "answer.xml", nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  *parsed = doc != nullptr;
  if (doc == nullptr) return out;
  for (xmlNodePtr n = xmlDocGetRootElement(doc)->children; n != nullptr; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    xmlChar* t = xmlNodeGetContent(n);
    out.emplace_back(t ? (const char*)t : "");
    xmlFree(t);
  }
  xmlFreeDoc(doc);
  return out;
}

const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

TEST(XmlDocument, LayoutOfTheEdgeCases) {
  struct Case {
    const char* what;
    std::vector<Child> children;
    std::string expected;
  } cases[] = {
      {"a one-letter text on one line, two blanks a level", {{"a", "x", false}},
       "  <r>\n    <a>x</a>\n  </r>\n"},
      // A line feed stays text: the closing tag follows it at once, so no
      // blanks become part of the text.
      {"a text with a line feed", {{"a", "x\ny", false}}, "  <r>\n    <a>x\ny</a>\n  </r>\n"},
      {"an empty text", {{"a", "", false}}, "  <r>\n    <a></a>\n  </r>\n"},
      {"a CDATA text holding the section's end", {{"a", "x]]>y", true}},
       "  <r>\n    <a><![CDATA[x]]&#62;y]]></a>\n  </r>\n"},
      {"an empty CDATA text", {{"a", "", true}}, "  <r>\n    <a><![CDATA[]]></a>\n  </r>\n"},
      {"plain texts escaped", {{"a", "1 < 2 & 3 > \"'", false}},
       "  <r>\n    <a>1 &lt; 2 &amp; 3 &gt; \"'</a>\n  </r>\n"},
      {"no children", {}, "  <r/>\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(documentOf(c.children), kDeclaration + c.expected) << c.what;

  XmlDocument d;
  ASSERT_EQ(d.writeDeclaration(), 0);
  EXPECT_EQ(d.write(), kDeclaration) << "the declaration alone";
  XmlNode* root = d.newElement("r", nullptr);
  XmlNode* inner = d.newElement("b", nullptr);
  ASSERT_EQ(xmlLinkAttribute(d, root, d.newAttribute("q", "a\"b'c<&>\t\n")), 0);
  ASSERT_EQ(d.linkToDeclaration(root), 0);
  ASSERT_EQ(xmlLinkChild(d, root, inner), 0);
  ASSERT_EQ(xmlLinkChild(d, inner, d.newElement("c", "z")), 0);
  EXPECT_EQ(d.write(), std::string(kDeclaration) +
                           "  <r q=\"a&quot;b&#39;c&lt;&amp;&gt;&#9;&#10;\">\n    <b>\n      <c>z</c>\n    </b>\n  </r>\n");
  // Nodes nothing could write are refused where they are made.
  EXPECT_EQ(d.newElement(nullptr, "x"), nullptr);
  for (const char* bad : {"", "1a", "a b", "a<b", "<x"}) EXPECT_EQ(d.newElement(bad, "x"), nullptr) << bad;
  EXPECT_EQ(xmlLinkChild(d, root, nullptr), -1);
  EXPECT_EQ(xmlLinkChild(d, nullptr, inner), -1);
  EXPECT_EQ(d.linkToDeclaration(nullptr), -1);
  EXPECT_EQ(xmlMeasureNode(d, nullptr, 0), -1);
  d.clear();
  EXPECT_EQ(d.write(), "");
  EXPECT_EQ(d.linkToDeclaration(d.newElement("r", nullptr)), -1) << "no declaration after clear";
}

TEST(XmlDocument, MeasureIsTheExactSizeAndASmallerBufferIsRefused) {
  XmlDocument d;
  ASSERT_EQ(d.writeDeclaration(), 0);
  XmlNode* root = d.newElement("ProxyResponse", nullptr);
  ASSERT_EQ(d.linkToDeclaration(root), 0);
  // Escapes grow a text fivefold; a measure of the raw texts would be short.
  ASSERT_EQ(xmlLinkChild(d, root, d.newElement("a", std::string(200, '&'))), 0);
  ASSERT_EQ(xmlLinkChild(d, root, d.newElement("b", d.cdata("x]]>y]]>z\x01"))), 0);
  ASSERT_EQ(xmlLinkChild(d, root, d.newElement("c", "\xFF\xFE bad bytes")), 0);
  const std::string written = d.write();
  const size_t n = d.measure();
  ASSERT_EQ(n, written.size() + 1);
  std::vector<char> buffer(n + 16, '#');
  buffer[0] = '\0';
  EXPECT_EQ(d.writeToBuffer(buffer.data(), n - 1), -1);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(buffer[1], '#') << "a refused buffer is left untouched";
  ASSERT_EQ(d.writeToBuffer(buffer.data(), n), 0);
  EXPECT_EQ(std::string(buffer.data()), written);
  EXPECT_EQ(buffer[n], '#') << "nothing past the buffer";
  // The writer appends to what the buffer holds, and counts it.
  std::vector<char> prefixed(n + 4, '\0');
  prefixed[0] = 'P';
  EXPECT_EQ(d.writeToBuffer(prefixed.data(), n), -1);
  ASSERT_EQ(d.writeToBuffer(prefixed.data(), n + 1), 0);
  EXPECT_EQ(std::string(prefixed.data()), "P" + written);
}

// The answer is written in one walk into a block grown a step at a time:
// texts ending just before, on and after a step's end, escapes that cross
// it, and single pieces longer than a step must all give the measured
// text, its NUL after it, with no byte past the block (ASan's check).
TEST(XmlDocument, TheOneWalkTextIsTheMeasuredTextAcrossItsGrowthSteps) {
  const size_t step = XmlText::kGrowStep;
  // One element "t" of the text under the root "r".
  auto build = [](XmlDocument& d, const std::string& text, bool cdata) {
    ASSERT_EQ(d.writeDeclaration(), 0);
    XmlNode* root = d.newElement("r", nullptr);
    ASSERT_EQ(d.linkToDeclaration(root), 0);
    ASSERT_EQ(xmlLinkChild(d, root, d.newElement("t", cdata ? d.cdata(text) : text.c_str())), 0);
  };
  XmlDocument one;
  build(one, "x", false);
  const size_t frame = one.measure() - 2;  // the answer's bytes around its text
  // The block keeps its last byte for the NUL: an answer of step - 1 bytes
  // fills the first step.
  struct Case {
    const char* what;
    size_t length;
    char fill;
    bool cdata;
  } cases[] = {
      {"tiny", 1, 'x', false},
      {"one byte short of the first step", step - 2 - frame, 'x', false},
      {"filling the first step", step - 1 - frame, 'x', false},
      {"one byte over the first step", step - frame, 'x', false},
      {"two bytes over", step + 1 - frame, 'x', false},
      {"escapes crossing a step's end", step / 5 + 3, '&', false},
      {"one piece three steps long", 3 * step + 7, 'y', false},
      {"one escaped piece over many steps", 2 * step + 1, '<', false},
      {"a section over two steps", 2 * step + 5, 'z', true},
  };
  for (const Case& c : cases) {
    XmlDocument d;
    build(d, std::string(c.length, c.fill), c.cdata);
    const XmlText written = d.writeText();
    const size_t n = d.measure();
    ASSERT_EQ(written.size() + 1, n) << c.what;
    EXPECT_EQ(written.data()[written.size()], '\0') << c.what;
    std::vector<char> buffer(n, '\0');
    ASSERT_EQ(d.writeToBuffer(buffer.data(), n), 0) << c.what;
    EXPECT_EQ(std::string(written.data(), written.size()), std::string(buffer.data())) << c.what;
    EXPECT_EQ(d.write(), std::string(buffer.data())) << c.what;
  }
  // A page code page text: each character's three UTF-8 bytes are put in
  // place, so the block must grow for them too, at each of the three
  // places a character can meet a step's end; in a section a character
  // between "]]" and ">" ends the brackets' run.
  const std::string syllable = "\xB9\xAE", utf8 = "\xEB\xAC\xB8";  // 문
  for (bool section : {false, true})
    for (size_t shift = 0; shift < 3; shift++) {
      std::string page = std::string(shift, 'a');
      while (page.size() < step + 2 * syllable.size()) page += syllable;
      page += "]]" + syllable + ">";
      XmlDocument d;
      ASSERT_EQ(d.writeDeclaration(), 0);
      XmlNode* root = d.newElement("r", nullptr);
      ASSERT_EQ(d.linkToDeclaration(root), 0);
      ASSERT_EQ(xmlLinkChild(d, root, d.newTextElement("t", {XmlPiece{page, XML_TEXT_PAGE, true}}, section)), 0);
      const XmlText written = d.writeText();
      const size_t n = d.measure();
      ASSERT_EQ(written.size() + 1, n) << "shift " << shift;
      std::vector<char> buffer(n, '\0');
      ASSERT_EQ(d.writeToBuffer(buffer.data(), n), 0);
      const std::string text(written.data(), written.size());
      EXPECT_EQ(text, std::string(buffer.data())) << "shift " << shift;
      EXPECT_NE(text.find(section ? "]]" + utf8 + ">" : "]]" + utf8 + "&gt;"), std::string::npos) << "shift " << shift;
    }
  // A text handed on leaves none behind; no declaration, no text.
  XmlDocument d;
  ASSERT_EQ(d.writeDeclaration(), 0);
  XmlText first = d.writeText();
  ASSERT_FALSE(first.empty());
  XmlText second = std::move(first);
  EXPECT_TRUE(first.empty());
  EXPECT_EQ(first.data(), nullptr);
  EXPECT_EQ(std::string(second.data(), second.size()), kDeclaration);
  XmlDocument none;
  EXPECT_TRUE(none.writeText().empty());
  EXPECT_EQ(none.write(), "");
}

// Names are copied as they are when given: a name composed in a buffer the
// caller then reuses keeps the text it had.
TEST(XmlDocument, ANameFromAReusedBufferKeepsItsText) {
  XmlDocument d;
  ASSERT_EQ(d.writeDeclaration(), 0);
  XmlNode* root = d.newElement("ProxyResponse", nullptr);
  ASSERT_EQ(d.linkToDeclaration(root), 0);
  char name[8];
  // Attributes before children, as the link chain takes them.
  for (int i = 0; i < 3; i++) {
    snprintf(name, sizeof name, "a%d", i);
    ASSERT_EQ(xmlLinkAttribute(d, root, d.newAttribute(name, "v")), 0);
  }
  for (int i = 0; i < 3; i++) {
    snprintf(name, sizeof name, "Item%d", i);
    ASSERT_EQ(xmlLinkChild(d, root, d.newElement(name, "t")), 0);
  }
  // A name of the answer's own table, then another in the same buffer.
  for (const char* given : {"Key", "Kez", "Key"}) {
    snprintf(name, sizeof name, "%s", given);
    ASSERT_EQ(xmlLinkChild(d, root, d.newElement(name, given)), 0);
  }
  // A name known by where it lies is checked again once its text changed.
  snprintf(name, sizeof name, "%s", "K y");
  EXPECT_EQ(d.newElement(name, "x"), nullptr);
  EXPECT_NE(d.write().find("<ProxyResponse a0=\"v\" a1=\"v\" a2=\"v\">"), std::string::npos) << d.write();
  EXPECT_NE(d.write().find("<Item2>t</Item2>"), std::string::npos) << d.write();
  EXPECT_NE(d.write().find("<Key>Key</Key>\n    <Kez>Kez</Kez>\n    <Key>Key</Key>"), std::string::npos) << d.write();
}

TEST(XmlDocument, LibxmlReadsBackEveryTextLessTheForbiddenBytes) {
  std::string controls;
  for (int c = 1; c < 0x20; c++) controls += (char)c;
  controls += "end";
  const std::string kept = "\t\n\rend";
  // "똠" and "햏" are CP949 syllables beyond KS X 1001; "한" is in both.
  const std::string korean = "\x8C\x63\xC1\x64\xC7\xD1";
  struct Case {
    std::string text;
    bool cdata;
    std::string expected;
  } cases[] = {
      {"& < > \" '", false, "& < > \" '"},
      {"<script>alert(1)</script>", false, "<script>alert(1)</script>"},
      {controls, false, kept},
      // Inside CDATA a carriage return is normalised by every reader.
      {controls, true, "\t\n\nend"},
      {"a]]>b", true, "a]]&#62;b"},
      {"a]]\x01>b", true, "a]]&#62;b"},
      {xmlPageText(korean), false, "똠햏한"},
      {xmlPageText(korean), true, "똠햏한"},
      {xmlPageText("\xFF" "a\xC7"), false, "\xEF\xBF\xBD" "a\xEF\xBF\xBD"},
      {"\xC0\xAF \xED\xA0\x80 \xEF\xBF\xBF", false, "\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  std::vector<Child> children;
  for (const Case& c : cases) children.push_back({"t", c.text, c.cdata});
  bool parsed = false;
  std::vector<std::string> texts = parsedTexts(documentOf(children), &parsed);
  ASSERT_TRUE(parsed) << documentOf(children);
  ASSERT_EQ(texts.size(), std::size(cases));
  for (size_t i = 0; i < texts.size(); i++) EXPECT_EQ(texts[i], cases[i].expected) << i;
}

// A text kept as a view with its source is written as the same text
// converted first and copied: in element text, as CDATA, and in pieces
// (a section's end split between two of them still ends no section).
TEST(XmlDocument, ViewsAreWrittenAsTheirConvertedCopies) {
  const std::string page = "\x8C\x63 <b>&</b> ]]> \xFF\x01";  // 똠, markup, a bad byte, a control
  const std::string key = "/home/u/\xEB\xAC\xB8\\\xB0\xE8\xC8\xB9.doc";  // UTF-8, then CP949
  // Every byte alone between a section end's "]]" and its ">", and every
  // byte after every byte of 0x80 on (a pair, or a bad lead and what
  // follows it) beside markup, a section's end, a carriage return and a
  // control byte; a text ending in a lead byte.
  std::string everyByte, everyPair;
  for (unsigned b = 0; b < 256; b++) everyByte += "]]" + std::string(1, (char)b) + ">x";
  for (unsigned lead = 0x80; lead < 256; lead++)
    for (unsigned trail = 0; trail < 256; trail++) everyPair += std::string{(char)lead, (char)trail, '&', ']', ']', '>', '\r', '\x01'};
  everyPair += "\x81";
  // A key longer than the writer's obscured runs, not ending at a run's
  // end, of every byte but NUL in turn (the form rotates by the place).
  std::string longKey;
  for (int i = 0; i < 203; i++) longKey += (char)(1 + (i * 37) % 255);
  // As UTF-8 each byte from 0x80 on stands alone, so each is U+FFFD; the
  // copy holds the replacement itself.
  std::string everyByteReplaced;
  for (unsigned char b : everyByte) everyByteReplaced += b < 0x80 ? std::string(1, (char)b) : "\xEF\xBF\xBD";
  struct Case {
    const char* what;
    std::string bytes;
    XmlTextSource source;
    std::string converted;
  } cases[] = {
      {"page text", page, XML_TEXT_PAGE, xmlPageText(page)},
      {"every byte as page text", everyByte, XML_TEXT_PAGE, xmlPageText(everyByte)},
      {"every pair as page text", everyPair, XML_TEXT_PAGE, xmlPageText(everyPair)},
      {"key", key, XML_TEXT_KEY, xmlKeyText(key)},
      {"obscured key", key, XML_TEXT_OBSCURED, obscured(key)},
      {"obscured key of many runs", longKey, XML_TEXT_OBSCURED, obscured(longKey)},
      {"UTF-8", "a & b \xC0", XML_TEXT_UTF8, "a & b \xC0"},
      {"every byte as UTF-8", everyByte, XML_TEXT_UTF8, everyByteReplaced},
  };
  for (const Case& c : cases) {
    for (bool section : {false, true}) {
      XmlDocument views, copies;
      XmlNode* roots[2] = {};
      int k = 0;
      for (XmlDocument* d : {&views, &copies}) {
        ASSERT_EQ(d->writeDeclaration(), 0);
        roots[k] = d->newElement("r", nullptr);
        ASSERT_EQ(d->linkToDeclaration(roots[k++]), 0);
      }
      XmlNode* v = views.newTextElement("t", {XmlPiece{c.bytes, c.source, true}}, section);
      XmlNode* copy = section ? copies.newElement("t", copies.cdata(c.converted)) : copies.newElement("t", std::string_view(c.converted));
      ASSERT_EQ(xmlLinkChild(views, roots[0], v), 0);
      ASSERT_EQ(xmlLinkChild(copies, roots[1], copy), 0);
      EXPECT_EQ(views.write(), copies.write()) << c.what << (section ? " in CDATA" : "");
      EXPECT_EQ(views.measure(), views.write().size() + 1) << c.what;
    }
  }
  // Pieces: "]]" at the end of one and ">" at the start of the next.
  XmlDocument d;
  ASSERT_EQ(d.writeDeclaration(), 0);
  XmlNode* root = d.newElement("r", nullptr);
  ASSERT_EQ(d.linkToDeclaration(root), 0);
  const std::string head = "http://x/?a=]]", tail = ">&b=1";
  ASSERT_EQ(xmlLinkChild(d, root, d.newTextElement("u", {XmlPiece{head}, XmlPiece{key, XML_TEXT_OBSCURED, true}, XmlPiece{tail}}, true)), 0);
  ASSERT_EQ(xmlLinkChild(d, root, d.newTextElement("s", {XmlPiece{head}, XmlPiece{tail}}, true)), 0);
  ASSERT_EQ(xmlLinkChild(d, root, d.newTextElement("p", {XmlPiece{head}, XmlPiece{tail}}, false)), 0);
  const std::string written = d.write();
  EXPECT_NE(written.find("<u><![CDATA[http://x/?a=]]" + obscured(key) + ">&b=1]]></u>"), std::string::npos) << written;
  EXPECT_NE(written.find("<s><![CDATA[http://x/?a=]]&#62;&b=1]]></s>"), std::string::npos) << written;
  EXPECT_NE(written.find("<p>http://x/?a=]]&gt;&amp;b=1</p>"), std::string::npos) << written;
  EXPECT_EQ(d.measure(), written.size() + 1);
}

// Links that would make a ring the writer walks without end are refused;
// an attribute linked after a child still stands in the opening tag.
TEST(XmlDocument, LinksThatBreakTheTreeAreRefused) {
  XmlDocument d;
  ASSERT_EQ(d.writeDeclaration(), 0);
  XmlNode* root = d.newElement("r", nullptr);
  XmlNode* a = d.newElement("a", nullptr);
  XmlNode* b = d.newElement("b", "x");
  ASSERT_EQ(d.linkToDeclaration(root), 0);
  ASSERT_EQ(xmlLinkChild(d, root, a), 0);
  ASSERT_EQ(xmlLinkChild(d, root, b), 0);
  EXPECT_EQ(xmlLinkChild(d, a, b), -1) << "linked already";
  EXPECT_EQ(xmlLinkChild(d, root, a), -1) << "linked twice";
  EXPECT_EQ(xmlLinkChild(d, a, a), -1) << "under itself";
  // A tree not yet linked, put under one of its own nodes, would hold
  // itself: the writer would walk it without end.
  XmlNode* top = d.newElement("t", nullptr);
  XmlNode* mid = d.newElement("m", nullptr);
  XmlNode* low = d.newElement("l", "z");
  ASSERT_EQ(xmlLinkChild(d, top, mid), 0);
  ASSERT_EQ(xmlLinkChild(d, mid, low), 0);
  EXPECT_EQ(xmlLinkChild(d, low, top), -1) << "under its grandchild";
  EXPECT_EQ(xmlLinkChild(d, mid, top), -1) << "under its child";
  std::string tree;
  ASSERT_EQ(xmlWriteNode(d, tree, top, 0), 0);
  EXPECT_EQ(tree, "<t>\n  <m>\n    <l>z</l>\n  </m>\n</t>\n");
  // A node names its links by numbers of its own document: another
  // document's node can be neither linked nor written by this one.
  XmlDocument other;
  XmlNode* stranger = other.newElement("s", "x");
  EXPECT_EQ(xmlLinkChild(d, root, stranger), -1) << "another document's child";
  EXPECT_EQ(xmlLinkChild(other, stranger, other.newElement("t", "y")), 0);
  EXPECT_EQ(xmlLinkChild(d, stranger, d.newElement("t", "y")), -1) << "another document's parent";
  std::string none, own;
  EXPECT_EQ(xmlMeasureNode(d, stranger, 0), -1);
  EXPECT_EQ(xmlWriteNode(d, none, stranger, 0), -1);
  EXPECT_EQ(none, "");
  EXPECT_EQ(xmlWriteNode(other, own, stranger, 0), 0);
  EXPECT_EQ(own, "<s>\nx\n  <t>y</t>\n</s>\n");
  EXPECT_EQ(xmlMeasureNode(other, stranger, 0), (int64_t)own.size());
  ASSERT_EQ(xmlLinkAttribute(d, root, d.newAttribute("k", "v")), 0);
  EXPECT_EQ(d.write(), std::string(kDeclaration) + "  <r k=\"v\">\n    <a/>\n    <b>x</b>\n  </r>\n");
}

// The rows an answer is built from stay while the document does.
TEST(XmlDocument, HeldRowsOutliveTheirOwner) {
  XmlDocument d;
  ASSERT_EQ(d.writeDeclaration(), 0);
  XmlNode* root = d.newElement("r", nullptr);
  ASSERT_EQ(d.linkToDeclaration(root), 0);
  {
    std::vector<std::string> row = {std::string(100, 'k'), "\xB9\xAE\xBC\xAD"};
    const std::vector<std::string>& held = d.hold(std::move(row));
    ASSERT_EQ(xmlLinkChild(d, root, d.newTextElement("k", {XmlPiece{held[0], XML_TEXT_KEY, true}}, false)), 0);
    ASSERT_EQ(xmlLinkChild(d, root, d.newTextElement("t", {XmlPiece{held[1], XML_TEXT_PAGE, true}}, true)), 0);
  }
  EXPECT_NE(d.write().find("<k>" + std::string(100, 'k') + "</k>"), std::string::npos);
  EXPECT_NE(d.write().find("<t><![CDATA[문서]]></t>"), std::string::npos);
}

TEST(XmlText, KeysKeepTheirFileSystemBytesPartByPart) {
  struct Case {
    std::string key;
    std::string expected;
  } cases[] = {
      {"/home/u/문서/보고서.hwp", "/home/u/문서/보고서.hwp"},
      // A mail store's path in UTF-8, then the attachment name the mail
      // parser gave in the page code page.
      {"/home/u/메일.mbox\\12\\\xB0\xE8\xC8\xB9.doc", "/home/u/메일.mbox\\12\\계획.doc"},
      // A name of bytes that are no UTF-8 is read as CP949.
      {"/d/\x8C\x63.txt", "/d/똠.txt"},
      {"/d/\xFF.txt", "/d/\xEF\xBF\xBD.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(xmlKeyText(c.key), c.expected) << c.key;
    EXPECT_TRUE(isValidUtf8(xmlKeyText(c.key)));
  }
  EXPECT_EQ(xmlPageText("plain"), "plain");
  EXPECT_EQ(xmlPageText("\xB9\xAE\xBC\xAD"), "문서");
}

}  // namespace
