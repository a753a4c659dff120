// Binary search over the library's sorted name tables (schemes, header
// names, content types, charsets, attributes, answer elements).
//
// Each table is sorted in the order of the comparison its search uses; a
// prefix search matches a row when the text begins with the row's name, an
// exact search when the text equals it.
#ifndef WEBSUPPORT_WS_LOOKUP_H
#define WEBSUPPORT_WS_LOOKUP_H

#include <stddef.h>
#include <string.h>
#include <strings.h>

struct WsNameRow {
  const char* name;
  int id;
};

// The id of the row whose name the text begins with, and the name's length
// in *length (may be null); -1 when none.
inline int ws_prefix_search(const WsNameRow* rows, size_t count, const char* text, bool ignore_case, int* length) {
  if (text == nullptr) return -1;
  int low = 0, high = static_cast<int>(count) - 1;
  while (low <= high) {
    int middle = (low + high) / 2;
    size_t n = strlen(rows[middle].name);
    int c = ignore_case ? strncasecmp(text, rows[middle].name, n) : strncmp(text, rows[middle].name, n);
    if (c == 0) {
      if (length != nullptr) *length = static_cast<int>(n);
      return rows[middle].id;
    }
    if (c < 0) {
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  return -1;
}

// The position of the name equal to the text (byte comparison), or -1.
inline int ws_exact_search(const char* const* names, size_t count, const char* text) {
  int low = 0, high = static_cast<int>(count) - 1;
  while (low <= high) {
    int middle = (low + high) / 2;
    int c = strcmp(text, names[middle]);
    if (c == 0) return middle;
    if (c < 0) {
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  return -1;
}

#endif
