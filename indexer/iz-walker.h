// A walk over a folder tree that keeps one open directory per depth (at most
// kMaxDepth + 1) and never lists a whole folder in memory.
//
// Entries are taken by lstat/d_type: symbolic links are never entered and
// never reported; FIFOs, sockets and devices are skipped; names beginning
// with '.' (hidden on Linux, and "." and "..") are passed over. A folder on
// a pseudo file system (proc, sysfs, devtmpfs, ... from /proc/self/mountinfo)
// below a folder of another device is reported but never entered. One
// walker belongs to one thread.
#ifndef INDEXER_IZ_WALKER_H
#define INDEXER_IZ_WALKER_H

#include <dirent.h>
#include <sys/types.h>

#include <string>
#include <vector>

class DirectoryWalker {
 public:
  static constexpr int kMaxDepth = 39;

  ~DirectoryWalker() { Close(); }
  // A relative path is taken from the current directory; "." and ".." parts
  // are resolved by text. 0 when the folder can be listed, 1 otherwise.
  int Open(const char* path, bool recursive, bool reportFolders);
  // The full path of the next entry (folders without a trailing '/'); 0, or
  // 1 at the end of the walk.
  int Next(std::string& out);
  // After a folder was reported in the recursive, folder-reporting mode, do
  // not enter it.
  int SkipPending();
  void Close();

  // The path with its "." and ".." parts resolved, ending with '/'.
  static std::string normalise(const std::string& path);

 private:
  int enter(const std::string& name);
  void leave();

  bool recursive_ = false;
  bool reportFolders_ = false;
  bool pending_ = false;
  std::string pendingName_;
  std::vector<DIR*> dirs_;
  std::vector<std::string> folders_;  // each ends with '/'
  std::vector<dev_t> devices_;
  std::vector<dev_t> pseudo_;
};

#endif
