// The URL texts of the local HTTP server: decoding the path and the form
// values of a request, and the encoding of a value put into a URL for the
// shared search server.
//
// Decoding never reads past its input: a '%' that is not followed by two
// hexadecimal digits stays as it is, and "%%" is one '%'. The caller decides
// what a decoded zero byte means (a path holding one is refused).
#ifndef WEBSERVER_HTTP_URL_H
#define WEBSERVER_HTTP_URL_H

#include <string>
#include <string_view>

// With plusToSpace every '+' becomes a blank first.
std::string urlDecodeText(std::string_view text, bool plusToSpace);

// ASCII letters and digits and '%', '-', '.', '/', '@', '_' stay; a blank
// becomes '+'; every other byte '%' and two lower-case hexadecimal digits.
std::string urlEncodeText(std::string_view text);

#endif
