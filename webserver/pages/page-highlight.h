// The highlight markers in page texts: the engine's highlight scheme of a
// page's handle, the markers' HTML form, and the texts made around them.
//
// Invariants:
// - The markers (kHighlightOpen, kHighlightClose in page-base.h) are plain
//   ASCII and pass every escaper unchanged; only markersToHtml (run on a
//   finished page text) turns them into tags.
// - tooltipText's result holds no marker: it is the plain text of a title
//   attribute, quotes included, which the template escapes (or, for an html
//   fragment's text, the fragment's escaper already has).
#ifndef WEBSERVER_PAGES_PAGE_HIGHLIGHT_H
#define WEBSERVER_PAGES_PAGE_HIGHLIGHT_H

#include <string>
#include <string_view>

#include "webserver/pages/index-client.h"

// Marks TITLE (number 0) and BODY (bodyNumber) of the table and sets the
// words with the two markers; the first failing call's result.
int setHighlight(IndexClient& index, IndexHandle handle, char* errbuf, int reserved, int table,
                 const std::string& words, int bodyNumber);
int unsetHighlight(IndexClient& index, IndexHandle handle, char* errbuf, int reserved, int table);

// The blank-separated words once each, in their first order: the query and
// the engine's words mostly repeat each other, and a word given twice to a
// highlight scheme would be wrapped in two pairs of markers, which the
// cuts count as visible text.
std::string distinctWords(const std::string& words);

// Every open marker "<b>", every close marker "</b>".
std::string markersToHtml(std::string_view text);
// Every occurrence of `from` (not empty), left to right without overlap.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);
// The text for a title attribute of a text cut to limit: "" when the
// visible text (markers not counted) fits; else the text without its
// markers (c doubled when not 0).
std::string tooltipText(std::string_view text, int limit, char c);
// Every occurrence of the word (as it stands, else upper case, else lower
// case) between the markers; words of one byte or less change nothing.
std::string markWord(std::string_view text, std::string_view word);
// The text with each backslash doubled into the zero-filled buffer; 0, or
// -1 when it does not fit with its zero.
int doubleBackslashes(std::string_view text, char* buffer, int size);

#endif
