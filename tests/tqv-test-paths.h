// The folders and programs a test program works with (its scratch folder,
// the source tree, the data location, the fixture modules, the product's
// programs it starts) are named in a file the build writes beside the
// program, "<program>.paths", one NAME=VALUE a line, and not in its code.
// A compiled test file is then the same in every clone of the tree, so the
// compiler cache serves one clone's objects to the next; only the small
// file differs.
//
// Invariants: the file is read once, on the first call, and the texts
// returned stay valid for the life of the process. A name the file does not
// hold, or a missing file, ends the program with a message naming both: a
// test that ran on with a wrong folder would pass or fail for nothing.
#pragma once

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>

inline const char* tqvTestPath(const char* name) {
  static const std::pair<std::string, std::map<std::string, std::string>> table = [] {
    std::pair<std::string, std::map<std::string, std::string>> t;
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
      exe[n] = '\0';
      t.first = std::string(exe) + ".paths";
      std::ifstream in(t.first);
      std::string line;
      while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos) t.second[line.substr(0, eq)] = line.substr(eq + 1);
      }
    }
    return t;
  }();
  auto it = table.second.find(name);
  if (it == table.second.end()) {
    fprintf(stderr, "test paths: '%s' is not named in '%s'\n", name, table.first.c_str());
    abort();
  }
  return it->second.c_str();
}
