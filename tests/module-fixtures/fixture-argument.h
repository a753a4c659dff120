// The argument of a stand-in program as its caller meant it: the kernel's
// program runner passes a blank inside an argument as the byte 1, so a
// path under a folder with a blank in its name reaches the program that
// way and must be turned back before it is opened.
#pragma once

#include <string>

inline std::string fixture_argument(const char* a) {
  std::string s = a;
  for (char& c : s)
    if (c == '\1') c = ' ';
  return s;
}
