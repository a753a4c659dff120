// What agents and module programs hand the engine back, as the gateways
// read it: the first byte picks the reader (the 16-byte reply and its
// answer name, a request file's status line, a count answer, a NOTES
// update time), the rest is the input, copied into a heap block of its
// exact size (the status line without a terminator), so that a read past
// it fails under AddressSanitizer. What a reader accepts is checked
// against its form: a name can only name a file of the agents' folder, a
// status has a positive id, a count has at most ten digits, a time
// fourteen.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "client/gateways/gw-replies.h"

namespace {

void require(bool ok) {
  if (!ok) abort();
}

void reply(const uint8_t* data, size_t size) {
  std::vector<unsigned char> r(GW_MESSAGE_SIZE, 0);
  memcpy(r.data(), data, size < r.size() ? size : r.size());
  gw_reply_well_formed(r.data());
  char name[GW_ANSWER_NAME_MAX + 1];
  int rc = gw_reply_answer_name(r.data(), name);
  if (rc == 0) {
    size_t n = strlen(name);
    require(n >= 1 && n <= (size_t)GW_ANSWER_NAME_MAX && name[0] != '.');
    for (size_t i = 0; i < n; i++)
      require(strchr("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-", name[i]) != nullptr);
  } else {
    require(name[0] == 0);
  }
}

void status(const uint8_t* data, size_t size) {
  char* text = static_cast<char*>(malloc(size > 0 ? size : 1));
  memcpy(text, data, size);
  char state = 0;
  int pid = 0;
  if (gw_parse_agent_status(text, size, &state, &pid) == 1) require((state == 'B' || state == 'E') && pid > 0);
  free(text);
}

void text_reader(const uint8_t* data, size_t size, bool count) {
  char* text = static_cast<char*>(malloc(size + 1));
  memcpy(text, data, size);
  text[size] = 0;
  if (count) {
    int64_t n = -1;
    if (gw_parse_count(text, &n) == 0) require(n >= 0 && n <= 9999999999LL);
  } else {
    char out[GW_NOTES_TIME_DIGITS + 1];
    if (gw_parse_notes_time(text, out) == 0) require(strlen(out) == (size_t)GW_NOTES_TIME_DIGITS);
  }
  free(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t* in = data + 1;
  size_t n = size - 1;
  switch (data[0] % 4) {
    case 0:
      reply(in, n);
      break;
    case 1:
      status(in, n);
      break;
    case 2:
      text_reader(in, n, true);
      break;
    default:
      text_reader(in, n, false);
      break;
  }
  return 0;
}
