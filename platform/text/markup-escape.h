// The one escaper of the texts the programs put into HTML and XML. The
// places differ in which characters they must escape and in the reference
// they write for the apostrophe, so the caller names its place; the byte
// walk is the same for all. It lies below every layer that writes markup
// (the page-script filters as well as the pages and the XML answer), and
// needs nothing but the C++ library, so each of them may link it.
//
// Invariants: only ASCII bytes are ever replaced (a byte of 0x80 or more
// is copied as it is, so a text in any ASCII-compatible code page stays
// whole); every replacement is a complete entity or character reference.
#ifndef PLATFORM_TEXT_MARKUP_ESCAPE_H
#define PLATFORM_TEXT_MARKUP_ESCAPE_H

#include <string>
#include <string_view>

enum class MarkupPlace {
  kHtmlBold,      // excerpts that keep their bold tags: & < > "
  kHtmlText,      // html cells and template values: & < > " and ' (&#39;)
  kXmlTreeName,   // the folder tree's names: & < > " ' (&apos;) and % (&#37;)
  kXmlContent,    // XML element content: & < > and CR (&#13;)
  kXmlAttribute,  // XML attribute values: as content, and " ' (&#39;) TAB LF
};

// The reference that stands for the byte in the place, or null when the
// byte stays as it is.
const char* MarkupEntity(char c, MarkupPlace place);

// The text with every such byte replaced, appended to out.
void AppendMarkupEscaped(std::string& out, std::string_view text, MarkupPlace place);
std::string MarkupEscaped(std::string_view text, MarkupPlace place);

#endif
