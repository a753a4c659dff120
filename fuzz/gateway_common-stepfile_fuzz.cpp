// A step file of any bytes: its head and field names read, every record
// walked to the end or to the first refusal. Every length is checked
// against the bytes left before it is used.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "modules/gateway-common/gw-stepfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GwStepReader reader;
  std::string err;
  if (!gw_step_open_bytes(&reader, std::string_view(reinterpret_cast<const char*>(data), size), &err)) return 0;
  GwStepRecord record;
  while (reader.next(&record, &err) == 1) {
  }
  return 0;
}
