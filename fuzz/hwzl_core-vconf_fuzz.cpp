// Any bytes as a volume configuration file: the parser answers a record or
// a message, and never reads out of bounds, overflows or leaks.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "src-ts/ts-vconf.h"
#include "sys/sy-msg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char msg[SY_MSG_SIZE] = "";
  C_VOLUME_CONF conf;
  if (vconf_init_text(msg, &conf, "v.conf", (const char*)data, size) == 0) {
    if (conf.volume_device_count < 1 || conf.volume_device_count > VCONF_MAX_DEVICES) abort();
    if (conf.log_device_count < 1 || conf.log_device_count > VCONF_MAX_DEVICES) abort();
    if (conf.zero_segment_kb < 4096 || conf.zero_segment_kb > 409600) abort();
  } else if (!msg[0]) {
    abort();  // a failure always says why
  }
  vconf_finalize(&conf);
  return 0;
}
