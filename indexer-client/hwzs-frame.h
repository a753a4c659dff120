// The call frame of hwzs: the client handle, the request arguments, and
// one exchange with the socket server.
//
// A request is sized before it is written and written through the packet
// buffer, so nothing can run past it. A reply is read as its length word
// (checked against 0 .. HS_MAX_PACKET) and exactly that many bytes, then
// its status; a failure reply's text is copied into errbuf cut to
// HWZ_ERRBUF_SIZE. Every read of a result is bounded by the reply, every
// copy by the caller's buffer or by the answer memory's allocation.
//
// Replies are read through a read-ahead of the connection (at most
// kReadAheadBytes a read), so the replies of a batch that came together
// cost one read; a wait happens only when nothing is there.
//
// A handle owns one kept connection (opened with the keep-open code on its
// first call); a kept socket that fails before any byte of the reply came
// back is reopened once and the request sent again. Calls without a
// handle, and all calls while kept connections are off, open a connection
// each. The handle serves one call at a time.
//
// A batch (HWZS_BeginBatch) holds each request built, with its reading of
// the results, until HWZS_EndBatch writes them. The server answers one
// connection's requests one after the other in the order they came, so
// the replies are read in the order of the requests. Requests are written
// in groups of at most kBatchBytes: a group so small always fits in the
// sockets' buffers, so the writing never waits for the server, which may
// be waiting for the client to read a reply.
#ifndef INDEXER_CLIENT_HWZS_FRAME_H
#define INDEXER_CLIENT_HWZS_FRAME_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "indexer-client/hwzs.h"
#include "indexer/iz-arena.h"
#include "indexer/iz-packet.h"

namespace hwzs {
class Call;
}

// Bytes a connection's reads brought past the reply being read: the
// replies of a batch come together, and taking them with one read is
// cheaper than a wait and a read for each length word and each body.
// Whatever is left when a kept connection is next used was not asked
// for (the server's "BYE" before its close): the connection is dropped.
struct HwzsReadAhead {
  std::string bytes;
  size_t at = 0;
  size_t end = 0;
  size_t left() const { return end - at; }
  void clear() { at = end = 0; }
};

// One request of an open batch and its reading of the results.
struct HwzsQueued {
  std::string request;
  std::function<bool(hwzs::Call&)> read;
  const char* label;
};

struct HwzsHandle {
  AnswerArena arena;
  std::string host = "127.0.0.1";
  uint16_t port = 0;
  int32_t value = 0;
  int fd = -1;
  HwzsReadAhead ahead;
  bool batching = false;
  // While a batch's replies are read, their answers share the answer
  // memory (reset once, before the first).
  bool answersKept = false;
  std::vector<HwzsQueued> queued;
};

namespace hwzs {

// The most bytes of requests written together before their replies are read.
constexpr size_t kBatchBytes = 16384;
// The most bytes one read takes ahead of a reply; a longer rest of a
// reply is read straight into its place.
constexpr size_t kReadAheadBytes = 16384;

// The port of handle-free calls and new handles (from HWZS_Initialize).
int daemonPort();
void setDaemonPort(int port);
// Forgets the pass phrase read from the settings; the next call reads it.
void rereadPassPhrase();
// Test seam: whether handles keep their connection (on by default).
void setKeepConnections(bool on);
bool keepConnections();
// Test seam: how many connections this process has opened.
long connectionsOpened();

// Copies a text into errbuf, cut to HWZ_ERRBUF_SIZE.
void setError(char* errbuf, const std::string& text);

class Args {
 public:
  Args& Int(int32_t v);
  // A text: length, bytes, zero byte (null as empty).
  Args& Text(const char* text);
  // Exactly n bytes of data and a zero byte, with n as its length.
  Args& Bytes(const char* data, uint32_t n);
  // A word and a zero byte, with no length in front.
  Args& Raw(const char* word);
  size_t Size() const;
  int Write(PacketBuffer& pb) const;

 private:
  struct Arg {
    int kind;
    int32_t value;
    const char* data;
    uint32_t length;
  };
  std::vector<Arg> args_;
};

class Call {
 public:
  Call(char* errbuf, const char* label) : err_(errbuf), label_(label) { err_[0] = '\0'; }
  // Sends the request and reads the reply up to its results: true when the
  // status was 0. Refused while the handle's batch is open.
  bool Run(HwzsHandle* handle, int code, const Args& args);
  // The request of code and args, framed; false with the text.
  bool Build(int code, const Args& args, std::string* request);
  // Sends requests (one, or a batch's group) and reads the first reply.
  bool Exchange(HwzsHandle* handle, const std::string& requests);
  // Reads the next reply of a group on the handle's kept connection.
  bool Next(HwzsHandle* handle);
  // Run and read, and Finish; or, while the handle's batch is open, the
  // request queued with read for HWZS_EndBatch (0).
  int Submit(HwzsHandle* handle, int code, const Args& args, std::function<bool(Call&)> read);
  bool Int(int32_t* out);
  // A text cut to cap bytes with its NUL (cap 0: skipped).
  bool TextInto(char* buffer, size_t cap);
  // A text placed in answer memory, or null on failure.
  const char* TextIn(AnswerArena& arena, int32_t* length = nullptr);
  // Fails with the reply reader's text.
  bool Short();
  // Whether a whole reply came back (whatever its status).
  bool Framed() const { return framed_; }
  int Left() const { return static_cast<int>(reply_.size()) - reader_.Position(); }
  // 0, or 1 after the labelled log line.
  int Finish(bool ok);

 private:
  // The reply after its length word (got bytes of it read into word).
  bool Receive(HwzsHandle* handle, bool kept, int fd, int got, const char* word);
  char* err_;
  const char* label_;
  // The read-ahead of a connection of this call alone. It starts empty and
  // is never cleared: a call makes one exchange, and only a kept
  // connection is tried a second time.
  HwzsReadAhead ahead_;
  std::string reply_;
  PacketBuffer reader_;
  bool framed_ = false;
};

}  // namespace hwzs

#endif
