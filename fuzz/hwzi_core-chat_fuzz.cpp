// Fuzz program of the chat-log reader. Inputs without the log mark go to
// the HTML route; the seed corpus starts from a log, so that most inputs
// exercise the session walk.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#include "indexer/ix-chat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char* text = static_cast<char*>(malloc(size == 0 ? 1 : size));
  if (size > 0) memcpy(text, data, size);
  char err[1024];
  std::unique_ptr<ChatLogResult> result;
  int first = size > 0 ? data[0] % 4 : 0;
  XMLChatReader(err, text, static_cast<int>(size), 512, first, result);
  free(text);
  return 0;
}
