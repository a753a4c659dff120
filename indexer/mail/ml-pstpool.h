// The pstread children of one Outlook reader (indexer/mail/ml-outlook.h):
// at most kPstStartsPerReader started in the reader's life; one answers
// each request, and for the reads the reader is told it will be asked for
// next (its plan) up to kPstReadChildren at once each read a share ahead,
// while the reader works on the replies before.
//
// Invariants:
// - A child has the reader's store open before it answers a request (a
//   child started again, or one that held another file, opens it first).
// - A planned read is answered exactly as the same request sent alone
//   would be, and handed out in the plan's order. A read asked for that
//   is not the next of the plan, or any other request, ends the plan: the
//   replies a child still owes are read and dropped before it answers
//   anything else, so every reply goes to the request it answers.
// - A child that fails (it ended, missed a deadline, sent no frame) fails
//   only the request it was answering: a planned read that was its oldest
//   unanswered one fails with the reason when it is asked for; the
//   planned reads it had not answered go again to the children still
//   running (or one started again while starts are left).
// - The planned reads are sent in the plan's order, each to a child that
//   has room for it when it is sent: a child that reads faster is given
//   more. A child has at most kPstReadAhead requests sent whose replies
//   have not come in, is sent more only when half of those have, and owes
//   at most kPstOwedMax replies; before a reply is waited for, what the
//   other children have sent is taken in without a wait (at most
//   kPstAheadBytes of each) and they are given more. A reply is waited for
//   at most the request deadline from when it is awaited.
#ifndef INDEXER_MAIL_ML_PSTPOOL_H
#define INDEXER_MAIL_ML_PSTPOOL_H

#include <stdint.h>

#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "indexer/mail/ml-pstchild.h"

constexpr int kPstStartsPerReader = 3;
constexpr int kPstReadChildren = 3;
// Deep enough that a child does not wait for the reader while it works on
// another child's replies, and that the reader takes several replies with
// one receive (4 left both idle a third of the time on two processors).
constexpr int kPstReadAhead = 16;
// A child reads ahead for a plan only with this many reads for each one.
constexpr size_t kPstPlannedPerChild = 16;
// What a child that reads faster than the replies are taken may be ahead
// by: replies owed, and their bytes taken in before they are asked for.
constexpr size_t kPstOwedMax = 64;
constexpr size_t kPstAheadBytes = 8u << 20;

class PstPool {
 public:
  PstPool() = default;
  PstPool(const PstPool&) = delete;
  PstPool& operator=(const PstPool&) = delete;

  // The store every child is to have open; empty: none.
  void setStore(const std::string& path) { store_ = path; }
  const std::string& store() const { return store_; }

  // One request (what names it in the log): 0 with a reply that is no
  // FAIL, or 1 with the reason. Ends the plan.
  int ask(const std::string& frame, int64_t deadlineMs, const char* what, PstFrame* reply, std::string* err);
  // OPEN of path in the child that answers requests, within the OPEN
  // deadline: 0 with the store, or 1 with the reason. Ends the plan.
  int open(const std::string& path, PstStoreInfo* info, std::string* err);
  // The child that answers requests, with nothing owed (one not running
  // when none runs): for the store list's probes, which start it when
  // they need it; countStart() counts that start.
  PstChild* idle();
  void countStart() { starts_++; }
  int starts() const { return starts_; }

  // The reads the caller will ask for next, in its order: each a key and
  // its READ frame. Ends the plan before.
  void plan(const std::vector<std::pair<std::string, std::string>>& reads);
  // The reply of the planned read of that key: 0 with a reply (FAIL
  // included), 1 with the reason when it failed, 2 when it is not planned
  // (then the plan has ended, and the caller asks on its own).
  int take(const std::string& key, PstFrame* reply, std::string* err);
  void endPlan();

 private:
  struct Planned {
    std::string key, frame;
    int child = -1;
    bool sent = false, failed = false;
    std::string error;
  };
  struct Owed {
    uint64_t seq;
    bool wanted;
  };
  struct Slot {
    PstChild child;
    std::deque<Owed> owed;  // sent, reply not received, in order
  };

  // A running child in slot k with the store open: 0, or 1 with the
  // reason (a start counted when one was needed).
  int ensure(int k, std::string* err);
  // Reads and drops what slot k's child owes (replies of no one's).
  void drain(int k);
  // Sends slot k's child the next unsent reads while it has room for them.
  void topUp(int k);
  void topUpAll();
  // Until slot k's oldest reply can be received without a wait, after
  // taking in what the other reading children have sent and giving them
  // more: 0, or 1 with the reason at the deadline or when poll fails.
  int await(int k, int64_t end, std::string* err);
  // Receives and drops the oldest reply a reading child owes (one no one
  // waits for), so that it has room again: 1 when none owes any.
  int dropOne();
  // Slot k's child ended (its owed replies are lost): the read it was
  // answering fails, the rest of the plan goes again to the children left.
  void lost(int k, const std::string& err);
  void assign();
  Planned& at(uint64_t seq) { return plan_[seq - base_]; }

  Slot slots_[kPstReadChildren];
  int starts_ = 0;
  std::string store_;
  std::deque<Planned> plan_;
  uint64_t base_ = 0;  // the seq of plan_.front()
  std::unordered_map<std::string, uint64_t> planned_;
  std::deque<uint64_t> unsent_;  // planned, not failed, not sent, in order
  std::vector<int> live_;        // the slots that read for the plan
  int planChildren_ = 0;
};

#endif
