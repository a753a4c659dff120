// The document fetch module: the bytes of a local file, or of a byte range
// of it, and the raw answer of a web server to a plain request for a URL.
//
// Invariants:
// - Offsets and lengths are the kernel's 32-bit ones: a length of -1 is the
//   whole file (offset taken as 0); any other negative value is refused, and
//   so is a whole file that a 32-bit length cannot hold, so "length + 1"
//   never overflows.
// - A read that finds fewer bytes than asked fails; no short buffer is
//   handed out. Every failure leaves nothing for the caller to free.
// - Local data comes from the C run time, URL answers from the caller's
//   heap (laid out by sys/sy-heap.h), tagged "src/ht-sock".
// - A URL's host is a dotted IPv4 address of at most 63 bytes, its port
//   1 to 65535; the request line and the answer are bounded in size.
// - No state: calls may run on any threads at once.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sys/sy-file.h"
#include "sys/sy-heap.h"
#include "sys/sy-msg.h"

#define DOC_ENTRY extern "C" __attribute__((visibility("default")))

namespace {

const char kSockTag[] = "src/ht-sock";
const int kHostMax = 63;
const int kRequestMax = 4096;
const int kPiece = 2048;
const int kAnswerWaitMs = 5000;
// The largest answer kept; the buffer grows by doubling up to it.
const int32_t kAnswerMax = 64 << 20;

// Checks the range and resolves a whole-file length: 0, or -1 with the
// message.
int resolve_range(char* msg, const char* path, int fd, int32_t* offset, int32_t* length) {
  char shown[SY_SHORT_NAME_SIZE];
  sy_shorten_name(shown, sizeof shown, path ? path : "");
  if (*length == -1) {
    *offset = 0;
    int64_t size = 0;
    if (fd >= 0) {
      size = sy_file_size_fd(fd);
    } else if (sy_file_size_checked(msg, path, &size) < 0) {
      return -1;
    }
    if (size >= INT32_MAX) return sy_msg(msg, "file '%s' too large (%lld byte).", shown, (long long)size);
    *length = (int32_t)size;
    return 0;
  }
  if (*offset < 0 || *length < 0)
    return sy_msg(msg, "invalid offset, length (%d, %d) for file '%s'.", *offset, *length, shown);
  if (*length == INT32_MAX) return sy_msg(msg, "file '%s' too large (%d byte).", shown, *length);
  return 0;
}

int read_range(char* msg, int fd, const char* path, int32_t offset, int32_t length, char* buffer) {
  if (fd >= 0) return sy_read_file_range_fd(msg, fd, offset, length, path ? path : "", buffer, 0);
  return sy_read_file_range(msg, path, offset, length, buffer, 0);
}

int create_local(char* msg, int fd, const char* path, int32_t offset, int32_t length, char** data,
                 int32_t* size) {
  *data = nullptr;
  *size = 0;
  if (resolve_range(msg, path, fd, &offset, &length) < 0) return -1;
  char* buffer = (char*)malloc((size_t)length + 1);
  if (!buffer) return sy_msg(msg, "cannot allocate %d byte (C2937).", length + 1);
  if (read_range(msg, fd, path, offset, length, buffer) < 0) {
    free(buffer);
    return -1;
  }
  buffer[length] = 0;
  *data = buffer;
  *size = length;
  return 0;
}

int read_local(char* msg, int fd, const char* path, int32_t offset, int32_t length, char* buffer,
               int32_t* length_out) {
  if (resolve_range(msg, path, fd, &offset, &length) < 0) return -1;
  if (read_range(msg, fd, path, offset, length, buffer) < 0) return -1;
  buffer[length] = 0;
  if (length_out) *length_out = length;
  return 0;
}

struct T_URL {
  char host[kHostMax + 1];
  int port;
  const char* path;  // into the URL; "/" when it has none
};

int url_split(char* msg, const char* url, T_URL* out) {
  if (strncasecmp(url, "http://", 7) == 0) url += 7;
  size_t host = strcspn(url, "/:");
  if (host > (size_t)kHostMax) return sy_msg(msg, "host name too long (%d).", (int)host);
  memcpy(out->host, url, host);
  out->host[host] = 0;
  const char* rest = url + host;
  out->port = 80;
  if (*rest == ':') {
    rest++;
    long port = 0;
    int digits = 0;
    while (*rest >= '0' && *rest <= '9' && port <= 65535) {
      port = port * 10 + (*rest++ - '0');
      digits++;
    }
    if (digits == 0 || port < 1 || port > 65535) return sy_msg(msg, "invalid port in URL.");
    out->port = (int)port;
  }
  out->path = *rest ? rest : "/";
  return 0;
}

int send_all(int s, const char* bytes, size_t n) {
  while (n > 0) {
    ssize_t k = send(s, bytes, n, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return -1;
    bytes += k;
    n -= (size_t)k;
  }
  return 0;
}

// The whole answer into a heap buffer; the socket is the caller's.
int receive_answer(char* msg, int s, C_PAGE_HEAP* heap, char** data, int32_t* size) {
  int32_t cap = kPiece + 1;
  char* buffer = (char*)sy_heap_alloc_at(heap, kSockTag, __LINE__, (size_t)cap);
  if (!buffer) return sy_msg(msg, "cannot allocate %d byte (C6329).", cap);
  int32_t got = 0;
  for (;;) {
    struct pollfd p = {s, POLLIN, 0};
    int ready = poll(&p, 1, kAnswerWaitMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;  // a silent server ends the answer
    if (cap < got + kPiece + 1) {
      if (cap >= kAnswerMax) {
        sy_heap_free(heap, buffer);
        return sy_msg(msg, "answer larger than %d byte.", kAnswerMax);
      }
      int32_t bigger = cap * 2 > kAnswerMax ? kAnswerMax : cap * 2;
      char* grown = (char*)sy_heap_realloc_at(heap, kSockTag, __LINE__, buffer, (size_t)bigger);
      if (!grown) {
        sy_heap_free(heap, buffer);
        return sy_msg(msg, "cannot allocate %d byte (C6330).", bigger);
      }
      buffer = grown;
      cap = bigger;
    }
    ssize_t k = recv(s, buffer + got, kPiece, 0);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) {
      sy_heap_free(heap, buffer);
      return sy_msg(msg, "receive error.");
    }
    if (k == 0) break;
    got += (int32_t)k;
  }
  buffer[got] = 0;
  *data = buffer;
  *size = got;
  return 0;
}

}  // namespace

DOC_ENTRY int create_data_for_local_file(char* msg, const char* path, int32_t offset,
                                         int32_t length, char** data, int32_t* size) {
  return create_local(msg, -1, path, offset, length, data, size);
}

DOC_ENTRY int fast_create_data_for_local_file(char* msg, int fd, int32_t offset, int32_t length,
                                              const char* path, char** data, int32_t* size) {
  return create_local(msg, fd, path, offset, length, data, size);
}

DOC_ENTRY void destroy_data_for_local_file(char* data) { free(data); }

DOC_ENTRY int get_local_file_size(char* msg, const char* path, int32_t* size) {
  int64_t n = 0;
  if (sy_file_size_checked(msg, path, &n) < 0) return -1;
  if (n > INT32_MAX) {
    char shown[SY_SHORT_NAME_SIZE];
    return sy_msg(msg, "file '%s' too large (%lld byte).", sy_shorten_name(shown, sizeof shown, path),
                  (long long)n);
  }
  *size = (int32_t)n;
  return 0;
}

DOC_ENTRY int read_data_from_local_file(char* msg, const char* path, int32_t offset, int32_t length,
                                        char* buffer, int32_t* length_out) {
  return read_local(msg, -1, path, offset, length, buffer, length_out);
}

DOC_ENTRY int fast_read_data_from_local_file(char* msg, int fd, int32_t offset, int32_t length,
                                             const char* path, char* buffer, int32_t* length_out) {
  return read_local(msg, fd, path, offset, length, buffer, length_out);
}

DOC_ENTRY int create_data_for_url(char* msg, const char* url, char** data, int32_t* size,
                                  C_PAGE_HEAP* heap) {
  *data = nullptr;
  *size = 0;
  T_URL u;
  if (url_split(msg, url ? url : "", &u) < 0) return -1;
  char request[kRequestMax];
  int n = snprintf(request, sizeof request, "GET %s%s\n", u.path[0] == '/' ? "" : "/", u.path);
  if (n < 0 || n >= (int)sizeof request) return sy_msg(msg, "URL too long (%d).", (int)strlen(url));
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return sy_msg(msg, "cannot create a socket.");
  struct sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons((uint16_t)u.port);
  // Only dotted addresses: there is no name lookup.
  if (inet_pton(AF_INET, u.host, &address.sin_addr) != 1 ||
      connect(s, (struct sockaddr*)&address, sizeof address) < 0) {
    close(s);
    return sy_msg(msg, "cannot connect to a socket.");
  }
  if (send_all(s, request, (size_t)n) < 0) {
    close(s);
    return sy_msg(msg, "cannot send to a server '%s'.", u.host);
  }
  int r = receive_answer(msg, s, heap, data, size);
  close(s);
  return r;
}

DOC_ENTRY void destroy_data_for_url(char* data, C_PAGE_HEAP* heap) {
  if (data) sy_heap_free(heap, data);
}
