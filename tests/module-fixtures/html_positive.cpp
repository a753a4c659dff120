// An HTML filter module whose conversion writes the input in capitals and
// answers 1, a positive result that callers count as a success.
#include <ctype.h>

#define HTML_ENTRY extern "C" __attribute__((visibility("default")))

HTML_ENTRY int filter_html_to_plain_text(char* out, int capacity, int* out_len, const char* html, int html_len) {
  int n = html_len < capacity ? html_len : capacity;
  for (int i = 0; i < n; i++) out[i] = (char)toupper((unsigned char)html[i]);
  *out_len = n;
  return 1;
}
