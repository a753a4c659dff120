// The output filters of the page-script language: make a text safe for a
// URL, for HTML, for HTML that shows its line breaks, and for a JavaScript
// string literal. All work byte by byte; bytes 0x80-0xFF (the Korean code
// page) pass unchanged except through encodeUrl, which escapes them.
//
// Each appends to `out` (the virtual machine writes straight into the page);
// the returning forms build a new text.
#ifndef WEBSERVER_QSP_FILTER_H
#define WEBSERVER_QSP_FILTER_H

#include <string>
#include <string_view>

// Blank to "+"; ".", digits, letters and "_" unchanged; every other byte
// "%xx" in lower-case hexadecimal.
void encodeUrlTo(std::string& out, std::string_view text);
// '"' &quot;  '&' &amp;  '<' &lt;  '>' &gt;  and the apostrophe &#39;, so the
// text is safe in element content and in either kind of quoted attribute.
void encodeHtmlTo(std::string& out, std::string_view text);
// As encodeHtmlTo, and every line break (LF, CR, CR LF) becomes "<br>" LF.
void encodePreTo(std::string& out, std::string_view text);
// For the inside of a JavaScript string literal delimited by either quote,
// itself inside a <script> element or an event attribute: backslash "\\",
// both quotes, "<", ">", "&", "/" and "%" as "\xHH" escapes (so no
// "</script>", "<!--", character reference or percent escape of a
// javascript: URL can form), LF "\n", CR "\r", the other
// control bytes "\xHH", and the UTF-8 line and paragraph separators
// (U+2028, U+2029, which end a literal in older engines) "\u2028", "\u2029".
// The result is the same whichever quote delimits the literal.
void encodeJscriptTo(std::string& out, std::string_view text);

std::string encodeUrl(std::string_view text);
std::string encodeHtml(std::string_view text);
std::string encodePre(std::string_view text);
std::string encodeJscript(std::string_view text);

#endif
