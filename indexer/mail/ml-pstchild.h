// One pstread child of an Outlook reader: started as the media program is
// (posix_spawn with an argument vector, none of the engine's environment
// but its TQV_PST_ settings), one end of a socketpair(AF_UNIX,
// SOCK_STREAM) as its descriptor 3, 0-2 on /dev/null, every other
// descriptor closed; requests answered in the order they were sent, each
// reply awaited with a deadline.
//
// Invariants:
// - A reply that is not received in full by its deadline (on the clock of
//   sys/sy-clock.h, counted from when it is awaited), a reply that is not
//   a frame or is longer than kPstReplyMax, a request that cannot be sent,
//   or a child that ended, kills the child by its pid and reaps it: no
//   request leaves a child running or a zombie, the replies not yet
//   received are lost with it, and the next request needs a new start.
//   Only a request that finds the child ended while replies are awaited
//   leaves it to the replies: those it sent before it ended are received,
//   and the first it did not send ends it; no request is sent to it again.
// - Several requests may be sent before their replies are received
//   (pstread reads one while the reader works on the reply before), in
//   one send; the replies come in the order of the requests, pending() of
//   them awaited. What the child has sent may be taken in ahead (collect()),
//   without waiting: those bytes are the next replies' (ml-pstreplies.h).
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
#include "indexer/mail/ml-pstreplies.h"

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
  // reply included), or 1 with the reason after the child was ended. No
  // other reply may be pending.
  int exchange(const std::string& request, int64_t deadlineMs, PstFrame* reply, std::string* err);
  // The two halves of exchange: a request whose reply is received later,
  // and the reply of the oldest request sent. 0, or 1 with the reason
  // after the child was ended.
  // `requests` frames may go in one send.
  int send(const std::string& frames, int64_t deadlineMs, std::string* err, int requests = 1);
  int receive(int64_t deadlineMs, PstFrame* reply, std::string* err);
  int pending() const { return pending_; }
  // Takes in what the child has sent, without waiting: 0, or 1 once the
  // child has ended or its socket failed (then it is not read again here;
  // what was taken in is still received, and receive() tells the end).
  int collect();
  // Until the oldest reply can be received without a wait (replyAtHand(),
  // or the child is not running), taking in what the child sends: 0, or 1
  // with the reason at the clock's `end` or when poll fails. The child is
  // left as it is either way.
  int awaitReply(int64_t end, std::string* err);
  bool ended() const { return ended_; }
  // Replies taken in whole and not yet received; bytes taken in.
  size_t repliesAtHand() const { return in_.whole(); }
  size_t bytesAtHand() const { return in_.size(); }
  // receive() needs no wait for what is taken in: the oldest reply is
  // there whole, is no frame, or its long rest goes straight into it.
  bool replyAtHand() const;
  // OPEN of a file, within the OPEN deadline: 0 with the store, or 1 with
  // the reason (pstread's FAIL text included). The file the child holds
  // open is kept: asking for it again costs no request (libpff reads the
  // whole index of a file at its open).
  int open(const std::string& path, PstStoreInfo* info, std::string* err);
  // Ends the child at once (killed and reaped); its replies are lost.
  void abandon() { kill(); }
  // The path open() opened last in this child, empty when none.
  const std::string& openPath() const { return openPath_; }
  void stop();
  // Test seam: a child this process started itself (pid), whose socket
  // end is fd, stands for a started pstread (registered, ended as one).
  void adoptForTests(pid_t pid, int fd);

 private:
  void kill();
  // The open store, the requests owed and the bytes taken in, forgotten:
  // what a child that is gone leaves behind.
  void forgetExchange();
  // Copies n bytes of the replies into `to`, from what was received
  // before and then from the socket: 0, or 1 with the reason.
  int take(char* to, size_t n, int64_t end, std::string* err);
  pid_t pid_ = -1;
  int fd_ = -1;
  int pending_ = 0;
  // Why no request can be sent any more (the child ended), while replies
  // are still awaited.
  std::string unsendable_;
  std::string openPath_;
  PstStoreInfo openInfo_;
  // Bytes received and not yet taken.
  PstReplies in_{kPstReplyMax};
  bool ended_ = false;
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
