// The page layer's escaping, encoding and splitting helpers on byte texts.
// None interprets two-byte characters: every byte of 0x80 or more is one
// byte to copy or encode.
//
// Which to use where (the one rule of every template variable): a text the
// template writes goes through the template's own filter; an html fragment
// that the page layer builds escapes every outside text in it with
// escapeHtmlText (all five of & < > " ') and puts only percent-encoded or
// hex-obscured values into its hrefs.
#ifndef WEBSERVER_PAGES_PAGE_ESCAPE_H
#define WEBSERVER_PAGES_PAGE_ESCAPE_H

#include <string>
#include <string_view>
#include <vector>

// 0x21-0x3B, 0x3D, 0x3F, 0x41-0x5B, 0x5D-0x7E copied; every other byte
// (controls, blank, "<", ">", "@", backslash, 0x7F-0xFF) "%XX" upper case.
std::string percentEncode(std::string_view text);
// "<" "&#60;", ">" "&#62;", backslash "&#92;"; every other byte copied.
std::string escapeForHtmlAttr(std::string_view text);
// Every byte as two upper-case hexadecimal digits.
std::string hexEncode(std::string_view text);
// Digits, letters, "@", ".", "/", "_", "-", "%" copied; blank "+"; every
// other byte "%xx" lower case.
std::string urlEncode(std::string_view text);
// "<b>" and "</b>" kept as tags; '"' "&quot;", "&" "&amp;", "<" "&lt;",
// ">" "&gt;"; every other byte copied.
std::string escapeHtmlKeepBold(std::string_view text);
// As escapeHtmlKeepBold, and each line end (LF, CR, CR LF) "<br>\n".
std::string escapeHtmlKeepBoldBr(std::string_view text);
// Each line end (LF, CR, CR LF) "<br>\n"; nothing else changed.
std::string newlinesToBr(std::string_view text);
// The full escaper of html cells: "&" "&amp;", "<" "&lt;", ">" "&gt;",
// '"' "&quot;", "'" "&#39;".
std::string escapeHtmlText(std::string_view text);
// The text without any byte c.
void removeChar(std::string_view text, std::string& out, char c);
// ASCII letters only; other bytes (Korean ones included) stay.
void toLowerCase(std::string& text);
void toUpperCase(std::string& text);
// Every a becomes b; 0.
int replaceChar(std::string& text, char a, char b);
// The non-empty pieces between occurrences of the (non-empty) separator, in
// order; empty pieces are dropped.
std::vector<std::string> splitText(std::string_view text, std::string_view separator);
// 0 when the engine's message says the item has left the index ("C8195" or
// "null record"), -1 otherwise.
int isRecordGoneError(std::string_view message);

#endif
