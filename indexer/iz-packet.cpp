#include "indexer/iz-packet.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "sys/sy-clock.h"

namespace {

thread_local char errorText[256];

// The longest a send waits for a peer that does not read: the protocol's
// own longest wait for a reply.
constexpr int kSendWaitSeconds = 180;

// Waits until the socket is ready for events, at most seconds on the
// clock of sys/sy-clock.h: 1 ready (or in error, for the next call to
// report), 0 after the time-out with its text, negative when poll fails.
int waitFor(int s, short events, int seconds) {
  int64_t deadline = sy_clock_ms() + static_cast<int64_t>(seconds) * 1000;
  for (;;) {
    int64_t left = deadline - sy_clock_ms();
    if (left <= 0) {
      snprintf(errorText, sizeof errorText, "time out(%d secs)", seconds);
      return 0;
    }
    struct pollfd p = {s, events, 0};
    int r = poll(&p, 1, static_cast<int>(sy_clock_real_us(left) / 1000 + 1));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      setSocketError(errno);
      return r;
    }
    if (r > 0) return 1;
  }
}

}  // namespace

void setSocketError(int code) { snprintf(errorText, sizeof errorText, "error code is %ld", static_cast<long>(code)); }

bool PacketBuffer::fits(uint64_t n) {
  if (data_ && position_ >= 0 && position_ <= size_ && n <= static_cast<uint64_t>(size_ - position_))
    return true;
  error_ = "check packet buffer length!";
  return false;
}

int PacketBuffer::Attach(char* data, int size) {
  data_ = data;
  size_ = size < 0 ? 0 : size;
  position_ = 0;
  return 0;
}

int PacketBuffer::PutInt32(int32_t value) {
  if (!fits(4)) return 1;
  uint32_t v = htonl(static_cast<uint32_t>(value));
  memcpy(data_ + position_, &v, 4);
  position_ += 4;
  return 0;
}

int PacketBuffer::GetInt32(int32_t* out) {
  if (!fits(4)) return 1;
  uint32_t v;
  memcpy(&v, data_ + position_, 4);
  *out = static_cast<int32_t>(ntohl(v));
  position_ += 4;
  return 0;
}

int PacketBuffer::PutRaw(const char* text, unsigned length) {
  if (!text) length = 0;
  if (!fits(static_cast<uint64_t>(length) + 1)) return 1;
  if (length) memcpy(data_ + position_, text, length);
  data_[position_ + static_cast<int32_t>(length)] = '\0';
  position_ += static_cast<int32_t>(length) + 1;
  return 0;
}

int PacketBuffer::PutString(const char* text) {
  if (!text) text = "";
  return PutRaw(text, static_cast<unsigned>(strlen(text)));
}

int PacketBuffer::GetString(unsigned length, std::string& out) {
  if (!fits(static_cast<uint64_t>(length) + 1)) return 1;
  out.assign(data_ + position_, length);
  position_ += static_cast<int32_t>(length) + 1;
  return 0;
}

int PacketBuffer::GetRaw(unsigned length, char* out) {
  if (!fits(static_cast<uint64_t>(length) + 1)) return 1;
  if (out) memcpy(out, data_ + position_, static_cast<size_t>(length) + 1);
  position_ += static_cast<int32_t>(length) + 1;
  return 0;
}

const char* socketErrorText() { return errorText; }

int sockOpen() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) setSocketError(errno);
  return s;
}

int sockBind(int s, const char* address, int port) {
  struct sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, address, &a.sin_addr) != 1) {
    setSocketError(EINVAL);
    return -1;
  }
  int r = bind(s, reinterpret_cast<struct sockaddr*>(&a), sizeof a);
  if (r < 0) setSocketError(errno);
  return r;
}

int sockListen(int s, int backlog) {
  int r = listen(s, backlog);
  if (r < 0) setSocketError(errno);
  return r;
}

int sockAccept(int s, struct sockaddr* address, socklen_t* length) {
  int r = accept4(s, address, length, SOCK_CLOEXEC);
  if (r < 0) setSocketError(errno);
  return r;
}

int sockClose(int s) {
  int r = close(s);
  if (r < 0) setSocketError(errno);
  return r;
}

int sockSendAll(int s, const void* data, int length, int flags) {
  const char* p = static_cast<const char*>(data);
  int sent = 0;
  while (sent < length) {
    int r = waitFor(s, POLLOUT, kSendWaitSeconds);
    if (r <= 0) return r == 0 ? -1 : r;
    ssize_t n = send(s, p + sent, static_cast<size_t>(length - sent), flags | MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      setSocketError(errno);
      return static_cast<int>(n);
    }
    if (n == 0) return sent;
    sent += static_cast<int>(n);
  }
  return length;
}

int sockRecvAll(int s, char* buffer, int length, int flags, int timeoutSeconds) {
  int got = 0;
  while (got < length) {
    int r = waitFor(s, POLLIN, timeoutSeconds);
    if (r <= 0) return r == 0 ? -1 : r;
    ssize_t n = recv(s, buffer + got, static_cast<size_t>(length - got), flags);
    if (n < 0) {
      if (errno == EINTR) continue;
      setSocketError(errno);
      return static_cast<int>(n);
    }
    if (n == 0) return got;
    got += static_cast<int>(n);
  }
  return length;
}

int sockWaitReadable(int s, int timeoutSeconds) {
  const int r = waitFor(s, POLLIN, timeoutSeconds);
  return r == 0 ? -1 : r;
}

void sockSendByeClose(int s) {
  (void)sockSendAll(s, "BYE", 3, 0);
  close(s);
}
