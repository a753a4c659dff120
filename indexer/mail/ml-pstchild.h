// One pstread child of an Outlook reader: started as the media program is
// (posix_spawn with an argument vector, none of the engine's environment
// but its TQV_PST_ settings), one end of a socketpair(AF_UNIX,
// SOCK_STREAM) as its descriptor 3, 0-2 on /dev/null, every other
// descriptor closed; one request at a time, each with a deadline.
//
// Invariants:
// - A request that is not answered in full by its deadline (on the clock
//   of sys/sy-clock.h), a reply that is not a frame or is longer than
//   kPstReplyMax, or a child that ended, kills the child by its pid and
//   reaps it: no request leaves a child running or a zombie, and the next
//   request needs a new start.
// - stop() closes the socket (the child ends at end of input), waits a
//   short bound for it and kills it when it still runs; the destructor
//   stops it.
// - Every child of this process is in one registry until reaped, so that
//   stopPstChildren (the reader's Finalize) ends exactly those.
#ifndef INDEXER_MAIL_ML_PSTCHILD_H
#define INDEXER_MAIL_ML_PSTCHILD_H

#include <stdint.h>
#include <sys/types.h>

#include <string>

#include "indexer/mail/ml-pstframe.h"

// OPEN reads a file's whole index and may take long on a large one.
constexpr int64_t kPstOpenDeadlineMs = 120000;
constexpr int64_t kPstRequestDeadlineMs = 30000;

class PstChild {
 public:
  PstChild() = default;
  ~PstChild() { stop(); }
  PstChild(const PstChild&) = delete;
  PstChild& operator=(const PstChild&) = delete;

  // 0, or 1 with the reason.
  int start(std::string* err);
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Sends one request frame and reads its reply: 0 with the reply (a FAIL
  // reply included), or 1 with the reason after the child was ended.
  int exchange(const std::string& request, int64_t deadlineMs, PstFrame* reply, std::string* err);
  // OPEN of a file, within the OPEN deadline: 0 with the store, or 1 with
  // the reason (pstread's FAIL text included). The file the child holds
  // open is kept: asking for it again costs no request (libpff reads the
  // whole index of a file at its open).
  int open(const std::string& path, PstStoreInfo* info, std::string* err);
  void stop();

 private:
  void kill();
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string openPath_;
  PstStoreInfo openInfo_;
};

// The program: app_path of HKLM SOFTWARE\TQV with "/pstread", else
// "pstread" in the program folder.
std::string pstProgramPath();
// Ends every child still registered; 0.
int stopPstChildren();
// How many children of this process are registered (started, not reaped).
int pstChildCount();

// Test seams: the program to start (empty restores the default), the two
// deadlines in clock milliseconds (0 restores them).
void setPstProgramForTests(const std::string& path);
void setPstDeadlinesForTests(int64_t openMs, int64_t requestMs);
int64_t pstOpenDeadlineMs();
int64_t pstRequestDeadlineMs();

#endif
