// The shared units and report figures of the download receivers (see
// vrx-copy-units.h).
#include "client/statements/exec/vrx-copy-units.h"

#include <string>

#include "client/api/vrxc-errors.h"
#include "client/rpc/rpc-tagged.h"
#include "client/statements/exec/vrx-copy-stream.h"

// Reads one length-prefixed status text, turns a non-empty one into the caller's error, and
// supplies the error text and the guarded divisions that go with it. The length is checked before
// it sizes the buffer, and the closing NUL before the text is read as a C string.
int vrx_copy_recv_message(char* err, C_SOCKET* socket, bool* reply_instead) {
  int32_t n = 0;
  int rc = rpc_recv_tagged_int(err, socket, &n, reply_instead);
  if (rc < 0) return rc;
  if (n < 1 || n > VRX_COPY_TEXT_MAX) return vrx_copy_stream_error(err, "message length", n);
  std::string text(static_cast<size_t>(n), '\0');
  if ((rc = rpc_recv_tagged_block(err, socket, text.data(), n, reply_instead)) < 0) return rc;
  if (text.back() != '\0') return vrx_copy_stream_error(err, "message without its end", n);
  if (text[0] != '\0') return vrxc_set_message(err, "%s", text.c_str());
  return 0;
}

int vrx_copy_stream_error(char* err, const char* what, long long value) {
  return vrxc_set_message(err, "volume copy stream error (%s %lld).", what, value);
}

// The divisor 1048576 is the bytes of one MB: 10485760 bytes in 2 seconds give 5.0.
double vrx_copy_rate_mb(double bytes, double seconds) { return seconds > 0 ? bytes / seconds / 1048576.0 : 0.0; }

double vrx_copy_percent(double part, double whole) { return whole > 0 ? part / whole * 100.0 : 0.0; }
