#include "webserver/http-reader.h"

#include <arpa/inet.h>
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>

#include "sys/sy-clock.h"
#include "webserver/http-limits.h"
#include "webserver/http-stop.h"

using namespace qws;

namespace {

// The longest single wait of waitDone, so that a stop is seen soon.
constexpr int64_t kPollSliceMs = 200;
// The most one recv takes.
constexpr size_t kReadPiece = 64 * 1024;

// The end of the header block: the byte after an LF that is followed by an
// empty line (LF, or CR LF); 0 while there is none.
size_t headEndOf(const std::string& bytes, size_t from) {
  for (size_t i = from; i < bytes.size(); i++) {
    if (bytes[i] != '\n') continue;
    if (i + 1 < bytes.size() && bytes[i + 1] == '\n') return i + 2;
    if (i + 2 < bytes.size() && bytes[i + 1] == '\r' && bytes[i + 2] == '\n') return i + 3;
  }
  return 0;
}

}  // namespace

RequestReader::RequestReader(int64_t startMs) : start_(startMs) {}

void RequestReader::setPeer(const sockaddr_in& peer) {
  char address[INET_ADDRSTRLEN] = "";
  if (inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address) == nullptr) return;
  request_.peerAddress = address;
  request_.peerPort = ntohs(peer.sin_port);
  knowsPeer_ = true;
}

int64_t RequestReader::deadline() const {
  return start_ + (state_ == READING ? HTTP_HEADER_WAIT_MS : HTTP_REQUEST_WAIT_MS);
}

RequestReader::State RequestReader::fail(int status) {
  state_ = FAILED;
  failStatus_ = status;
  bytes_.clear();
  bytes_.shrink_to_fit();
  return state_;
}

RequestReader::State RequestReader::afterData() {
  if (state_ == READING) {
    if (bytes_[0] == '=') {
      // Read to the sender's end; what it says is decided by the worker.
      // It is hexadecimal digits only, so any other byte (the line end of a
      // request) ends it as a bad one at once.
      stopMessage_ = true;
      if (bytes_.size() > HTTP_STOP_MESSAGE_MAX ||
          bytes_.find_first_not_of("0123456789ABCDEFabcdef", 1) != std::string::npos) {
        return fail(400);
      }
      return state_;
    }
    // A new end can only begin within the last three bytes before the new
    // ones, so the scan restarts there.
    size_t end = headEndOf(bytes_, scanFrom_);
    scanFrom_ = bytes_.size() > 3 ? bytes_.size() - 3 : 0;
    if (end == 0) {
      if (bytes_.size() > static_cast<size_t>(HTTP_HEADER_MAX)) return fail(400);
      return state_;
    }
    if (end > static_cast<size_t>(HTTP_HEADER_MAX)) return fail(400);
    headEnd_ = end;
    if (parseRequestHead(request_, std::string_view(bytes_).substr(0, end)) != 0) return fail(400);
    bodyMax_ = request_.isMultipart ? HTTP_MULTIPART_BODY_MAX : HTTP_FORM_BODY_MAX;
    if (request_.contentLength > bodyMax_) return fail(400);
    state_ = HEAD_DONE;
  }
  size_t want = headEnd_ + static_cast<size_t>(request_.contentLength);
  if (bytes_.size() >= want) {
    // Bytes past the body belong to no request: one request a connection.
    // The body keeps the bytes' own storage, so a large form is held once.
    bytes_.resize(want);
    bytes_.erase(0, headEnd_);
    setRequestBody(request_, std::move(bytes_));
    bytes_ = std::string();
    state_ = DONE;
  }
  return state_;
}

RequestReader::State RequestReader::readSome(int socket) {
  while (state_ == READING || state_ == HEAD_DONE) {
    size_t room;
    if (state_ == READING) {
      room = static_cast<size_t>(HTTP_HEADER_MAX) + 1 - std::min(bytes_.size(), static_cast<size_t>(HTTP_HEADER_MAX));
    } else {
      room = headEnd_ + static_cast<size_t>(request_.contentLength) - bytes_.size();
    }
    // Read into a piece on the stack and kept at its length, so that a
    // request of a hundred bytes costs no zeroed buffer of the header limit.
    char piece[kReadPiece];
    room = std::min(room, sizeof piece);
    ssize_t n = recv(socket, piece, room, 0);
    if (n > 0) {
      bytes_.append(piece, static_cast<size_t>(n));
      afterData();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n == 0 && stopMessage_) {
      state_ = DONE;
      return state_;
    }
    // The peer closed, or the socket failed.
    return fail(bytes_.empty() ? 0 : 400);
  }
  return state_;
}

RequestReader::State RequestReader::checkDeadline(int64_t nowMs) {
  if ((state_ == READING || state_ == HEAD_DONE) && nowMs >= deadline()) {
    // A connection that sent nothing in the header wait named no method.
    return fail(state_ == READING && bytes_.empty() ? 405 : 400);
  }
  return state_;
}

RequestReader::State RequestReader::waitDone(int socket, const std::atomic<bool>* stop) {
  while (readSome(socket) == READING || state_ == HEAD_DONE) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) return fail(0);
    int64_t now = sy_clock_ms();
    if (checkDeadline(now) == FAILED) break;
    int64_t left = std::min(deadline() - now, kPollSliceMs);
    pollfd p = {socket, POLLIN, 0};
    int64_t us = sy_clock_real_us(left);
    int r = poll(&p, 1, static_cast<int>(std::max<int64_t>(1, (us + 999) / 1000)));
    if (r < 0 && errno != EINTR) return fail(0);
  }
  return state_;
}
