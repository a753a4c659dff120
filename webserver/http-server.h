// HttpServer: the local HTTP server of TQV-S: one listening socket on a
// loopback address, one reader thread and a fixed pool of workers.
//
// The reader thread accepts connections (non-blocking, under poll). With
// CHECK_PEER (webserver/http-connection.h) it asks, right after accept and
// before reading a byte, whose the connecting socket is
// (sys/sy-sock-peer.h), and closes another user's connection at once; so
// another user's connections hold neither the reader's places nor a
// worker. It reads each request's header block and a small body
// (HTTP_READER_BODY_MAX); a connection that sends slowly waits there,
// costing a little memory and never a worker, and is dropped at its
// deadline. A request that is read, that failed (so that it gets its 400),
// or whose large body is still to come goes to the first free worker,
// which reads the rest of the body, applies the guards, dispatches, sends
// the answer and closes the connection: one request per connection.
//
// A request read whole that names a static file alone (no page, no query,
// no body: HttpConnection::routesToFileAlone) and passes the same guards
// is answered by the reader thread itself when its body is that file, of
// at most HTTP_INLINE_ANSWER_MAX bytes, and the socket takes the whole
// answer at once (non-blocking send and sendfile, never a wait). The file
// is opened by the same rules (webserver/http-static.h), the answer is the
// same byte for byte. Any other outcome goes to a worker as above: a
// partial write (the client's window is full), a larger file, an error
// answer, any other route; the connection handed then carries the answer
// and the count of its bytes already sent, and the worker sends the rest
// only. So the reader thread never waits on a client, the only waits it
// makes are the lookups of a file on the local disk, and a slow reader
// still holds a worker only.
//
// The reader thread is the workers' accept: it stands for the one accept
// lock of a pool whose workers each accept, since a worker here never waits
// on a client that is slow to send (serverWorkerThread takes the next
// connection the reader handed over and serves it).
//
// Stopping: stop() marks the server stopping and sends each worker, through
// the listening socket, the stop message (webserver/http-stop.h: "=" and
// this start's random token obscured under the hour key); the worker that
// takes one answers "CLOSE" and ends. Only while stopping is a message
// taken, and only a connection of this user reaches a worker (the peer
// check at accept); any other "=" message is answered 400. Then the stop
// flag and an eventfd in the reader's poll end the reader and any worker a
// message did not reach (one busy with a long send, or one that met the
// next hour's key), so stop() always returns.
// A failing poll is retried (EINTR) or logged, never the end of a thread;
// when the listening socket itself fails the listen-failure handler is
// called (by default it logs and ends the process, so that the launcher
// starts it again).
//
// States: SERVER_NONE -> init -> SERVER_INITIALISED -> start ->
// SERVER_RUNNING -> stop -> SERVER_STOPPING -> release -> SERVER_NONE
// (release also from SERVER_INITIALISED). The methods are called from one
// thread; messages go into the caller's error buffer (HTTP_ERRBUF_SIZE
// bytes).
#ifndef WEBSERVER_HTTP_SERVER_H
#define WEBSERVER_HTTP_SERVER_H

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "webserver/http-connection.h"
#include "webserver/http-entries.h"
#include "webserver/http-reader.h"

enum HttpServerState { SERVER_NONE = 0, SERVER_INITIALISED = 1, SERVER_RUNNING = 2, SERVER_STOPPING = 3 };

struct WorkerThread;
class HttpServer;

// One worker: its record, given to its thread.
struct ThreadInfo {
  int index = 0;
  WorkerThread* thread = nullptr;
  // The connections it closed after an ordinary exchange.
  std::atomic<long> servedCount{0};
  // Set when a stop message ended it.
  std::atomic<bool> stoppedByMessage{false};
  int listenSocket = -1;
  int port = 0;
  const std::string* documentRoot = nullptr;
  int charsetOption1 = 1;
  int charsetOption2 = 1;
  HttpServer* server = nullptr;
};

// The listening socket on the dotted IPv4 address and port (0: any free
// one), non-blocking, with the server's backlog; or -1 with "bind (N)" or
// "socket (N)" in errbuf.
int bindListenSocket(char* errbuf, const char* bindAddress, int port);
// The body of each worker thread: serves the connections the reader hands
// over until a stop message or the stop flag ends it; returns 0.
unsigned int serverWorkerThread(ThreadInfo* info);
// The connection that serves what the reader read of one socket, with this
// start's stop token: its handleRequest gives the stop code for a valid
// stop message. The socket stays the caller's.
std::unique_ptr<HttpConnection> makeHttpConnection(int socket, const HttpServerContext& context,
                                                   std::unique_ptr<RequestReader> reader);

class HttpServer {
 public:
  HttpServer();
  virtual ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // 0; 1 when already initialised or running; -1 for an address that is
  // not a loopback IPv4 address (a null one included). Port 0 takes any
  // free port (port() tells which once started).
  int init(char* errbuf, const char* bindAddress, int port, int workerCount);
  // Only when initialised: the root is resolved (realpath) once here. 0 or -1.
  int setRoot(char* errbuf, const char* root);
  // Form values are converted to the Korean code page when both are 2.
  // Takes effect at the next start.
  int setCharsetOptions(int option1, int option2);
  // The entries and the checks (CHECK_ALL unless set) are set before start.
  void setEntries(const HttpEntries& entries) { context_.entries = entries; }
  void setCheckFlags(int flags) { context_.checkFlags = flags; }
  // The folder answered under "/icon/", set before start (see
  // HttpServerContext::iconFolder).
  void setIconFolder(const std::string& folder) { context_.iconFolder = folder; }
  // The CGI folder (webserver/http-cgi.h), set before start; null or empty:
  // none, so no program runs. -1, and none, when it cannot be resolved.
  int setCgiFolder(const char* folder);
  typedef void (*ListenFailure)(const char* message, void* user);
  void setListenFailureHandler(ListenFailure handler, void* user);

  // 0, or -1 with "Not initialized." or "Bind error - ...".
  int start(char* errbuf);
  // 0 when stopped (every thread ended, the listening socket closed), -1
  // with "Server is not running". Sends the stop messages first.
  int stop(char* errbuf);
  // 0, or -1 with "Not proper state (STOP|INITIALIZED)".
  int release(char* errbuf);

  int state() const { return state_; }
  int port() const { return context_.port; }
  // The connections worker i answered.
  long servedCount(int index) const;
  // The workers the last stop ended by their stop message.
  int stoppedByMessageCount() const;
  // The connections of another user closed at accept, and those the reader
  // holds now while their requests come in.
  long refusedPeerCount() const { return refusedPeers_.load(); }
  // The connections the reader thread ended itself: its answer went out
  // whole, or the peer was gone (counted before the connection closes, so
  // a client that has the answer finds it counted).
  long readerAnsweredCount() const { return readerAnswered_.load(); }
  long readingCount() const { return readingNow_.load(); }

 private:
  // A connection for a worker: its reading, or (once the reader thread
  // began the answer) the connection with the answer and what was sent.
  struct Pending {
    int socket;
    std::unique_ptr<RequestReader> reader;
    std::unique_ptr<HttpConnection> connection;
  };
  friend unsigned int serverWorkerThread(ThreadInfo* info);
  static unsigned int readerMain(void* self);
  static unsigned int workerMain(void* worker);
  void runReader();
  // The next connection for a worker; false when the server stops.
  bool nextPending(Pending& pending);
  void sendStopMessages();
  void hand(Pending pending);
  // A connection the reader is done with: answered here when it can be
  // (see above), else handed to a worker.
  void answerOrHand(Pending pending);
  void listenFailed(const char* message);
  void joinAll();

  int state_ = SERVER_NONE;
  std::string bindAddress_;
  int requestedPort_ = 0;
  int workerCount_ = 0;
  int charsetOption1_ = 1;
  int charsetOption2_ = 1;
  int listenSocket_ = -1;
  int wakeFd_ = -1;
  HttpServerContext context_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> stopping_{false};
  // Read by the reader thread when the socket fails; may be set at any time.
  std::atomic<ListenFailure> listenFailure_{nullptr};
  std::atomic<void*> listenFailureUser_{nullptr};
  std::atomic<long> refusedPeers_{0};
  std::atomic<long> readerAnswered_{0};
  std::atomic<long> readingNow_{0};

  WorkerThread* reader_ = nullptr;
  std::vector<std::unique_ptr<ThreadInfo>> workers_;
  std::mutex queueMutex_;
  std::condition_variable queueReady_;
  std::deque<Pending> queue_;
};

#endif
