// Fuzz program of the indexing engine's HTML to text: the page conversion
// with small and large capacities, the mail form, and the tag scanner.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "indexer/ix-html.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-length copy, so that a read past the end is caught.
  char* html = static_cast<char*>(malloc(size == 0 ? 1 : size));
  if (size > 0) memcpy(html, data, size);
  char err[1024];
  std::string title, body;
  int n = static_cast<int>(size);
  for (int capacity : {0, 7, 4096}) HTML2TEXT(err, html, n, title, capacity, body, capacity);
  free(html);

  std::string text(reinterpret_cast<const char*>(data), size);  // NUL-terminated for the text forms
  int charset = 0;
  free(htmlToMailText(text.c_str(), size > 0 ? data[0] & 1 : 0, &charset));
  TagScanner scanner;
  scanner.SetText(text.c_str());
  scanner.SetTarget("base", "href");
  int at = 0;
  std::string value;
  for (int k = 0; k < 64 && scanner.Next(&at, value) == 0; k++) {
  }
  looksLikeUtf8Hwzi(text.c_str());
  return 0;
}
