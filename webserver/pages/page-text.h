// The page code page: the Korean texts of the page layer are written in
// UTF-8 in the source and turned into code page 949 once, when first used;
// names and paths that the file system gives in UTF-8 are turned into
// display copies for the pages.
//
// Invariants:
// - A display copy holds CP949 bytes and numeric markers only: a character
//   without a CP949 form becomes "@@TQVNR" + its code point in 7 decimal
//   digits + "@@" (16 bytes, plain ASCII, so every escaper passes it
//   unchanged and the cuts treat it as one character).
// - Only numericMarkersToHtml, run on a finished page text, turns a marker
//   into the HTML numeric reference "&#N;", and only for the code points a
//   display copy can carry (non-ASCII scalar values other than the C1
//   controls and the line and paragraph separators); any other marker-like
//   text stays as it is.
#ifndef WEBSERVER_PAGES_PAGE_TEXT_H
#define WEBSERVER_PAGES_PAGE_TEXT_H

#include <stddef.h>

#include <string>
#include <string_view>

// The CP949 form of a UTF-8 text; a character without a CP949 form is
// dropped (the literals of the page layer have one).
std::string toPageText(std::string_view utf8);

// The display copy of a UTF-8 text: CP949, with a numeric marker for each
// character that has no CP949 form; a byte that starts no UTF-8 character
// is dropped.
std::string toDisplayText(std::string_view utf8);

// The page code page form of a path or name for display: a UTF-8 text
// through toDisplayText, anything else (already the page code page) as it
// stands; each part of a virtual key (parts joined by "\\") by itself.
std::string displayCopy(const std::string& raw);

constexpr size_t kNumericMarkerSize = 16;
// kNumericMarkerSize when a well-formed numeric marker starts at `at`,
// else 0.
size_t numericMarkerAt(std::string_view text, size_t at);
// Every numeric marker of an allowed code point as "&#N;".
std::string numericMarkersToHtml(std::string_view text);

#endif
