/*
 * Streams one HTTP answer into a new staged file while hashing it, and charges the bytes to a
 * budget the caller passes from request to request. fetchToStaging refuses on size and time before
 * it touches the disk, then opens the folder and the file and hands writePiece its Writer through
 * the exchange's context pointer. Size and digest reach the caller only when the body has the
 * listed length and is synced.
 */
#include "update/up-download.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs/fs-replace.h"
#include "sys/sy-clock.h"
#include "update/up-fetch.h"
#include "update/up-places.h"
#include "update/up-sign.h"
#include "websupport/ws-http.h"
#include "websupport/ws-sock.h"

namespace {

constexpr mode_t kStagedFolderMode = 0700;
constexpr mode_t kStagedFileMode = 0600;
constexpr int64_t kMsPerSecond = 1000;

struct Writer {
  int fd;
  Sha256 digest;
  bool failed = false;
};

// The digest takes a piece only after it was written in full, so it covers just what reached the
// file.
int writePiece(void* context, const char* bytes, int n) {
  Writer* w = static_cast<Writer*>(context);
  if (!fsWriteAll(w->fd, std::string_view(bytes, (size_t)n))) {
    w->failed = true;
    return -1;
  }
  w->digest.add(bytes, (size_t)n);
  return 0;
}

bool fail(UpdateRefusal* no, const std::string& file, const std::string& why) {
  no->check = kCheckFetch;
  no->file = file;
  no->why = why;
  return false;
}

}  // namespace

DownloadBudget DownloadBudget::forRun() {
  DownloadBudget b;
  b.deadlineMs = sy_clock_ms() + (int64_t)kUpdateRunSeconds * kMsPerSecond;
  return b;
}

bool fetchToStaging(const std::string& url, const std::string& staging, const std::string& path,
                    int64_t listedSize, DownloadBudget* budget, StagedFile* out, UpdateRefusal* no) {
  if (listedSize < 0 || listedSize > budget->bytesLeft)
    return fail(no, path, "listed with " + std::to_string(listedSize) + " bytes, past the run's " +
                              std::to_string(budget->bytesLeft) + " bytes left");
  // Whole seconds, rounded down: 1999 ms left gives 1, and 999 ms gives 0, which is refused as
  // time up.
  int64_t secondsLeft = (budget->deadlineMs - sy_clock_ms()) / kMsPerSecond;
  if (secondsLeft <= 0) return fail(no, path, "the run's time is up");
  std::string folder, name;
  splitUpdatePath(path, &folder, &name);
  int top = open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  int dir = top < 0 ? -1 : openFolderBelow(top, folder, true, kStagedFolderMode);
  if (top >= 0) close(top);
  if (dir < 0) return fail(no, path, "its staging folder cannot be made without a link: " + std::string(strerror(errno)));
  Writer w;
  // O_EXCL refuses a path already staged, and a failed fetch leaves its file behind, so a second
  // try needs that file gone first.
  w.fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kStagedFileMode);
  // close may change errno, so openat's is kept for the message.
  int made = errno;
  close(dir);
  if (w.fd < 0) return fail(no, path, "cannot be staged anew: " + std::string(strerror(made)));
  HttpRequest* request = nullptr;
  int r = MakeHttpRequest(url.c_str(), &request);
  int64_t length = 0;
  if (r == 0) {
    // The whole request ends by the run's deadline.
    WsDeadlineScope deadline((int)secondsLeft);
    int systemError = 0;
    r = HttpExchangeToSink(request, &systemError, kUpdateWaitSeconds, listedSize + 1, writePiece, &w, &length,
                           &kUpdateFetchProfile);
  }
  FreeHttpRequest(request);
  bool synced = !w.failed && fsync(w.fd) == 0;
  close(w.fd);
  // Charged before the outcome is looked at, so a failed request uses up budget too.
  budget->bytesLeft -= length;
  if (w.failed || !synced) return fail(no, path, "cannot be written to staging");
  if (r != 0) return fail(no, path, "the request failed (" + std::to_string(r) + ")");
  if (length != listedSize)
    return fail(no, path, "answered with " + std::to_string(length) + " bytes, listed with " +
                              std::to_string(listedSize));
  out->size = length;
  out->sha256 = w.digest.hex();
  return true;
}
