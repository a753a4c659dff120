/*
 * Removes a session's leftovers in two independent passes, one over the folder of opened items and
 * one over the registered stylesheets. Each takes its full list first, then unlinks regular files
 * by name relative to an open folder descriptor. A file that cannot be removed is passed over and
 * is simply absent from the returned count.
 */
#include "hosts/tqv-cleanup.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/config/registry-config.h"
#include "platform/registry/reg-store.h"

int clearTempOpenFolder(const std::string& runtimeDir) {
  std::string path = runtimeDir + "/mopen";
  int fd = openUserFolderAt(AT_FDCWD, path.c_str(), false);
  if (fd < 0) return errno == ENOENT ? 0 : -1;
  // fdopendir takes over the descriptor it is given and closedir closes it, so the listing gets a
  // duplicate; fd itself is still needed for the unlinking.
  int dup = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  DIR* d = dup >= 0 ? fdopendir(dup) : nullptr;
  int removed = 0;
  if (d) {
    std::vector<std::string> names;
    while (struct dirent* e = readdir(d)) names.push_back(e->d_name);
    closedir(d);
    for (const std::string& n : names) {
      struct stat st;
      if (fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
      if (unlinkat(fd, n.c_str(), 0) == 0) removed++;
    }
  } else if (dup >= 0) {
    close(dup);
  }
  close(fd);
  rmdir(path.c_str());  // only when it is empty now; a failure is ignored
  return removed;
}

int clearOpenApi() {
  char msg[REG_MSG_SIZE];
  std::vector<RegValue> values;
  if (reg_list_values(msg, REG_HKLM, kOpenApiKey, &values) != 0) return 0;
  uint32_t type = 0;
  char app[1024] = "";
  uint32_t size = sizeof app - 1;
  bool haveApp = reg_get_value(msg, REG_HKLM, kTqvKey, kRegAppPath, &type, app, &size) == 0;
  // The read was offered one byte less than app holds, which leaves room for this zero; a failed
  // read gives an empty path.
  app[haveApp ? (size < sizeof app ? size : sizeof app - 1) : 0] = '\0';
  int xsl = haveApp ? openStylesheetFolder(app, false) : -1;
  int deleted = 0;
  for (const RegValue& v : values) {
    size_t slash = v.name.rfind('/');
    if (slash != std::string::npos && xsl >= 0) {
      std::string file = v.name.substr(slash + 1);
      struct stat st;
      if (stylesheetNameOk(file) && fstatat(xsl, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISREG(st.st_mode) && unlinkat(xsl, file.c_str(), 0) == 0)
        deleted++;
    }
    // The value goes whether or not a file was deleted for it.
    reg_delete_value(msg, REG_HKLM, kOpenApiKey, v.name.c_str());
  }
  if (xsl >= 0) close(xsl);
  return deleted;
}
