// The field encoding of the indexing protocol and the TCP wrappers of the
// indexing server.
//
// PacketBuffer reads and writes fields in a caller's byte area: int32 in
// network byte order, texts as their bytes and one NUL. Every operation
// checks the bound first; a failed check touches nothing, leaves the
// position, sets "check packet buffer length!" and returns 1. PutRaw writes
// the length bytes and then a literal zero byte, never reading past
// text[length - 1].
//
// The socket wrappers wait with poll for their time-outs; their failure text
// (socketErrorText) is one per thread, so a connection thread always reads
// its own. They never raise SIGPIPE. A send waits at most 180 seconds each
// time the peer's window is full, so a client that stops reading cannot
// hold a connection thread for ever.
#ifndef INDEXER_IZ_PACKET_H
#define INDEXER_IZ_PACKET_H

#include <stdint.h>
#include <sys/socket.h>

#include <string>

class PacketBuffer {
 public:
  int Attach(char* data, int size);
  int PutInt32(int32_t value);
  int GetInt32(int32_t* out);
  int PutRaw(const char* text, unsigned length);
  int PutString(const char* text);
  int GetString(unsigned length, std::string& out);
  int GetRaw(unsigned length, char* out);
  const char* GetErrorText() const { return error_.c_str(); }
  int Position() const { return position_; }

 private:
  bool fits(uint64_t n);

  std::string error_;
  char* data_ = nullptr;
  int32_t position_ = 0;
  int32_t size_ = 0;
};

// The calling thread's last socket failure (256 bytes).
const char* socketErrorText();
// Records the failure code as the calling thread's last socket failure,
// for a caller that made the failing call itself.
void setSocketError(int code);

int sockOpen();
int sockBind(int s, const char* address, int port);
int sockListen(int s, int backlog);
int sockAccept(int s, struct sockaddr* address, socklen_t* length);
int sockClose(int s);
// length when all was sent, the count so far when a send sent nothing, -1
// after 180 seconds without room ("time out(180 secs)"), negative on failure.
int sockSendAll(int s, const void* data, int length, int flags);
// length when all arrived, the count so far when the peer closed, -1 after
// the time-out ("time out(%d secs)"), negative on failure.
int sockRecvAll(int s, char* buffer, int length, int flags, int timeoutSeconds);
// 1 when the socket has bytes to read (or its end or failure, for the next
// read to report), -1 after the time-out ("time out(%d secs)"), negative
// when the wait itself fails.
int sockWaitReadable(int s, int timeoutSeconds);
void sockSendByeClose(int s);

#endif
