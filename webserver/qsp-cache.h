// Compiled templates by file path, shared by every thread of a server: a
// template is read and compiled once and run for every request until its
// file changes (modification time, size or inode). Programs are handed out
// as shared pointers, so one replaced while a run still uses it lives until
// that run ends. Compiled without a page's names; a run checks them
// (QCgi::runProgram). Safe to call from any number of threads; threads that
// miss the same template together wait for one compilation, so a template
// is compiled once however many requests want it first.
#ifndef WEBSERVER_QSP_CACHE_H
#define WEBSERVER_QSP_CACHE_H

#include <stdint.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "webserver/qsp-diag.h"
#include "webserver/qsp-program.h"

// Reads a whole file; false when it can't be opened or read.
bool qspReadFile(const char* path, std::string& content);

enum QspCacheStatus { QSP_CACHE_OK, QSP_CACHE_CANNOT_OPEN, QSP_CACHE_COMPILE_FAILED };

class QspTemplateCache {
 public:
  // The compiled template at `path`, or null with the reason in `status`;
  // compilation diagnostics go to `diag`. A failed compilation is not kept.
  std::shared_ptr<const QspProgram> get(const char* path, const QspDiag& diag,
                                        QspCacheStatus& status);
  // How many compilations this cache has run (failed ones included).
  uint64_t compilations() const { return compilations_.load(); }

 private:
  struct Entry {
    int64_t mtimeNs;
    int64_t size;
    uint64_t inode;
    std::shared_ptr<const QspProgram> prog;
  };
  // Finds a current entry for the file; null when there is none.
  std::shared_ptr<const QspProgram> current(const std::string& path, const struct stat& st);

  std::mutex lock_;     // entries_
  std::mutex compile_;  // one compilation at a time; never taken under lock_
  std::map<std::string, Entry> entries_;
  std::atomic<uint64_t> compilations_{0};
};

#endif
