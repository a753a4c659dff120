/*
 * Carries one HTTP request from socket to answer and gives page code its view of both.
 * handleRequest reads the request through reader_, applies the guards, lets dispatchRequest fill
 * response_, and ends in sendReply. answerNow may run before it and do part of that work without
 * waiting; the flags dispatched_, prepared_ and replied_ tell the later call which steps are done.
 * Sending works from block_, bodyLength_ and sent_, where sent_ counts header and body bytes as
 * one stream, so a send can resume at any byte. The remaining methods are thin accessors over the
 * reader's request and over response_.
 */
#include "webserver/http-connection.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sys/sy-clock.h"
#include "webserver/http-guard.h"
#include "webserver/http-limits.h"
#include "webserver/http-mime.h"
#include "webserver/http-send.h"
#include "webserver/http-stop.h"
#include "webserver/http-text.h"

using namespace qws;

namespace {

// Longer text is cut to fit the buffer with its ending zero; with a null errbuf the message is
// dropped.
void writeError(char* errbuf, const char* text) {
  if (errbuf != nullptr) snprintf(errbuf, HTTP_ERRBUF_SIZE, "%s", text);
}

}  // namespace

HttpConnection::HttpConnection(int socket, const HttpServerContext& context, std::unique_ptr<RequestReader> reader)
    : context_(context), reader_(std::move(reader)) {
  socket_.socket = socket;
  // From here on reader_ is never null, and the other methods use it without a check.
  if (reader_ == nullptr) reader_ = std::make_unique<RequestReader>(sy_clock_ms());
  HttpRequest& r = reader_->request();
  sockaddr_in peer;
  socklen_t n = sizeof peer;
  // The system is asked for the peer only when the reader has none yet, and the address is kept
  // only if it is a complete IPv4 one.
  if (!reader_->knowsPeer() && getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &n) == 0 &&
      n == sizeof peer && peer.sin_family == AF_INET) {
    reader_->setPeer(peer);
  }
  r.charsetOption1 = context.charsetOption1;
  r.charsetOption2 = context.charsetOption2;
}

HttpConnection::~HttpConnection() {
  // The output file is closed here whatever happens to the socket; the socket is closed only when
  // ownsConnection is set, and it starts at 0.
  if (cgiOutput_ >= 0) close(cgiOutput_);
  if (socket_.ownsConnection && socket_.socket >= 0) close(socket_.socket);
}

void HttpConnection::setCgiOutput(int fd) {
  // Setting the same descriptor again must not close it, or cgiOutput_ would name a closed file.
  if (cgiOutput_ >= 0 && cgiOutput_ != fd) close(cgiOutput_);
  cgiOutput_ = fd;
}

int HttpConnection::setStopToken(const char* token, int code) {
  if (token != nullptr) stopToken_ = token;
  if (code != 0) stopCode_ = code;
  return 0;
}

int HttpConnection::receiveRequest() {
  RequestReader::State state = reader_->state();
  // A reader that already finished or failed is taken as it stands; only an unfinished one waits
  // on the socket.
  if (state == RequestReader::READING || state == RequestReader::HEAD_DONE) {
    state = reader_->waitDone(socket_.socket, context_.stop);
  }
  // The stop code here means only that a stop message arrived. Its token is not checked yet:
  // handleRequest does that through checkStopMessage.
  if (state == RequestReader::DONE && reader_->isStopMessage()) return stopCode_;
  // Other failures return 0, so a caller must also look at the reader's state, as handleRequest
  // does.
  if (state == RequestReader::FAILED && (reader_->failStatus() == 405 || reader_->failStatus() == 0)) return -1;
  return 0;
}

int HttpConnection::parseRequest(const char* bytes, size_t length) {
  std::string_view all(bytes == nullptr ? "" : bytes, bytes == nullptr ? 0 : length);
  // The head ends at the first empty line, whether lines end in CR LF or in LF alone; the earlier
  // of the two forms wins. For "GET / HTTP/1.1\r\nHost: a\r\n\r\n" the match is at 24, and with
  // skip 3 the head is all 27 bytes.
  size_t end = all.find("\n\r\n");
  size_t skip = 3;
  size_t lf = all.find("\n\n");
  if (lf != std::string_view::npos && (end == std::string_view::npos || lf < end)) {
    end = lf;
    skip = 2;
  }
  std::string_view head = end == std::string_view::npos ? all : all.substr(0, end + skip);
  HttpRequest& r = request();
  if (parseRequestHead(r, head) != 0) return 400;
  std::string_view rest = all.substr(head.size());
  // Too few body bytes is an error, while bytes beyond the announced length are ignored: with a
  // length of 5 and 8 bytes left, the first 5 become the body.
  if (static_cast<int64_t>(rest.size()) < r.contentLength) return 400;
  if (r.contentLength > 0) setRequestBody(r, std::string(rest.substr(0, static_cast<size_t>(r.contentLength))));
  return 0;
}

int HttpConnection::checkStopMessage() const {
  // While the server is not stopping, even a message with the right token is turned down, before
  // any key is made.
  if (context_.stopping == nullptr || !context_.stopping->load() || !reader_->isStopMessage()) return -999;
  char key[16];
  makeHourKey(key, sizeof key);
  return stopMessageCarries(reader_->stopMessage(), stopToken_, key) ? 1 : -999;
}

bool HttpConnection::checkHost() const { return isOwnHost(reader_->request().header("host"), context_.port); }

int HttpConnection::checkAccess() const {
  const HttpRequest& r = reader_->request();
  // A check whose flag is not set in checkFlags counts as passed.
  if ((context_.checkFlags & CHECK_USER_AGENT) && !isKnownUserAgent(r.header("user-agent"))) return -1;
  if ((context_.checkFlags & CHECK_HOST) && !checkHost()) return -1;
  return 0;
}

bool HttpConnection::isCrossSiteRequest() const { return isCrossSite(reader_->request(), context_.port); }

int HttpConnection::handleRequest(char* errbuf) {
  if (dispatched_) {
    // The reader thread applied the guards and the route: what is left is
    // the rest of the answer.
    sendReply();
    return 0;
  }
  int received = receiveRequest();
  RequestReader::State state = reader_->state();
  HttpRequest& r = reader_->request();
  // Fail status 0 means there is nobody to answer, so this must come before the branches that set
  // a status and reach sendReply.
  if (state == RequestReader::FAILED && reader_->failStatus() == 0) return -1;
  if (reader_->isStopMessage() && state == RequestReader::DONE) {
    if (checkStopMessage() == 1) return stopCode_;
    writeError(errbuf, "Bad Request");
    response_.setStatus(400);
  } else if (state == RequestReader::FAILED && received != -1) {
    response_.setStatus(reader_->failStatus());
    writeError(errbuf, "Bad Request");
  } else if (received == -1 || r.method == METHOD_OTHER) {
    response_.setStatus(405);
    response_.addHeader("Allow", "GET, OPTIONS, POST");
  } else if (checkAccess() != 0) {
    writeError(errbuf, "Invalid Access");
    response_.setStatus(403);
  } else {
    dispatchRequest();
  }
  sendReply();
  return 0;
}

int HttpConnection::answerNow() {
  // Returning here leaves the connection unchanged, so handleRequest applies the guards itself and
  // sends any error answer.
  if (reader_->state() != RequestReader::DONE || reader_->isStopMessage() || !routesToFileAlone() ||
      checkAccess() != 0) {
    return 0;
  }
  // Set before the dispatch, so that handleRequest never dispatches a second time, even when the
  // answer turns out unfit for sending now.
  dispatched_ = true;
  dispatchRequest();
  // Leaving before prepareReply keeps prepared_ false: sendReply then prepares the answer,
  // including any wait for a file slot, in the later call.
  if (response_.bodyKind != BODY_FILE || response_.sendLength() > HTTP_INLINE_ANSWER_MAX) return 0;
  prepareReply();
  int r = sendRest(false);
  // The socket took only part. sent_ holds how much, and replied_ stays false so that sendReply
  // sends the rest.
  if (r == 0) return 0;
  replied_ = true;
  if (r < 0) socket_.lastError = errno;
  return 1;
}

void HttpConnection::prepareReply() {
  prepared_ = true;
  // A file of at most one block (a page's style sheet, script or picture)
  // goes out like a page, without a slot and within the wait of a memory
  // body, so that a page is never refused while long sends hold the slots.
  bool small = response_.sendLength() <= HTTP_FILE_BLOCK;
  if (response_.bodyKind == BODY_FILE && response_.sendLength() > 0 && !small) {
    slot_ = acquireFileSlot(HTTP_FILE_SLOT_WAIT_MS);
    if (!slot_) {
      // Every file slot is busy: the pages keep their workers.
      response_.headers.clear();
      response_.setBodyKind(BODY_NONE);
      response_.setStatus(503);
    }
  }
  // Every answer, an error or a static file as much as a page, carries the
  // policy; a route that set a stricter one keeps it.
  if (response_.header("Content-Security-Policy").empty())
    response_.addHeader("Content-Security-Policy", PAGE_CONTENT_POLICY);
  // Built only now, because the steps above may replace the status and headers and add the policy.
  // A header added after this point would not go out.
  block_ = response_.buildHeaderBlock();
  switch (response_.bodyKind) {
    case BODY_FILE:
      bodyLength_ = slot_ || small ? response_.sendLength() : 0;
      break;
    case BODY_MEMORY:
    case BODY_MEMORY_ALT:
      bodyLength_ = static_cast<int64_t>(response_.bodyBytes().size());
      break;
    default:
      bodyLength_ = 0;
      break;
  }
  // Every answer ends its connection: the last bytes of a page wait in the
  // socket for the shutdown that follows the answer, which sends them and
  // the connection's end in one segment instead of two. A file's headers
  // wait only for the file sent after them.
  headersWait_ = response_.bodyKind != BODY_FILE || bodyLength_ > 0;
}

int64_t HttpConnection::sendPiece(const char* bytes, int64_t count, bool moreFollows, bool wait) {
  if (!wait) return sendNow(socket_.socket, bytes, static_cast<size_t>(count), moreFollows);
  // A waiting send is all or nothing to the caller: the full count or -1. Only the branch without
  // waiting can report a part.
  int r = sendBytes(socket_.socket, bytes, static_cast<size_t>(count), HTTP_SEND_WAIT_MS, context_.stop, moreFollows);
  return r == 0 ? count : -1;
}

int64_t HttpConnection::sendJoinedStart() {
  const size_t head = block_.size();
  if (response_.bodyKind != BODY_FILE) {
    const std::string_view body = response_.bodyBytes();
    return sendPairNow(socket_.socket, block_.data(), head, body.data(), static_cast<size_t>(bodyLength_), true);
  }
  // The buffer is large enough because sendRest comes here with a file only when bodyLength_ is at
  // most HTTP_JOINED_FILE_MAX.
  char bytes[HTTP_JOINED_FILE_MAX];
  const int64_t from = response_.rangeStart >= 0 ? response_.rangeStart : 0;
  int64_t got = 0;
  while (got < bodyLength_) {
    // A short read goes on where it stopped: for a range starting at 100 with 50 bytes, a first
    // read of 20 is followed by one for 30 bytes at offset 120.
    ssize_t n = pread(response_.fileFd, bytes + got, static_cast<size_t>(bodyLength_ - got), from + got);
    if (n < 0 && errno == EINTR) continue;
    // The file became shorter than its answer announced: as with sendfile.
    if (n <= 0) return -1;
    got += n;
  }
  // The answer's end waits for the shutdown that follows it, as a page's.
  return sendPairNow(socket_.socket, block_.data(), head, bytes, static_cast<size_t>(bodyLength_), true);
}

int HttpConnection::sendRest(bool wait) {
  const int64_t head = static_cast<int64_t>(block_.size());
  const bool joined = bodyLength_ > 0 && (response_.bodyKind != BODY_FILE || bodyLength_ <= HTTP_JOINED_FILE_MAX);
  // The joined send is tried only while nothing is out, since it starts from the first header
  // byte.
  if (sent_ == 0 && joined) {
    int64_t n = sendJoinedStart();
    if (n < 0) return -1;
    sent_ = n;
    if (sent_ == head + bodyLength_) return 1;
    // A socket that took less than all has no room for more without a wait.
    if (!wait) return 0;
  }
  if (sent_ < head) {
    int64_t n = sendPiece(block_.data() + sent_, head - sent_, headersWait_, wait);
    if (n < 0) return -1;
    sent_ += n;
    // Without waiting the header may go out in part; the body must not start before its last byte.
    if (sent_ < head) return 0;
  }
  // With a header of 200 bytes, a body of 1000 and sent_ at 350, the header is skipped, 850 bytes
  // are left and the body resumes at its byte 150.
  const int64_t left = head + bodyLength_ - sent_;
  if (left > 0) {
    const int64_t at = sent_ - head;
    int64_t n;
    if (response_.bodyKind == BODY_FILE) {
      // The resume point counts from the start of the range, not of the file, so both offsets are
      // added.
      int64_t from = (response_.rangeStart >= 0 ? response_.rangeStart : 0) + at;
      if (!wait) {
        n = sendFileNow(socket_.socket, response_.fileFd, from, left);
      } else {
        int64_t waitMs = slot_ ? HTTP_FILE_SEND_WAIT_MS : HTTP_SEND_WAIT_MS;
        n = sendFileRange(socket_.socket, response_.fileFd, from, left, waitMs, context_.stop) == 0 ? left : -1;
      }
    } else {
      n = sendPiece(response_.bodyBytes().data() + at, left, true, wait);
    }
    if (n < 0) return -1;
    sent_ += n;
  }
  return sent_ == head + bodyLength_ ? 1 : 0;
}

int HttpConnection::sendReply() {
  if (replied_) return 0;
  // Set before sending, so a failed answer is not tried again by a later call.
  replied_ = true;
  if (!prepared_) prepareReply();
  int r = sendRest(true) == 1 ? 0 : -1;
  // errno is saved before the slot is released, as a later call could overwrite it.
  if (r != 0) socket_.lastError = errno;
  // The slot goes back whether the send succeeded or failed; otherwise it would stay taken.
  if (slot_) releaseFileSlot();
  slot_ = false;
  return r;
}

std::string HttpConnection::getParam(const char* name) const {
  const auto& params = reader_->request().params;
  auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

int HttpConnection::getParamInt(const char* name) const {
  const auto& params = reader_->request().params;
  auto it = params.find(name);
  return it == params.end() ? -1 : leadingInt(it->second);
}

bool HttpConnection::paramsFromBody() const { return reader_->request().paramSource == PARAMS_BODY; }

std::string HttpConnection::getHeader(const char* name) const { return reader_->request().header(name); }

std::string HttpConnection::serverOrigin() const { return ownOrigin(context_.port); }

int HttpConnection::addHeader(const char* name, const char* value) {
  if (name == nullptr || value == nullptr) return -1;
  return response_.addHeader(name, value);
}

int HttpConnection::setBodyText(const char* text) {
  if (text == nullptr) text = "";
  // The length comes from strlen, so text with a zero byte inside is cut there; setBodyData takes
  // such bytes whole.
  response_.setBodyData(text, strlen(text));
  return 0;
}

int HttpConnection::setBodyData(const void* bytes, size_t length) {
  if (bytes == nullptr && length > 0) return -1;
  response_.setBodyData(bytes == nullptr ? "" : bytes, length);
  return 0;
}

int HttpConnection::takeBodyBlock(char* block, size_t length) {
  // A refusal happens only for a null block, so the caller has no memory left to free after -1.
  if (block == nullptr && length > 0) return -1;
  response_.takeBodyBlock(block, length);
  return 0;
}

int HttpConnection::getFormPartCount() const { return static_cast<int>(reader_->request().formParts.size()); }

std::string HttpConnection::getFormPartName(int index) const {
  const auto& parts = reader_->request().formParts;
  if (index < 0 || index >= static_cast<int>(parts.size())) return std::string();
  return parts[static_cast<size_t>(index)].name;
}

const FormPart* HttpConnection::findFormPart(const char* name) const {
  const FormPart* found = nullptr;
  for (const FormPart& part : reader_->request().formParts) {
    // The loop runs on after a match, which is what makes the last part win. The pointer returned
    // leads into the request's own list and is valid only while that list is unchanged.
    if (name != nullptr && equalsIgnoreCase(part.name, name)) found = &part;
  }
  return found;
}

int HttpConnection::getFormPartKind(const char* name) const {
  const FormPart* p = findFormPart(name);
  return p == nullptr ? 0 : p->kind;
}

std::string HttpConnection::getFormPartText(const char* name) const {
  const FormPart* p = findFormPart(name);
  return p != nullptr && p->kind == 1 ? p->data : std::string();
}

std::string HttpConnection::getFormPartFileName(const char* name) const {
  const FormPart* p = findFormPart(name);
  return p != nullptr && p->kind == 3 ? p->fileName : std::string();
}

std::string HttpConnection::getFormPartContentType(const char* name) const {
  const FormPart* p = findFormPart(name);
  return p != nullptr && p->kind == 3 ? p->contentType : std::string();
}

int64_t HttpConnection::getFormPartLength(const char* name) const {
  const FormPart* p = findFormPart(name);
  // 0 can mean a missing part or an empty one; getFormPartKind tells them apart.
  return p == nullptr ? 0 : static_cast<int64_t>(p->data.size());
}

void HttpConnection::setContentTypeByExtension(const char* path) {
  if (path != nullptr) response_.addHeader("Content-Type", contentTypeForPath(path));
}

int HttpConnection::setQueryText(int source, const char* text) {
  HttpRequest& r = reader_->request();
  if (text == nullptr) text = "";
  if (source == PARAMS_QUERY) {
    r.queryText = text;
    r.hasQuery = true;
  } else if (source == PARAMS_BODY) {
    r.body = text;
  } else {
    // An unknown source leaves the request untouched, paramSource included.
    return -1;
  }
  // Only the raw text and its source change here; the params that getParam reads are not touched
  // until parseParameters is called.
  r.paramSource = source;
  return 0;
}

// The qws:: is needed: inside the class the plain name finds this method, which takes no argument.
int HttpConnection::parseParameters() { return qws::parseParameters(reader_->request()); }
