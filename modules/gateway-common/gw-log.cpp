// The program log.
#include "modules/gateway-common/gw-log.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "modules/gateway-common/gw-places.h"

// Appends stamped lines to a file, with the registered secrets masked on the way out. The
// descriptor and the set of hidden texts are shared by open, hide and line under one lock. Masking
// happens as a line is written, so a secret has to be registered before the first line that may
// carry it.
GwLog::~GwLog() {
  if (fd_ >= 0) close(fd_);
  for (auto& s : hidden_) explicit_bzero(const_cast<char*>(s.data()), s.size());
}

bool GwLog::open(const std::string& name, std::string* err) {
  std::string path;
  if (!gw_log_path(name, &path, err)) return false;
  struct stat st;
  int fd = gw_open_own_file(path, O_WRONLY | O_APPEND | O_CREAT, "the log '" + path + "'", err, &st);
  if (fd < 0) return false;
  // A log made by an earlier program with looser bits is closed to others.
  if ((st.st_mode & 077) != 0) fchmod(fd, 0600);
  std::lock_guard<std::mutex> g(lock_);
  // A second open moves the log to the new file; a failed one returns earlier and leaves the old
  // file in use.
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  return true;
}

void GwLog::hide(const std::string& secret) {
  if (secret.empty()) return;
  std::lock_guard<std::mutex> g(lock_);
  hidden_.insert(secret);
}

void GwLog::line(const std::string& text) {
  std::lock_guard<std::mutex> g(lock_);
  if (fd_ < 0) return;
  char stamp[64];
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  strftime(stamp, sizeof stamp, "[%Y-%m-%d %H:%M:%S]", &tm);
  std::string out = std::string(stamp) + " " + std::to_string(getpid()) + " " + gw_scrub(text, hidden_) + "\n";
  // One write for the whole line, on a descriptor opened with O_APPEND, puts it at the file's
  // current end.
  ssize_t n = write(fd_, out.data(), out.size());
  (void)n;
}

std::string gw_scrub(std::string text, const std::set<std::string>& hidden) {
  for (const std::string& s : hidden) {
    if (s.empty()) continue;
    // The search resumes after the three stars just put in. With "*" hidden, "a*b" becomes "a***b"
    // and goes on at index 4; resuming at the match would find the new stars forever.
    for (size_t at = text.find(s); at != std::string::npos; at = text.find(s, at + 3)) text.replace(at, s.size(), "***");
  }
  return text;
}
