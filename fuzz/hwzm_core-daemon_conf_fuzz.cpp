// The daemon's small configuration text: any bytes parse to 0 or -16;
// on -16 the record is empty, on 0 it holds at most the volume cap and
// values within their ranges. Nothing may crash, leak or read past the
// text.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "client/daemon/daemon-small-conf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact copy, so that any read past the text is caught.
  char* text = static_cast<char*>(malloc(size == 0 ? 1 : size));
  if (size > 0) memcpy(text, data, size);
  DaemonSmallConf c;
  int rc = daemon_parse_small_conf(&c, text, size);
  if (rc == 0) {
    if (c.volumes.size() > static_cast<size_t>(DAEMON_SMALL_CONF_VOLUMES)) abort();
    if (c.port < 0 || c.port > 65535) abort();
    if (c.max_concurrent_access < 0 || c.max_concurrent_access > DAEMON_SMALL_CONF_ACCESS_MAX) abort();
  } else if (rc != -16 || !c.volumes.empty() || c.port != 0) {
    abort();
  }
  free(text);
  return 0;
}
