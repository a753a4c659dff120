// The references of the markup places, and the walk that applies them.
#include "platform/text/markup-escape.h"

const char* MarkupEntity(char c, MarkupPlace place) {
  // Tree names do not count as xml here, so a CR in one is copied unchanged.
  const bool xml = place == MarkupPlace::kXmlContent || place == MarkupPlace::kXmlAttribute;
  const bool attribute = place == MarkupPlace::kXmlAttribute;
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    // Element content is the one place that leaves the double quote as it is.
    case '"': return xml && !attribute ? nullptr : "&quot;";
    case '\'':
      if (place == MarkupPlace::kXmlTreeName) return "&apos;";
      return place == MarkupPlace::kHtmlText || attribute ? "&#39;" : nullptr;
    case '%': return place == MarkupPlace::kXmlTreeName ? "&#37;" : nullptr;
    // An XML parser turns a literal CR into LF, and a literal TAB or LF in an attribute into a
    // space; written as references they survive parsing.
    case '\r': return xml ? "&#13;" : nullptr;
    case '\t': return attribute ? "&#9;" : nullptr;
    case '\n': return attribute ? "&#10;" : nullptr;
    default: return nullptr;
  }
}

// The text must not be a view into out, since the reserve may move out's buffer.
void AppendMarkupEscaped(std::string& out, std::string_view text, MarkupPlace place) {
  out.reserve(out.size() + text.size());
  size_t run = 0;  // start of the bytes not yet copied
  for (size_t i = 0; i < text.size(); i++) {
    const char* e = MarkupEntity(text[i], place);
    if (e == nullptr) continue;
    // Unchanged bytes are copied in runs: for "a<b" this appends "a", then "&lt;", and run becomes
    // 2, leaving "b" for the final append.
    out.append(text.data() + run, i - run);
    out += e;
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
}

std::string MarkupEscaped(std::string_view text, MarkupPlace place) {
  std::string out;
  AppendMarkupEscaped(out, text, place);
  return out;
}
