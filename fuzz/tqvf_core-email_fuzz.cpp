// Fuzz program of TQV-F's e-mail fields (what its worker makes of the
// bytes of an EML_M request): the mail test, the daemon's own parser
// (entities, header parameters, encoded words, parts) and the HTML body's
// conversion.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "src-da/da-email.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  std::string reply, error;
  da_email_fields(reinterpret_cast<const char*>(data), size, reply, error);
  return 0;
}
