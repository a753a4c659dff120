/*
 * Checks stylesheet file names and opens the stylesheet folder one level at a time, each level
 * relative to the descriptor of the one above.
 */
#include "websupport/ws-stylesheet.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int openUserFolderAt(int at, const char* name, bool create) {
  if (create && mkdirat(at, name, 0700) != 0 && errno != EEXIST) return -1;
  int fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  // The owner is read from the open descriptor, not from the name, so the folder checked is the
  // folder returned.
  if (fstat(fd, &st) != 0 || st.st_uid != getuid()) {
    close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

bool stylesheetNameOk(const std::string& name) {
  if (name.empty() || name.size() > STYLESHEET_NAME_MAX || name[0] == '.') return false;
  for (char c : name) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool digit = c >= '0' && c <= '9';
    if (!(letter || digit || c == '_' || c == '.' || c == '-')) return false;
  }
  // The shortest name taken has five characters, such as "a.xsl".
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".xsl") == 0;
}

int openStylesheetFolder(const std::string& app, bool create) {
  if (app.empty()) {
    errno = ENOENT;
    return -1;
  }
  int base = openUserFolderAt(AT_FDCWD, app.c_str(), false);
  if (base < 0) return -1;
  int sample = openUserFolderAt(base, "sample", create);
  // The child's descriptor does not depend on its parent's, so each parent is closed at once,
  // whether or not the child opened.
  close(base);
  if (sample < 0) return -1;
  int xsl = openUserFolderAt(sample, "xsl", create);
  close(sample);
  return xsl;
}
