// The page code page: the Korean texts of the page layer are written in
// UTF-8 in the source and turned into code page 949 once, when first used.
#ifndef WEBSERVER_PAGES_PAGE_TEXT_H
#define WEBSERVER_PAGES_PAGE_TEXT_H

#include <string>
#include <string_view>

// The CP949 form of a UTF-8 text; a character without a CP949 form is
// dropped (the literals of the page layer have one).
std::string toPageText(std::string_view utf8);

#endif
