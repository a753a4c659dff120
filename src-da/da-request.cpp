/*
 * Looks a request code up in a table of kind names; the name then settles whether the body is a
 * path or the document itself, and which worker is asked for. Either body becomes one open
 * descriptor, which da_run_worker reads without knowing the difference. E-mail codes bypass the
 * table and go to da_email_request with their body untouched. The result code finally decides
 * whether the caller gets the reply or an error text.
 */
#include "src-da/da-request.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "src-da/cv-error.h"
#include "src-da/da-email.h"
#include "websupport/sd-txf.h"

namespace {

struct Kind {
  int code;
  const char* name;
};

const Kind kKinds[] = {
    {TXF_AUTO, "AUTO"},       {TXF_SUMMARY, "SUMMARY"},     {TXF_AUTO_M, "AUTO_M"},
    {TXF_SUMMARY_M, "SUMMARY_M"}, {TXF_ARCHIVE, "ARCHIVE"}, {TXF_ARCHIVE_M, "ARCHIVE_M"},
};

// A path body opened so that nothing but a regular file is read: a FIFO or
// a device can neither block the open nor reach the worker.
int open_path(const std::string& path, int* fd) {
  *fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (*fd < 0) return errno == EACCES || errno == EPERM ? CV_PERMISSION : CV_NO_FILE;
  struct stat st;
  if (fstat(*fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(*fd);
    *fd = -1;
    return CV_BAD_FORMAT;
  }
  return CV_OK;
}

// The bytes of a _M body in a sealed memfd, so that the worker reads them
// from descriptor 0 as it reads a file and can change nothing.
int memory_input(const char* body, int length, int* fd) {
  if (length <= 0) return CV_BAD_FORMAT;
  *fd = memfd_create("tqvf-input", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (*fd < 0) return CV_NO_MEMORY;
  const char* p = body;
  size_t left = static_cast<size_t>(length);
  while (left > 0) {
    ssize_t w = write(*fd, p, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      close(*fd);
      *fd = -1;
      return CV_NO_MEMORY;
    }
    p += w;
    left -= static_cast<size_t>(w);
  }
  // Sealing has to follow the copy, since F_SEAL_WRITE would refuse these writes too; F_SEAL_SEAL
  // fixes the set.
  fcntl(*fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL);
  // The writes left the offset at the end, and the worker inherits it: without the rewind it would
  // read an empty input.
  lseek(*fd, 0, SEEK_SET);
  return CV_OK;
}

}  // namespace

int da_error(char* error, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vsnprintf(error, DA_ERROR_SIZE, format, args);
  va_end(args);
  // vsnprintf returns the length the whole text needs, so 1024 or more means it was cut; bytes
  // 1020 to 1023 become "..." and the terminator.
  if (n >= DA_ERROR_SIZE) memcpy(error + DA_ERROR_SIZE - 4, "...", 4);
  return -1;
}

std::string da_decode_path(const char* body, int length) {
  // A negative length counts as empty; cast to size_t it would be huge.
  std::string path(body, length > 0 ? static_cast<size_t>(length) : 0);
  if (path == "(nil)") return std::string();
  for (char& c : path) {
    if (c == '\x01') c = ' ';
  }
  return path;
}

int da_filter_request(const DaRunConfig& config, char* error, const char* kind, const char* body, int length,
                      std::string& reply) {
  reply.clear();
  bool memory = strstr(kind, "_M") != nullptr;
  // "SUMMARY_M" gives "summary" from memory, "ARCHIVE" gives "list" from a path, and both AUTO
  // kinds fall through to "text".
  const char* worker = strncmp(kind, "SUMMARY", 7) == 0 ? "summary" : strncmp(kind, "ARCHIVE", 7) == 0 ? "list" : "text";
  int fd = -1;
  int r = memory ? memory_input(body, length, &fd) : open_path(da_decode_path(body, length), &fd);
  int signal = 0;
  if (r == CV_OK) {
    r = da_run_worker(config, worker, fd, reply, &signal);
    // Closed only here: both openers leave no descriptor open when they fail.
    close(fd);
  }
  if (r == CV_NOT_ARCHIVE) return da_error(error, memory ? "not archive data" : "not archive file");
  if (r != CV_OK) reply.clear();
  filter_error_text(error, DA_ERROR_SIZE, r, signal);
  return r;
}

int da_dispatch(const DaRunConfig& config, char* error, std::string& reply, int code, const char* body,
                int length) {
  reply.clear();
  if (code == TXF_EML || code == TXF_EML_M) return da_email_request(config, error, code, body, length, reply);
  for (const Kind& k : kKinds) {
    if (k.code == code) return da_filter_request(config, error, k.name, body, length, reply);
  }
  return da_error(error, "unknown client request %d (C5831)", code);
}
