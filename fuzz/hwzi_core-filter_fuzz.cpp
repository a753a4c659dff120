// Any bytes as a reply text of the filter daemon TQV-F, read with one of
// the filter client's four reading rules (the first byte picks it) until
// the text is over. The reply lies in a heap block of exactly its size, so
// any read at or past its end is caught. Checked: every name and value lies
// inside the reply (an empty value may be the rules' own empty text), the
// cursor only moves forward and never past the end, and every item read
// moves it, so a reading loop always ends. A count of a field ("AttachLength")
// may be anything the peer sends, negative too.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "indexer/txf-parse.h"

namespace {

bool inside(const char* p, int length, const char* begin, const char* end) {
  return length >= 0 && p >= begin && p + length <= end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int rule = data[0] & 3;
  const size_t n = size - 1;
  char* reply = static_cast<char*>(malloc(n > 0 ? n : 1));
  if (n > 0) memcpy(reply, data + 1, n);
  char* end = reply + n;
  char* cursor = reply;
  int counted = 0;
  for (size_t items = 0;; ++items) {
    if (items > n + 1) abort();  // an item that does not move the cursor
    char* name = nullptr;
    char* value = nullptr;
    int nameLength = -1, valueLength = -1;
    char* before = cursor;
    int r = rule == 0   ? parseTxfAnswerLine(&cursor, end, &name, &nameLength, &value, &valueLength)
            : rule == 1 ? parseTxfInfoField(&cursor, end, &name, &nameLength, &value, &valueLength)
            : rule == 2 ? parseTxfTaggedField(&cursor, end, &name, &nameLength, &value, &valueLength)
                        : parseTxfCountedField(&cursor, end, &name, &nameLength, &value, &valueLength, &counted);
    if (cursor < before || cursor > end) abort();
    if (r <= 0) break;
    if (cursor == before) abort();
    if (!inside(name, nameLength, reply, end)) abort();
    if (valueLength > 0 && !inside(value, valueLength, reply, end)) abort();
    if (valueLength < 0 || value == nullptr) abort();
  }
  free(reply);
  return 0;
}
