// Small text helpers of the HTTP server: ASCII case and blanks. Every
// helper works on bytes and leaves bytes with the high bit (Korean text)
// unchanged.
#ifndef WEBSERVER_HTTP_TEXT_H
#define WEBSERVER_HTTP_TEXT_H

#include <stdint.h>

#include <string>
#include <string_view>

std::string lowerAscii(std::string_view text);
bool equalsIgnoreCase(std::string_view a, std::string_view b);
bool startsWithIgnoreCase(std::string_view text, std::string_view head);
// Without leading and trailing blanks and tabs.
std::string_view trimBlanks(std::string_view text);
// The leading decimal number (after an optional sign) clamped to 32 bits; 0
// when there are no digits.
int leadingInt(std::string_view text);
// A text of digits only (no sign, at least one) as a number not above
// limit; -1 for anything else.
int64_t digitsValue(std::string_view text, int64_t limit);

#endif
