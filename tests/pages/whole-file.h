// A file's bytes as one text, for the page tests that read the templates,
// the built pictures and the shared server's fixtures. An unreadable file
// reads as the empty text (the test then fails on what it expected).
#ifndef TESTS_PAGES_WHOLE_FILE_H
#define TESTS_PAGES_WHOLE_FILE_H

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

inline std::string wholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

#endif
