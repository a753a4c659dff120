// The product's templates for tests, fuzzers and benchmarks: the UTF-8
// sources of html-src converted to CP949 as the build converts them.
#ifndef WEBSERVER_PAGES_TESTING_INSTALL_TEMPLATES_H
#define WEBSERVER_PAGES_TESTING_INSTALL_TEMPLATES_H

#include <string>

// Every file under <source>/html-src except the .txt lists, into
// <root>/html with the same relative paths. False when one cannot be
// written.
bool installPageTemplates(const std::string& source, const std::string& root);

#endif
