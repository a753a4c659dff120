// The link text grammar and the client identity (see vrxc-link-text.h).
#include "client/api/vrxc-link-text.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "client/api/vrxc-errors.h"
#include "client/api/vrxc-records.h"
#include "client/rpc/rpc-wire.h"
#include "sys/sy-sock.h"

// A text counts as local when it names a path this process can really open for reading; access()
// tests the real user ID and open() the effective one, so both must pass.
int vrxc_link_is_local(const char* text) {
  if (text == nullptr || text[0] == 0) return 0;
  if (access(text, R_OK) != 0) return 0;
  int fd = open(text, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  close(fd);
  return 1;
}

// Returns 0 with host and port filled, or -1 with the message in err. A failure in the port digits
// comes after host has been written, so host means nothing then; port is stored only on success.
int vrxc_parse_link(char* err, const char* text, char* host, int* port) {
  if (text == nullptr) text = "";
  if (text[0] == 0) {
    // The daemon's own default listener: the loopback address, never the
    // host name (which may name another interface).
    snprintf(host, VRXC_HOST_SIZE, "%s", RPC_DEFAULT_HOST);
    *port = RPC_DEFAULT_PORT;
    return 0;
  }
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\r') p++;
  const char* colon = strchr(p, ':');
  if (colon == nullptr) return vrxc_set_message(err, "illegal link format '%s'.", text);
  size_t n = (size_t)(colon - p);
  // A length equal to VRXC_HOST_SIZE is refused too, since the terminator needs the last byte.
  if (n >= (size_t)VRXC_HOST_SIZE) return vrxc_set_message(err, "host name too long (%d bytes).", (int)n);
  memcpy(host, p, n);
  host[n] = 0;
  long value = 0;
  for (const char* d = colon + 1; *d >= '0' && *d <= '9'; d++) {
    value = value * 10 + (*d - '0');
    // Tested after each digit, so value never exceeds 655359 and cannot overflow, however many
    // digits follow.
    if (value > 65535) return vrxc_set_message(err, "illegal link format '%s'.", text);
  }
  *port = (int)value;
  return 0;
}

int vrxc_client_identity(char* err, const char* client, char* identity) {
  char address[64] = "0.0.0.0";
  char found[64];
  if (sy_local_ipv4_text(found) == 0) snprintf(address, sizeof address, "%s", found);
  int n = snprintf(identity, VRXC_IDENTITY_SIZE, "[%s.%d#%s]", client && client[0] ? client : "NONAME", (int)getpid(),
                   address);
  // snprintf returns the untruncated length, so a cut identity shows here and is emptied rather
  // than left partial.
  if (n < 0 || n >= VRXC_IDENTITY_SIZE) {
    identity[0] = 0;
    return vrxc_set_message(err, "client name too long (%d bytes of identity).", n);
  }
  return 0;
}
