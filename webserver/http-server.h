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
// Stopping is in-process only: a flag and an eventfd in the reader's poll,
// and a wake-up of the workers; nothing a client sends stops the server.
// A failing poll is retried (EINTR) or logged, never the end of a thread;
// when the listening socket itself fails the listen-failure handler is
// called (by default it logs and ends the process, so that the launcher
// starts it again).
//
// States: SERVER_NONE -> init -> SERVER_INITIALISED -> start ->
// SERVER_RUNNING -> stop -> SERVER_STOPPING -> release -> SERVER_NONE
// (release also from SERVER_INITIALISED). The methods are called from one
// thread; messages go into the caller's error buffer (256 bytes).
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
  typedef void (*ListenFailure)(const char* message, void* user);
  void setListenFailureHandler(ListenFailure handler, void* user);

  // 0, or -1 with "Not initialized." or "Bind error - ...".
  int start(char* errbuf);
  // 0 when stopped (every thread ended, the listening socket closed), -1
  // with "Server is not running".
  int stop(char* errbuf);
  // 0, or -1 with "Not proper state (STOP|INITIALIZED)".
  int release(char* errbuf);

  int state() const { return state_; }
  int port() const { return context_.port; }
  // The connections worker i answered.
  long servedCount(int index) const;
  // The connections of another user closed at accept, and those the reader
  // holds now while their requests come in.
  long refusedPeerCount() const { return refusedPeers_.load(); }
  long readingCount() const { return readingNow_.load(); }

 private:
  struct Pending {
    int socket;
    std::unique_ptr<RequestReader> reader;
  };
  struct Worker {
    HttpServer* server = nullptr;
    WorkerThread* thread = nullptr;
    std::atomic<long> served{0};
  };
  static unsigned int readerMain(void* self);
  static unsigned int workerMain(void* worker);
  void runReader();
  void runWorker(Worker& worker);
  void hand(Pending pending);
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
  // Read by the reader thread when the socket fails; may be set at any time.
  std::atomic<ListenFailure> listenFailure_{nullptr};
  std::atomic<void*> listenFailureUser_{nullptr};
  std::atomic<long> refusedPeers_{0};
  std::atomic<long> readingNow_{0};

  WorkerThread* reader_ = nullptr;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::mutex queueMutex_;
  std::condition_variable queueReady_;
  std::deque<Pending> queue_;
};

#endif
