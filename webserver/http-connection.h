// HttpConnection: serves one accepted connection of the local HTTP server:
// the request is read within the limits (webserver/http-reader.h), guarded,
// handed to the dispatcher, and the answer sent; then the worker closes the
// socket. One request per connection.
//
// The peer check (CHECK_PEER) is the server's, right after accept and
// before any byte is read (webserver/http-server.h): a connection that
// gets here is this user's. Guards, in this order, before anything is
// dispatched:
// 1. a request that could not be read gets 400; a connection on which
//    nothing came within the header wait, or a method other than GET, POST
//    and OPTIONS, 405 with Allow;
// 2. the User-Agent check (CHECK_USER_AGENT) and the Host check
//    (CHECK_HOST, only this server's own host and port): 403.
// The cross-site check (isCrossSiteRequest) is applied by the dispatcher to
// the routes that act or serve user files, and by the pages to the modes
// that act.
//
// The connection implements PageConnection for the page entries. It belongs
// to one thread at a time: the server's reader thread, which may answer a
// static file with answerNow, and then the worker it hands the connection
// to; the server context it points to is read-only while the server runs
// and outlives it. The answer is built once and its bytes go out once, in
// order: what answerNow sent is counted, and handleRequest sends only the
// rest.
#ifndef WEBSERVER_HTTP_CONNECTION_H
#define WEBSERVER_HTTP_CONNECTION_H

#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>

#include "webserver/http-entries.h"
#include "webserver/http-reader.h"
#include "webserver/http-request.h"
#include "webserver/http-response.h"
#include "webserver/page-connection.h"

enum HttpCheckFlags { CHECK_PEER = 1, CHECK_USER_AGENT = 2, CHECK_HOST = 4, CHECK_ALL = 7 };

// The error-buffer size of the HTTP server's calls (the connection's and
// the server's): each writes at most this many bytes of message.
constexpr int HTTP_ERRBUF_SIZE = 256;

// The socket of one connection. An accepted socket is the worker's to
// close (ownsConnection 0); lastError is the last send's error number.
struct ConnectionSocket {
  int socket = -1;
  int ownsConnection = 0;
  int lastError = 0;
};

// What every connection of one server shares.
struct HttpServerContext {
  std::string realRoot;  // the document root as realpath gave it
  // The CGI folder as realpath gave it; empty: no program ever runs
  // (webserver/http-cgi.h).
  std::string cgiFolder;
  // The folder served under "/icon/" (the file icons, which lie beside the
  // pages' folder, not in it), by the document root's rules; resolved at
  // each request, since set-up may make it after the server started.
  // Empty: "/icon/" is looked up below the document root.
  std::string iconFolder;
  int port = 0;
  int checkFlags = CHECK_ALL;
  int charsetOption1 = 1;
  int charsetOption2 = 1;
  HttpEntries entries;
  const std::atomic<bool>* stop = nullptr;  // set when the server stops
  // The stop token of this start (webserver/http-stop.h), and whether the
  // server is stopping: only then is a stop message taken.
  std::string stopToken;
  const std::atomic<bool>* stopping = nullptr;
};

class HttpConnection : public PageConnection {
 public:
  // Takes the socket's reading so far (a new reader when none); the socket
  // stays the caller's.
  HttpConnection(int socket, const HttpServerContext& context, std::unique_ptr<RequestReader> reader = nullptr);
  ~HttpConnection() override;
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // Set-up: the stop token and the code handleRequest returns for a valid
  // stop message (a null token or a zero code leaves that one as it was;
  // the token is empty, so no message is valid, until set).
  int setStopToken(const char* token, int code);

  // The whole exchange: 0 once an answer was sent (or could not be), -1
  // when the connection is closed without an answer (the peer went without
  // a byte), the stop code for a valid stop message (nothing is answered:
  // the worker says "CLOSE" and ends). A message in errbuf (HTTP_ERRBUF_SIZE
  // bytes, may be null). After answerNow only the rest of its answer is
  // sent.
  int handleRequest(char* errbuf);
  // The reader thread's try: a request read whole that names a static file
  // alone (routesToFileAlone) and passes the guards is looked up, and an
  // answer whose body is that file, of at most HTTP_INLINE_ANSWER_MAX
  // bytes, is given to the socket without waiting. 1: the answer went out
  // whole (or the peer is gone) and the caller ends the connection. 0: the
  // rest (all of it when the request was not such a one) is handleRequest's.
  int answerNow();
  // A GET without a query or body on a path that is no page: its answer is
  // the static file (or its error) and runs no page entry.
  bool routesToFileAlone() const;
  // Reads the request to its end: 0, the stop code when the first byte was
  // '=', or -1 when nothing came within the header wait (or the peer left
  // without a byte).
  int receiveRequest();
  // Parses one whole request (head, then Content-Length body bytes) into
  // request(): 0, or 400 for a head that cannot be served or a body cut
  // short. The server's reader does the same in pieces as bytes arrive.
  int parseRequest(const char* bytes, size_t length);
  // 1 when the message received carries this start's token under the hour
  // key and the server is stopping, else -999.
  int checkStopMessage() const;

  // The program of a CGI run and its output file (webserver/http-cgi.h);
  // the connection closes the file (setCgiOutput(-1) closes it now).
  void setCgiPath(const std::string& path) { cgiPath_ = path; }
  const std::string& cgiPath() const { return cgiPath_; }
  void setCgiOutput(int fd);
  int cgiOutput() const { return cgiOutput_; }
  const ConnectionSocket& connectionSocket() const { return socket_; }

  // The guards.
  bool checkHost() const;
  int checkAccess() const;
  bool isCrossSiteRequest() const override;

  // Picks the answer for a request that passed the guards.
  int dispatchRequest();
  // Sends the answer once (what answerNow left of it); 0, or -1 when the
  // send failed.
  int sendReply();

  qws::HttpRequest& request() { return reader_->request(); }
  HttpResponse& response() { return response_; }
  const HttpServerContext& context() const { return context_; }

  // PageConnection.
  std::string getParam(const char* name) const override;
  int getParamInt(const char* name) const override;
  bool paramsFromBody() const override;
  std::string getHeader(const char* name) const override;
  int serverPort() const override { return context_.port; }
  std::string serverOrigin() const override;
  int addHeader(const char* name, const char* value) override;
  void addNoCacheHeaders() override { response_.addNoCacheHeaders(); }
  int setBodyText(const char* text) override;
  int setBodyData(const void* bytes, size_t length) override;
  int takeBodyBlock(char* block, size_t length) override;
  void setBodyKind(int kind) override { response_.setBodyKind(kind); }
  int setStatus(int code) override { return response_.setStatus(code); }
  int getStatus() const override { return response_.status; }

  // The request's form parts by name (ASCII case ignored, the last part of
  // a name wins) and by index.
  int getFormPartCount() const;
  std::string getFormPartName(int index) const;
  const qws::FormPart* findFormPart(const char* name) const;
  // By part name; a name no part has gives 0 or an empty text. The text is
  // a text field's (kind 1), the file name and type a file's (kind 3).
  int getFormPartKind(const char* name) const;
  std::string getFormPartText(const char* name) const;
  std::string getFormPartFileName(const char* name) const;
  std::string getFormPartContentType(const char* name) const;
  int64_t getFormPartLength(const char* name) const;
  // Content-Type of the answer, given or by the path's extension.
  void setContentType(const char* value) { addHeader("Content-Type", value); }
  void setContentTypeByExtension(const char* path);
  // Replaces the query (PARAMS_QUERY) or the body (PARAMS_BODY); 0 or -1.
  int setQueryText(int source, const char* text);
  int parseParameters();

 private:
  int serveStatic(const std::string& path);
  int serveMedia();
  int serveSharedServer();
  int serveUploadEcho();
  // A CGI request's answer, or -1 when the path is no CGI request.
  int serveCgi();
  // Parses the parameters and asks the pages' gate (HttpEntries::
  // sameOriginGate; false without one).
  bool passesGate();
  int serveAlive();
  int dispatchGet();
  int dispatchPost();

  // Takes the file slot a long file needs and builds the header block;
  // once.
  void prepareReply();
  // Sends the answer from sent_ on: waiting for room as the limits allow,
  // or (wait false) only what the socket takes now. 1 all of it is out, 0
  // the socket had no room for the rest, -1 the send failed.
  int sendRest(bool wait);
  // Before anything is sent: the header block and the body in one send that
  // does not wait; a file body (at most HTTP_JOINED_FILE_MAX) is read
  // first. The bytes taken, or -1.
  int64_t sendJoinedStart();
  // One piece of memory: the bytes taken, or -1.
  int64_t sendPiece(const char* bytes, int64_t count, bool moreFollows, bool wait);

  ConnectionSocket socket_;
  const HttpServerContext& context_;
  std::unique_ptr<RequestReader> reader_;
  HttpResponse response_;
  bool replied_ = false;
  bool dispatched_ = false;  // answerNow applied the guards and the route
  bool prepared_ = false;
  bool slot_ = false;         // a file slot is held for the answer
  bool headersWait_ = false;  // the header block goes with MSG_MORE
  std::string block_;         // the header block
  int64_t bodyLength_ = 0;    // the body bytes that go out after it
  int64_t sent_ = 0;          // of the header block and then the body
  std::string stopToken_;
  int stopCode_ = 0;
  std::string cgiPath_;
  int cgiOutput_ = -1;
};

#endif
