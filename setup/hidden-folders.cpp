/*
 * Adds folder names to the .hidden file of their parent folder, reading the file first so that a
 * listed name is not added again. Each page folder is handled on its own, and a failure is logged
 * without stopping the rest.
 */
#include "setup/hidden-folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs/fs-replace.h"

const std::vector<std::string> kHiddenPageFolders = {"html", "html/js", "html/skin", "html/skin/default",
                                                     "html/skin/default/image"};

namespace {

// Compares whole lines, so "html" does not match "html2"; a carriage return at the line's end is
// ignored. A last line without a newline is compared too.
bool listed(const std::string& hidden, const std::string& name) {
  size_t at = 0;
  while (at <= hidden.size()) {
    size_t end = hidden.find('\n', at);
    if (end == std::string::npos) end = hidden.size();
    std::string line = hidden.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == name) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

bool hideFolder(const std::string& folder, const std::function<void(const std::string&)>& log) {
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  struct stat st;
  // A name without a slash is refused because its parent cannot be told from it. stat follows
  // links, so a link to a folder counts as a folder.
  if (slash == std::string::npos || stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  std::string parent = slash == 0 ? "/" : path.substr(0, slash), name = path.substr(slash + 1);
  std::string file = parent + "/.hidden";
  int fd = open(file.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    log("cannot write " + file + " (a link, or no right to); " + name + " is left shown");
    return false;
  }
  // The check is made on the open descriptor, so it concerns the very file that is read and
  // written below.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    log(file + " is not a plain file; " + name + " is left shown");
    return false;
  }
  std::string hidden;
  char buf[4096];
  ssize_t n;
  while ((n = pread(fd, buf, sizeof buf, (off_t)hidden.size())) > 0) hidden.append(buf, (size_t)n);
  // If the last line lacks its newline, one is written first: "tmp" becomes "tmp\nhtml\n" instead
  // of "tmphtml\n".
  bool ok = listed(hidden, name) ||
            fsWriteAll(fd, (hidden.empty() || hidden.back() == '\n' ? "" : "\n") + name + "\n");
  close(fd);
  if (!ok) log("cannot write " + file);
  return ok;
}

void hidePageFolders(const std::string& appPath, const std::function<void(const std::string&)>& log) {
  for (const std::string& f : kHiddenPageFolders) hideFolder(appPath + "/" + f, log);
}
