/*
 * Takes apart the tab-separated text of an update list. splitListAnswer cuts the version from the
 * rest and notes where the marker of the notes stands; parseUpdateList knows nothing of that
 * marker, so it needs the text from listWithoutNotes, or tabs within the notes would be read as
 * entries. The parsing checks form only: a size may come out negative, and names are taken as they
 * stand.
 */
#include "update/up-list.h"

#include <string.h>

namespace {

constexpr char kNoUpdate[] = "NOP\r\n";

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

bool isNoUpdateAnswer(const char* body, size_t length) {
  return body != nullptr && length == sizeof kNoUpdate - 1 && memcmp(body, kNoUpdate, length) == 0;
}

std::string UpdateListAnswer::notes() const {
  if (notesAt == std::string::npos) return "";
  return rest.substr(notesAt + sizeof kNotesMarker - 1);
}

std::string UpdateListAnswer::listWithoutNotes() const {
  return notesAt == std::string::npos ? rest : rest.substr(0, notesAt);
}

// Text before the first tab is dropped: "x\t1.3\ta\t5" gives version "1.3" and rest "a\t5".
bool splitListAnswer(const std::string& body, UpdateListAnswer* out) {
  size_t first = body.find('\t');
  if (first == std::string::npos) return false;
  size_t second = body.find('\t', first + 1);
  if (second == std::string::npos) return false;
  out->version = body.substr(first + 1, second - first - 1);
  out->rest = body.substr(second + 1);
  out->notesAt = out->rest.find(kNotesMarker);
  return true;
}

// Reads as strtoll does in base 10: "12ab" gives 12, "ab" gives 0, and a number too large stays at
// the limit.
int64_t parseListedSize(const std::string& piece) {
  size_t i = 0;
  while (i < piece.size() && blank(piece[i])) i++;
  bool negative = false;
  if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) negative = piece[i++] == '-';
  // Accumulated as a negative number, so INT64_MIN fits too.
  int64_t value = 0;
  for (; i < piece.size() && piece[i] >= '0' && piece[i] <= '9'; i++) {
    int d = piece[i] - '0';
    // Checked before the multiplication, as signed overflow is undefined.
    if (value < (INT64_MIN + d) / 10) {
      value = INT64_MIN;
      while (i < piece.size() && piece[i] >= '0' && piece[i] <= '9') i++;
      break;
    }
    value = value * 10 - d;
  }
  if (negative) return value;
  return value == INT64_MIN ? INT64_MAX : -value;
}

std::vector<UpdateFileEntry> parseUpdateList(const std::string& text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start <= text.size()) {
    size_t tab = text.find('\t', start);
    size_t end = tab == std::string::npos ? text.size() : tab;
    if (end > start) pieces.push_back(text.substr(start, end - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  std::vector<UpdateFileEntry> out;
  // Empty pieces were skipped above, so "a\t\t5" still pairs a with 5; a last name without a size
  // is dropped.
  for (size_t i = 0; i + 1 < pieces.size(); i += 2) {
    UpdateFileEntry e;
    e.listed = pieces[i];
    e.size = parseListedSize(pieces[i + 1]);
    // The folder part ends at the last "\" found at index 1 or later; a
    // name whose only "\" is its first byte has none.
    size_t slash = e.listed.rfind('\\');
    if (slash != std::string::npos && slash >= 1) {
      e.hasFolder = true;
      e.folder = e.listed.substr(0, slash);
      e.file = e.listed.substr(slash + 1);
    } else {
      e.file = e.listed;
    }
    out.push_back(std::move(e));
  }
  return out;
}

// Only the first marker is replaced; without one, out is left as it was.
bool buildUpdateNotes(const std::string& templ, const std::string& notes, std::string* out) {
  size_t at = templ.find(kNotesTemplateMarker);
  if (at == std::string::npos) return false;
  *out = templ.substr(0, at) + notes + templ.substr(at + sizeof kNotesTemplateMarker - 1);
  return true;
}
