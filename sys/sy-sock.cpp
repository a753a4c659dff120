// Socket settings, addresses and host address texts.
#include "sys/sy-sock.h"

#include <arpa/inet.h>
#include <ctype.h>
#include <netdb.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

#include "sys/sy-msg.h"

namespace {

// Read without a lock by every socket operation; set at start-up.
std::atomic<int> g_poll_count{50};

// The first IPv4 address of a host: dotted text directly, the empty text as
// loopback, any other name through the resolver. 0, or -1 when there is no
// such host.
int resolve_ipv4(const char* host, struct in_addr* out) {
  if (host == nullptr || host[0] == '\0') {
    out->s_addr = htonl(INADDR_LOOPBACK);
    return 0;
  }
  if (sy_is_dotted_address(host)) return inet_pton(AF_INET, host, out) == 1 ? 0 : -1;
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  // Restricting the answers to AF_INET is what makes the cast to sockaddr_in below valid.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* list = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &list) != 0 || list == nullptr) return -1;
  *out = ((const struct sockaddr_in*)list->ai_addr)->sin_addr;
  freeaddrinfo(list);
  return 0;
}

}  // namespace

int sy_winsock_start(char*) { return 0; }

void sy_winsock_stop(void) {}

// The time-out is kept in whole poll units: a remainder is dropped, so sy_socket_timeout may
// return less than was set, and anything below one unit becomes 0. Negative values leave the
// setting unchanged.
void sy_socket_set_timeout(int microseconds) {
  if (microseconds >= 0) g_poll_count.store(microseconds / SY_SOCK_POLL_UNIT_US, std::memory_order_relaxed);
}

int sy_socket_timeout(void) { return g_poll_count.load(std::memory_order_relaxed) * SY_SOCK_POLL_UNIT_US; }

int sy_is_dotted_address(const char* text) {
  if (text == nullptr) return 0;
  for (int group = 0; group < 4; group++) {
    if (group > 0) {
      if (*text != '.') return 0;
      text++;
    }
    int digits = 0;
    while (isdigit((unsigned char)*text)) {
      text++;
      digits++;
    }
    if (digits < 1 || digits > 3) return 0;
  }
  return *text == '\0';
}

int sy_sock_addr_init(char* msg, C_SOCK_ADDR* address, const char* host, int port) {
  // Cleared before the lookup, so after a failure host is null and sy_sock_addr_free still works.
  memset(address, 0, sizeof *address);
  struct in_addr ip;
  if (resolve_ipv4(host, &ip) < 0) return sy_msg(msg, "failed to look up a host name '%s'.", host);
  address->addr.sin_family = AF_INET;
  address->addr.sin_port = htons((uint16_t)port);
  address->addr.sin_addr = ip;
  address->port = port;
  // The record owns this copy until sy_sock_addr_free; a null host is stored as an empty text.
  address->host = strdup(host != nullptr ? host : "");
  if (address->host == nullptr) return sy_msg(msg, "cannot allocate memory.");
  return 0;
}

void sy_sock_addr_free(C_SOCK_ADDR* address) {
  free(address->host);
  // Makes a second call harmless, since free does nothing with null.
  address->host = nullptr;
}

int sy_host_ipv4_text(const char* host, char* out) {
  struct in_addr ip;
  if (resolve_ipv4(host, &ip) < 0) return -16;
  if (inet_ntop(AF_INET, &ip, out, SY_SOCK_IPV4_TEXT_SIZE) == nullptr) return -16;
  return 0;
}

int sy_local_ipv4_text(char* out) {
  char name[129];
  if (gethostname(name, 128) != 0) return -16;
  // gethostname need not terminate a name it cuts short, so the spare 129th byte holds the NUL.
  name[128] = '\0';
  return sy_host_ipv4_text(name, out);
}
