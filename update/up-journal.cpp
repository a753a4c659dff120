/*
 * Writes and reads back the record an apply leaves of its changes. JournalWriter holds one
 * descriptor from create to destruction, and create, add and done all go through line, which
 * appends and syncs before it returns true. readJournal loads the file and leaves its meaning to
 * parseJournal, which fills the caller's state only when the whole text was accepted.
 */
#include "update/up-journal.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs/fs-replace.h"
#include "update/up-places.h"

namespace {

constexpr mode_t kJournalMode = 0600;
// A journal is at most a line a manifest file and a folder each, far
// below this.
constexpr off_t kJournalMaxBytes = 16 * 1024 * 1024;

// A bare file name lies in the current folder, so "." stands in for the empty folder part.
std::string folderOf(const std::string& path) {
  std::string folder, name;
  splitUpdatePath(path, &folder, &name);
  return folder.empty() ? "." : folder;
}

}  // namespace

JournalWriter::~JournalWriter() {
  if (fd_ >= 0) close(fd_);
}

bool JournalWriter::create(const std::string& path, const std::string& oldVersion,
                           const std::string& newVersion, std::string* why) {
  fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, kJournalMode);
  if (fd_ < 0) {
    *why = path + " cannot be made: " + strerror(errno);
    return false;
  }
  // oldVersion must hold no blank: the reader splits the two versions at the first one.
  if (!line(std::string(kJournalMagic) + " " + oldVersion + " " + newVersion, why)) return false;
  // The journal's own name must last too, or a power loss would lose it.
  if (!syncPath(folderOf(path))) {
    *why = "the folder of " + path + " cannot be synced";
    return false;
  }
  return true;
}

bool JournalWriter::line(const std::string& text, std::string* why) {
  // Only a true result means the line is on disk, so the change it names has to wait for it.
  if (fd_ < 0 || !fsWriteAll(fd_, text + "\n") || fdatasync(fd_) != 0) {
    *why = "the journal cannot be written: " + std::string(strerror(errno));
    return false;
  }
  return true;
}

bool JournalWriter::add(char kind, const std::string& path, std::string* why) {
  return line(std::string(1, kind) + " " + path, why);
}

bool JournalWriter::done(std::string* why) { return line(kJournalDone, why); }

bool parseJournal(const std::string& text, JournalState* out, std::string* why) {
  JournalState s;
  size_t start = 0;
  for (int number = 1; start < text.size(); number++) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) break;  // cut off while written
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (number == 1) {
      std::string head = std::string(kJournalMagic) + " ";
      // The search starts behind the 12 characters of "TQV-APPLY 1 ", as the magic holds a blank
      // itself: "TQV-APPLY 1 1.2 1.3" has its blank at 15 and gives "1.2" and "1.3".
      size_t blank = line.find(' ', head.size());
      if (line.compare(0, head.size(), head) != 0 || blank == std::string::npos) {
        *why = "the journal does not begin with \"TQV-APPLY 1\" and two versions";
        return false;
      }
      s.oldVersion = line.substr(head.size(), blank - head.size());
      s.newVersion = line.substr(blank + 1);
      continue;
    }
    if (s.done) {
      *why = "the journal goes on after DONE";
      return false;
    }
    if (line == kJournalDone) {
      s.done = true;
      continue;
    }
    // Three characters are the least an entry can have: kind, blank and one of the path.
    if (line.size() < 3 || line[1] != ' ' || (line[0] != 'D' && line[0] != 'R' && line[0] != 'A')) {
      *why = "line " + std::to_string(number) + " of the journal is malformed";
      return false;
    }
    s.entries.push_back({line[0], line.substr(2)});
  }
  // Without any LF the loop ended before a header was read, so s holds no versions to go back to.
  if (text.empty() || text.find('\n') == std::string::npos) {
    *why = "the journal has no first line";
    return false;
  }
  *out = std::move(s);
  return true;
}

bool readJournal(const std::string& path, JournalState* out, std::string* why) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *why = path + " cannot be opened: " + strerror(errno);
    return false;
  }
  struct stat st;
  std::string text;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kJournalMaxBytes;
  if (ok) {
    text.resize((size_t)st.st_size);
    size_t got = 0;
    while (ok && got < text.size()) {
      ssize_t n = read(fd, &text[got], text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      // A read of 0 means the file is shorter than fstat said; it fails here, or the zero bytes
      // left from resize would be parsed.
      ok = n > 0;
      if (ok) got += (size_t)n;
    }
  }
  close(fd);
  if (!ok) {
    *why = path + " cannot be read";
    return false;
  }
  return parseJournal(text, out, why);
}
