// The filter protocol's shared terms: what the filter daemon TQV-F and its
// client in the indexing engine must agree on, in one place.
//
// One request per connection over the Unix socket "TQV-F-<port>.sock" in
// the private runtime folder, framed as TxfPacket (sd-sck.h): the request
// code in the code word, the reply status in the reply's. The daemon's
// conversion deadline is the client's time-out less TXF_DEADLINE_MARGIN_MS,
// so that a slow document is answered as a failure before the client gives
// up on the daemon and kills it.
#ifndef WEBSUPPORT_SD_TXF_H
#define WEBSUPPORT_SD_TXF_H

#include <stddef.h>

enum TxfRequestCode {
  TXF_PING = 1,
  TXF_STOP = 2,
  TXF_PID = 3,
  TXF_AUTO = 4,
  TXF_SUMMARY = 5,
  TXF_AUTO_M = 6,
  TXF_SUMMARY_M = 7,
  TXF_EML = 8,
  TXF_EML_M = 9,
  TXF_MEDIA = 10,
  TXF_ARCHIVE = 12,
  TXF_ARCHIVE_M = 13,
  // Sent by the client's other exports; TQV-F does not serve them.
  TXF_TEXT_M = 14,
  TXF_TEXT = 15,
  TXF_HTML_M = 16,
  TXF_HTML = 17,
  TXF_EMAIL_M = 18,
  TXF_EMAIL = 19,
  TXF_ATTACH_M = 20,
  TXF_ATTACH = 21,
  TXF_URL = 22,
  TXF_IMAGE = 23,
};

#define TXF_DEFAULT_PORT 31097
#define TXF_DEFAULT_TIMEOUT_MS 10000
#define TXF_DEADLINE_MARGIN_MS 2000
// The shortest conversion deadline, whatever time-out was given.
#define TXF_DEADLINE_MIN_MS 250

// The daemon's deadline for a client time-out.
inline int txf_deadline_ms(int timeout_ms) {
  int d = timeout_ms - TXF_DEADLINE_MARGIN_MS;
  return d < TXF_DEADLINE_MIN_MS ? TXF_DEADLINE_MIN_MS : d;
}

// The socket path and the single-instance lock path of the daemon at port
// (in the runtime folder, made private when missing): 0, or -1 with the
// reason in errbuf.
int txf_socket_path(char* errbuf, int port, char* out, size_t size);
int txf_lock_path(char* errbuf, int port, char* out, size_t size);

#endif
