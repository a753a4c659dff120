// Any bytes as the kernel's configuration file: the parser fills the record
// or answers a message, and never reads out of bounds, overflows or leaks.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "src-ts/ts-conf.h"
#include "sys/sy-msg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char msg[SY_MSG_SIZE] = "";
  if (conf_init(msg, nullptr) != 0) abort();
  if (conf_load_text(msg, "sys.rc", (const char*)data, size) != 0 && !msg[0]) abort();
  conf_finalize();
  return 0;
}
