// An agent's reading of what reaches it: the 16-byte request (the first 16
// bytes of the input), the request file's lines (the rest) and the
// command's list read from them, the HANDLING text of each line and the
// answer-name rule. Nothing may crash, hang or read out of bounds.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "modules/gateway-common/gw-request.h"
#include "modules/gateway-common/gw-sql.h"
#include "modules/gateway-common/gw-vectors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kGwMessageSize) return 0;
  GwRequest request;
  const bool taken = gw_decode_request(data, kGwMessageSize, &request);
  const std::string_view text(reinterpret_cast<const char*>(data) + kGwMessageSize, size - kGwMessageSize);
  std::vector<std::string> lines;
  std::string err;
  if (!gw_split_request_lines(text, &lines, &err)) return 0;
  GwCommand command;
  if (taken && gw_command_of_letter(request.letter, &command)) {
    GwWatcherCall call;
    gw_parse_mysql_watcher_list(command, lines, "secret", &call, &err);
  }
  for (const std::string& line : lines) {
    GwHandling h;
    gw_parse_handling(line, &h, &err);
    gw_answer_name_ok(line);
  }
  return 0;
}
