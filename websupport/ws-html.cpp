/*
 * Works on raw HTML as a pointer with a length, moving byte offsets through it and never building
 * a tree. RecognizeHtmlTag is the base: the closing-tag and next-tag searches call it at each '<'
 * they stop at and decide from its id whether to stop, go on or jump a comment. The META and BASE
 * readers start from its name offset, collect the attributes as "name=value" texts and pick values
 * out of that list. The skips share a per-thread step counter and, where the caller keeps one, a
 * memo of searches that failed.
 */
#include "websupport/ws-html.h"

#include <ctype.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "websupport/ws-http.h"
#include "websupport/ws-lookup.h"
#include "websupport/ws-text.h"

namespace {

// The bytes this thread's skips have looked at (HtmlScanSteps).
thread_local long long scan_steps = 0;

struct TagRow {
  const char* name;
  int id;
};

// The rows must stay in ascending order of name, since RecognizeHtmlTag halves its way through
// them. Id 22 has no row: it is the comment's id, which is settled before the table is searched,
// as is 95 for "?xml".
const TagRow kTags[] = {
    {"A", 1},         {"ABBR", 2},      {"ACRONYM", 3},   {"ADDRESS", 4},   {"APPLET", 5},    {"AREA", 6},
    {"B", 7},         {"BASE", 8},      {"BASEFONT", 9},  {"BDO", 10},      {"BIG", 11},      {"BLOCKQUOTE", 12},
    {"BODY", 13},     {"BR", 14},       {"BUTTON", 15},   {"CAPTION", 16},  {"CENTER", 17},   {"CITE", 18},
    {"CODE", 19},     {"COL", 20},      {"COLGROUP", 21}, {"DD", 23},       {"DEL", 24},      {"DFN", 25},
    {"DIR", 26},      {"DIV", 27},      {"DL", 28},       {"DT", 29},       {"EM", 30},       {"FIELDSET", 31},
    {"FONT", 32},     {"FORM", 33},     {"FRAME", 34},    {"FRAMESET", 35}, {"H1", 36},       {"H2", 37},
    {"H3", 38},       {"H4", 39},       {"H5", 40},       {"H6", 41},       {"HEAD", 42},     {"HR", 43},
    {"HTML", 44},     {"I", 45},        {"IFRAME", 46},   {"IMG", 47},      {"INPUT", 48},    {"INS", 49},
    {"ISINDEX", 50},  {"KBD", 51},      {"LABEL", 52},    {"LAYER", 53},    {"LEGEND", 54},   {"LI", 55},
    {"LINK", 56},     {"MAP", 57},      {"MARQUEE", 58},  {"MENU", 59},     {"META", 60},     {"NOFRAMES", 61},
    {"NOSCRIPT", 62}, {"OBJECT", 63},   {"OL", 64},       {"OPTGROUP", 65}, {"OPTION", 66},   {"P", 67},
    {"PARAM", 68},    {"PRE", 69},      {"Q", 70},        {"S", 71},        {"SAMP", 72},     {"SCRIPT", 73},
    {"SELECT", 74},   {"SMALL", 75},    {"SPAN", 76},     {"STRIKE", 77},   {"STRONG", 78},   {"STYLE", 79},
    {"SUB", 80},      {"SUP", 81},      {"TABLE", 82},    {"TBODY", 83},    {"TD", 84},       {"TEXTAREA", 85},
    {"TFOOT", 86},    {"TH", 87},       {"THEAD", 88},    {"TITLE", 89},    {"TR", 90},       {"TT", 91},
    {"U", 92},        {"UL", 93},       {"VAR", 94},
};

// Sorted; an attribute text must begin with the row's name.
const WsNameRow kAttributes[] = {{"class=", 5}, {"content=", 8}, {"href=", 1}, {"http-equiv=", 7},
                              {"id=", 2},    {"name=", 4},    {"src=", 6},  {"type=", 3}};

bool is_space(char c) { return IsSpaceChar(static_cast<unsigned char>(c)) != 0; }

bool is_quote(char c) { return c == '"' || c == '\''; }

// The value of an attribute text after its "name=".
std::string value_of(const char* attribute, int name_length) { return attribute + name_length; }

// Moves the malloc array into strings and frees it at once, so the readers below can return from
// any point without cleaning up.
std::vector<std::string> attribute_list(const char* text, int length, int* position) {
  int count = 0;
  char** array = ReadTagAttributes(text, length, position, &count);
  std::vector<std::string> out;
  for (int i = 0; i < count; i++) out.push_back(array[i]);
  FreeTextArray(array, count);
  return out;
}

int attribute_id(const std::string& a) {
  int n = 0;
  return LookupAttribute(a.c_str(), &n);
}

// An unknown attribute and a known one with an empty value both give "", so callers test
// attribute_id first.
std::string after_name(const std::string& a) {
  int n = 0;
  if (LookupAttribute(a.c_str(), &n) < 0) return "";
  return value_of(a.c_str(), n);
}

std::vector<std::string> split(const std::string& s, const char* separator) {
  int count = 0;
  char** array = SplitText(s.c_str(), separator, &count);
  std::vector<std::string> out;
  for (int i = 0; i < count; i++) out.push_back(array[i]);
  FreeTextArray(array, count);
  return out;
}

const char* skip_blanks(const char* p) {
  while (*p != '\0' && is_space(*p)) p++;
  return p;
}

}  // namespace

int TagNameLength(const char* text, int length) {
  if (length >= 3 && strncmp(text, "!--", 3) == 0) return 3;
  int n = 0;
  while (n < length && text[n] != '\0' && text[n] != '\t' && text[n] != '\n' && text[n] != '\r' &&
         text[n] != ' ' && text[n] != '>') {
    n++;
  }
  return n;
}

// The name offset counts from the '<', which lies one byte before text: for "</a>" the text is
// "/a>", n is 1 and start is 1, so the offset is 3, the '>'. It is set for an unknown name too,
// and stays 0 only when there is no name at all.
int RecognizeHtmlTag(const char* text, int length, int* name_offset, int* closing) {
  *closing = 0;
  *name_offset = 0;
  if (length <= 0) return 0;
  int start = 0;
  if (text[0] == '/') {
    *closing = 1;
    start = 1;
  }
  int n = TagNameLength(text + start, length - start);
  if (n == 0) return 0;
  *name_offset = n + 1 + start;
  const char* name = text + start;
  if (n == 3 && strncmp(name, "!--", 3) == 0) return TAG_COMMENT;
  if (n == 4 && strncasecmp(name, "?xml", 4) == 0) return TAG_XML;
  int low = 0, high = static_cast<int>(sizeof kTags / sizeof kTags[0]) - 1;
  while (low <= high) {
    int middle = (low + high) / 2;
    // Only n characters are compared because the name is not NUL-terminated; it simply runs on
    // into the rest of the tag.
    int c = strncasecmp(name, kTags[middle].name, static_cast<size_t>(n));
    // "B" equals "BASE" over its one character, but the longer row sorts after the name, so the
    // search must go on in the lower half. Reading name[n] is in bounds, since n equal characters
    // mean the row is at least that long.
    if (c == 0 && kTags[middle].name[n] != '\0') c = -1;  // the name is a prefix of the row
    if (c == 0) return kTags[middle].id;
    if (c < 0) {
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  return 0;
}

void SkipTag(const char* text, int length, int* position) {
  int start = *position;
  int i = start;
  int last_inside = -1;  // the last '>' seen inside quotes
  while (i < length) {
    scan_steps++;
    char c = text[i];
    if (c == '>') {
      *position = i;
      return;
    }
    // A quote opens a value only straight after '=', so an apostrophe elsewhere in the tag does
    // not hide its '>'. The test i > start keeps text[i - 1] from looking before the first byte.
    if (is_quote(c) && i > start && text[i - 1] == '=') {
      char quote = c;
      int j = i + 1;
      for (; j < length && text[j] != quote; j++) {
        // Remembered as the fallback for a broken quote. In <a href="x>y"z> the closing quote is
        // followed by z, so the tag is taken to end at the '>' after x.
        if (text[j] == '>') last_inside = j;
      }
      scan_steps += j - i;
      // The quote runs to the end of the text, so the position becomes the length, even if a '>'
      // was seen inside it.
      if (j >= length) break;
      if (j + 1 < length && (text[j + 1] == ' ' || text[j + 1] == '>')) {
        i = j + 1;
        continue;
      }
      // A quote that does not close cleanly: the tag ends at the last '>'
      // within it, or right after the start.
      *position = last_inside >= 0 ? last_inside : start;
      return;
    }
    i++;
  }
  *position = length;
}

// INT_MAX stands for "no failure yet": no real position reaches it, so the early returns that test
// the memo stay off until a search has failed.
HtmlScanMemo::HtmlScanMemo() : no_comment_end(INT_MAX) {
  for (int& n : no_closing) n = INT_MAX;
}

long long HtmlScanSteps(void) { return scan_steps; }

int SkipToClosingTag(const char* text, int length, int* position, int tag_id) {
  HtmlScanMemo memo;
  return SkipToClosingTag(text, length, position, tag_id, &memo);
}

// Tries each '<' after the opening one until a closing tag of the wanted id turns up. The position
// is written only on success, which lets the failure path record the unchanged start in the memo.
int SkipToClosingTag(const char* text, int length, int* position, int tag_id, HtmlScanMemo* memo) {
  HtmlScanMemo own;
  if (memo == nullptr) memo = &own;
  // Guards the index into no_closing. An id outside the array is still searched for, but its
  // failure is not remembered.
  bool known = tag_id >= 0 && tag_id <= TAG_XML;
  if (known && *position >= memo->no_closing[tag_id]) return 1;
  int i = *position + 1;
  for (; i < length; i++) {
    scan_steps++;
    if (text[i] != '<') continue;
    int offset = 0, closing = 0;
    int id = RecognizeHtmlTag(text + i + 1, length - i - 1, &offset, &closing);
    if (id == TAG_COMMENT) {
      // The search for the end starts at the comment's own '<', so "<!-->" already counts as a
      // whole comment. Without any "-->" p stays at i, and the scan goes on inside the unclosed
      // comment, where a closing tag can still be found.
      int p = i;
      SkipPastCommentEnd(text, length, &p, memo);
      i = p;
      continue;
    }
    if (closing && id == tag_id) {
      int end = i;
      while (end < length && text[end] != '>') end++;
      scan_steps += end - i;
      // A closing tag whose '>' is missing counts as none. No later one could have a '>' either,
      // so the search ends here.
      if (end >= length) break;
      // A closing tag with a quote right before or after it, as in document.write("</script>"), is
      // taken for a string in a script and passed over.
      bool quoted = (i > 0 && is_quote(text[i - 1])) || (end + 1 < length && is_quote(text[end + 1]));
      if (!quoted) {
        *position = end;
        return 0;
      }
    }
  }
  // The early return above let through only positions below the stored one, so this can only lower
  // the mark.
  if (known) memo->no_closing[tag_id] = *position;
  return 1;
}

void SkipPastText(const char* text, int length, int* position, const char* needle) {
  int n = static_cast<int>(strlen(needle));
  if (n == 0) return;
  for (int i = *position; i + n <= length; i++) {
    scan_steps++;
    if (memcmp(text + i, needle, static_cast<size_t>(n)) == 0) {
      *position = i + n - 1;
      return;
    }
  }
}

void SkipPastCommentEnd(const char* text, int length, int* position, HtmlScanMemo* memo) {
  if (memo != nullptr && *position >= memo->no_comment_end) return;
  int start = *position;
  SkipPastText(text, length, position, "-->");
  // A match would have moved the position by at least two bytes, so an unchanged position can only
  // mean that no "-->" follows.
  if (memo != nullptr && *position == start) memo->no_comment_end = start;
}

// Builds the list in a vector first, because the number of attributes is known only at the '>' or
// the end of the text. The result is null with a count of 0 both for a tag without attributes and
// when the array cannot be allocated.
char** ReadTagAttributes(const char* text, int length, int* position, int* count) {
  std::vector<std::string> list;
  int i = *position;
  // Control bytes that are not white space are skipped between attributes and left out of names,
  // so a name broken up by them is still matched.
  auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 && !IsSpaceChar(c); };
  while (i < length) {
    while (i < length && (is_space(text[i]) || control(text[i]))) i++;
    if (i >= length || text[i] == '>') break;
    std::string name;
    while (i < length && !is_space(text[i]) && text[i] != '=' && text[i] != '>') {
      if (!control(text[i])) name += text[i];
      i++;
    }
    // Looks ahead with j for an '=' behind white space, so that "href = x" becomes "href=x". For a
    // bare name i stays put and the next round starts there.
    int j = i;
    while (j < length && is_space(text[j])) j++;
    if (j < length && text[j] == '=') {
      i = j + 1;
      while (i < length && is_space(text[i])) i++;
      std::string value;
      if (i < length && is_quote(text[i])) {
        char quote = text[i++];
        while (i < length && text[i] != quote) {
          // Line ends inside a quoted value are dropped, which joins a URL wrapped over two lines.
          // With no closing quote the value takes the rest of the text.
          if (text[i] != '\r' && text[i] != '\n') value += text[i];
          i++;
        }
        if (i < length) {
          i++;  // the closing quote
          // A quote followed by anything but white space or '>' stays in
          // the value and ends it.
          if (i < length && !is_space(text[i]) && text[i] != '>') value += quote;
        }
      } else {
        while (i < length && !is_space(text[i]) && text[i] != '>') value += text[i++];
      }
      list.push_back(name + "=" + value);
    } else if (!name.empty()) {
      list.push_back(name);
    } else {
      i++;  // a stray '=' or control byte
    }
  }
  *position = i < length ? i : length;
  *count = static_cast<int>(list.size());
  if (list.empty()) return nullptr;
  char** array = static_cast<char**>(malloc(list.size() * sizeof(char*)));
  if (array == nullptr) {
    *count = 0;
    return nullptr;
  }
  for (size_t k = 0; k < list.size(); k++) array[k] = strdup(list[k].c_str());
  return array;
}

int LookupAttribute(const char* text, int* length) {
  return ws_prefix_search(kAttributes, sizeof kAttributes / sizeof kAttributes[0], text, true, length);
}

// Looks for the first http-equiv of Refresh or Content-Type, or the first content, whichever comes
// earlier. After such an http-equiv the content has to be the very next attribute. A content that
// comes first is read for a charset only, because refresh is still false then.
int ReadMetaTag(const char* text, int length, int* position, int name_offset, int* delay, char* url,
                int* charset) {
  url[0] = '\0';
  int p = *position + name_offset;
  std::vector<std::string> attributes = attribute_list(text, length, &p);
  *position = p;
  size_t i = 0;
  bool refresh = false;
  size_t examined = 0;
  for (; i < attributes.size(); i++) {
    int id = attribute_id(attributes[i]);
    if (id == 7) {
      std::string v = after_name(attributes[i]);
      if (strncasecmp(v.c_str(), "Refresh", 7) == 0) {
        refresh = true;
        examined = i + 1;
        break;
      }
      if (strncasecmp(v.c_str(), "Content-Type", 12) == 0) {
        examined = i + 1;
        break;
      }
    } else if (id == 8) {
      examined = i;
      break;
    }
  }
  // Covers a list that ran out, an http-equiv that was the last attribute, and a next attribute
  // that is not content.
  if (i >= attributes.size() || examined >= attributes.size() || attribute_id(attributes[examined]) != 8) return 0;
  std::string content = after_name(attributes[examined]);
  std::vector<std::string> parts = split(content, ";");
  if (refresh) {
    // With "5; url=next.html" the first piece sets the delay to 5 and the second gives the URL.
    // The delay is therefore written even when no "url=" follows and the result is 0.
    for (const std::string& piece : parts) {
      const char* p2 = skip_blanks(piece.c_str());
      if (strncasecmp(p2, "url=", 4) == 0) {
        const char* target = p2 + 4;
        // Measured before the quotes and blanks are trimmed. Trimming only shortens the text, so
        // the copy with its NUL fits into HTML_URL_MAX bytes.
        if (strlen(target) >= HTML_URL_MAX) return 0;
        while (*target == ' ' || is_quote(*target)) target++;
        std::string u = target;
        while (!u.empty() && is_space(u.back())) u.pop_back();
        memcpy(url, u.c_str(), u.size() + 1);
        return 1;
      }
      *delay = atoi(p2);
    }
    return 0;
  }
  if (parts.size() >= 2) {
    for (const std::string& piece : parts) {
      const char* p2 = skip_blanks(piece.c_str());
      if (strncasecmp(p2, "charset=", 8) == 0) {
        *charset = LookupCharset(p2 + 8);
        return 2;
      }
    }
    return 0;
  }
  // An unquoted value ends at white space, so in content=text/html charset=euc-kr the charset
  // arrives as an attribute of its own, right after the content.
  if (examined + 1 < attributes.size() && strncasecmp(attributes[examined + 1].c_str(), "charset=", 8) == 0) {
    *charset = LookupCharset(attributes[examined + 1].c_str() + 8);
    return 2;
  }
  return 0;
}

void ReadBaseHref(const char* text, int length, int* position, int name_offset, char* href) {
  href[0] = '\0';
  int p = *position + name_offset;
  std::vector<std::string> attributes = attribute_list(text, length, &p);
  *position = p;
  for (const std::string& a : attributes) {
    if (attribute_id(a) != 1) continue;
    std::string v = after_name(a);
    // Only the first href counts: when it is too long the function returns with href empty and
    // does not try a later one. The limit also makes the copy below fit with its NUL.
    if (v.size() >= HTML_URL_MAX) return;
    size_t k = 0;
    while (k < v.size() && (v[k] == ' ' || is_quote(v[k]))) k++;
    memcpy(href, v.c_str() + k, v.size() - k + 1);
    return;
  }
}

// The rows are in byte order for the binary search, with "&#" first. Names are matched with their
// case and must include the ';', apart from "&nbsp", which is tried again without it at the end.
int DecodeEntity(const char* text, int length, int* entity_length) {
  static const struct {
    const char* name;
    int character;
  } kRows[] = {{"&#", -1}, {"&amp;", '&'}, {"&gt;", '>'}, {"&lt;", '<'}, {"&nbsp;", ' '}, {"&quot;", '"'}};
  *entity_length = 0;
  int low = 0, high = 5;
  while (low <= high) {
    int middle = (low + high) / 2;
    int n = static_cast<int>(strlen(kRows[middle].name));
    // Copies no more than length bytes, so the comparison cannot run past the text. A text shorter
    // than the row ends early and compares as different.
    std::string head(text, static_cast<size_t>(n < length ? n : (length > 0 ? length : 0)));
    int c = strncmp(head.c_str(), kRows[middle].name, static_cast<size_t>(n));
    if (c == 0) {
      if (kRows[middle].character >= 0) {
        *entity_length = n;
        return kRows[middle].character;
      }
      int i = 2;
      int hex = 0;
      if (i < length && (text[i] == 'x' || text[i] == 'X')) {
        hex = 1;
        i++;
      }
      // Holds the offset of the last digit, for a number without ';'. The length given for a
      // numeric reference is the offset of its last character, 4 for "&#65;" and 3 for "&#65 ",
      // while a named one gets its full count, 5 for "&amp;".
      int last = -1;
      while (i < length && (hex ? isxdigit(static_cast<unsigned char>(text[i])) : isdigit(static_cast<unsigned char>(text[i])))) {
        last = i++;
      }
      // A number that reaches the end of the text may be cut off, so it is reported as no
      // reference, with only the two bytes of "&#" as length.
      if (i >= length) {
        *entity_length = 2;
        return 0xFF;
      }
      *entity_length = text[i] == ';' ? i : (last >= 0 ? last : i);
      return hex;
    }
    if (c < 0) {
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  if (length >= 5 && strncmp(text, "&nbsp", 5) == 0) {
    *entity_length = 5;
    return ' ';
  }
  return 0xFF;
}

int FindText(const char* text, int start, int end, const char* needle, int* position) {
  int n = static_cast<int>(strlen(needle));
  if (n == 0) return 0;
  for (int i = start; i + n <= end; i++) {
    if (strncasecmp(text + i, needle, static_cast<size_t>(n)) == 0) {
      *position = i + n - 1;
      return 1;
    }
  }
  return 0;
}

int FindNextTag(const char* text, int start, int end, int* position) {
  for (int i = start; i < end; i++) {
    if (text[i] != '<') continue;
    int offset = 0, closing = 0;
    int id = RecognizeHtmlTag(text + i + 1, end - i - 1, &offset, &closing);
    if (id == 0) continue;
    if (id == TAG_COMMENT) {
      int p = 0;
      // The search starts behind the "<!--", at offset 4. An unclosed comment hides everything
      // after it, so no tag is reported.
      if (!FindText(text, i + offset, end, "-->", &p)) return 0;
      i = p;
      continue;
    }
    *position = i;
    return 1;
  }
  return 0;
}

// Any quote opens a quoted part here, not just one after '='. Once a quote has closed, closed_mark
// stays set until a blank, so in <a href="x""> the extra quote opens a new part but the '>' still
// ends the tag.
int FindTagEnd(const char* text, int position, int length, int* end) {
  char quote = 0;
  bool closed_mark = false;
  for (int i = position; i < length; i++) {
    char c = text[i];
    if (c == ' ') {
      closed_mark = false;
    } else if (is_quote(c)) {
      if (quote == 0) {
        quote = c;
      } else if (quote == c) {
        quote = 0;
        closed_mark = true;
      }
    } else if (c == '>' && (quote == 0 || closed_mark)) {
      *end = i;
      return 1;
    }
  }
  return 0;
}

int BreakAfterMarks(char* output, int capacity, const char* input, int input_length) {
  if (capacity <= 0) return 0;
  int n = 0;
  for (int i = 0; i < input_length && n < capacity - 1; i++) {
    char c = input[i];
    bool after_line_feed = n > 0 && output[n - 1] == '\n';
    output[n++] = c;
    // The check on the byte written before stops a run of blanks from giving a line feed each:
    // "a", two blanks and "b" come out as "a", blank, line feed, blank, "b". When only the NUL's
    // place is left, the mark stands without its line feed.
    if ((c == '\r' || c == ' ' || c == '!' || c == '?') && !after_line_feed && n < capacity - 1) {
      output[n++] = '\n';
    }
  }
  output[n] = '\0';
  return n;
}
