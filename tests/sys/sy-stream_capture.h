// What a printing function writes to a stream, as a string: for the tests
// of dumps and reports that print to a FILE*.
#ifndef TESTS_SYS_SY_STREAM_CAPTURE_H
#define TESTS_SYS_SY_STREAM_CAPTURE_H

#include <stdio.h>
#include <stdlib.h>

#include <string>

// Calls write(f) with a stream into memory and returns what it wrote.
template <class F>
std::string capture(F write) {
  char* text = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&text, &len);
  if (f == nullptr) return "<no stream>";
  write(f);
  fclose(f);
  std::string s(text, len);
  free(text);
  return s;
}

#endif
