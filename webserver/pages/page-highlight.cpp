/*
 * Registers highlight words with the engine for one handle and table, then works on texts that
 * carry the marker pairs: they become bold tags for display or vanish for tooltips. markWord adds
 * the same markers without the engine, and replaceAll does the substitution for all of these.
 * Nothing here keeps state of its own.
 */
#include "webserver/pages/page-highlight.h"

#include <string.h>

#include <vector>

#include "webserver/pages/page-base.h"
#include "webserver/pages/page-escape.h"
#include "webserver/pages/page-links.h"

int setHighlight(IndexClient& index, IndexHandle handle, char* errbuf, int reserved, int table,
                 const std::string& words, int bodyNumber) {
  (void)reserved;  // the volume; the engine keys schemes by table alone
  int rc = index.setHighlightSchemeField(errbuf, handle, table, "TITLE BODY", {0, bodyNumber});
  // A failed field call returns at once, so no keywords are set without their fields.
  if (rc != 0) return rc;
  return index.setHighlightSchemeKeyword(errbuf, handle, table, words, kHighlightOpen,
                                         kHighlightClose);
}

int unsetHighlight(IndexClient& index, IndexHandle handle, char* errbuf, int reserved, int table) {
  (void)reserved;
  return index.unsetHighlightScheme(errbuf, handle, table);
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  size_t at = 0;
  // The next search starts behind the match, so inserted text is never scanned again: "aaa" with
  // "aa" replaced by "b" gives "ba".
  for (size_t hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, at)) {
    out.append(text.substr(at, hit - at));
    out.append(to);
    at = hit + from.size();
  }
  out.append(text.substr(at));
  return out;
}

std::string markersToHtml(std::string_view text) {
  return replaceAll(replaceAll(text, kHighlightOpen, "<b>"), kHighlightClose, "</b>");
}

namespace {

// The searched text must not be empty, or the position would never advance.
size_t countOf(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size()))
    n++;
  return n;
}

}  // namespace

std::string tooltipText(std::string_view text, int limit, char c) {
  const size_t markerBytes = 12 * (countOf(text, kHighlightOpen) + countOf(text, kHighlightClose));
  if (limit < 0) limit = 0;
  // With no markers and limit 10, a text of 10 bytes gives "" and one of 11 bytes comes back
  // whole.
  if ((size_t)limit + markerBytes >= text.size()) return std::string();
  // A title attribute shows text, not markup: the markers go, and the
  // quotes of a name stay for the template's filter to escape.
  std::string plain = replaceAll(replaceAll(text, kHighlightOpen, ""), kHighlightClose, "");
  return c != 0 ? doubleChar(plain, c) : plain;
}

// Only one spelling is marked: for "Cat" in "cat CAT" just "CAT" gets markers. If no form occurs,
// replaceAll returns the text unchanged.
std::string markWord(std::string_view text, std::string_view word) {
  if (word.size() <= 1) return std::string(text);
  std::string form(word);
  if (text.find(form) == std::string_view::npos) {
    toUpperCase(form);
    if (text.find(form) == std::string_view::npos) {
      form = std::string(word);
      toLowerCase(form);
    }
  }
  return replaceAll(text, form, std::string(kHighlightOpen) + form + kHighlightClose);
}

int doubleBackslashes(std::string_view text, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return -1;
  // The zero fill also supplies the terminator and leaves an empty string on overflow. It runs
  // before the text is read, so the text must not lie in this buffer.
  memset(buffer, 0, size);
  std::string out = doubleChar(text, '\\');
  if (out.size() + 1 > (size_t)size) return -1;
  memcpy(buffer, out.data(), out.size());
  return 0;
}

std::string distinctWords(const std::string& words) {
  std::vector<std::string> seen;
  std::string out;
  for (const std::string& w : splitText(words, " ")) {
    bool again = false;
    // The comparison is exact, so "Tax tax Tax" becomes "Tax tax".
    for (const std::string& s : seen) again = again || s == w;
    if (again) continue;
    seen.push_back(w);
    out += (out.empty() ? "" : " ") + w;
  }
  return out;
}
