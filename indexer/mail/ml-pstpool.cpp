// The pstread children of one Outlook reader (see indexer/mail/ml-pstpool.h).
#include "indexer/mail/ml-pstpool.h"

#include <sched.h>

#include <algorithm>

#include "indexer/iz-log.h"
#include "sys/sy-clock.h"

namespace {

void log(const std::string& text) { writeLog(text, true, true); }

// The processors this process may run on: more children than those only
// wait for each other.
int usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

}  // namespace

int PstPool::ensure(int k, std::string* err) {
  Slot& s = slots_[k];
  if (!s.child.running()) {
    if (starts_ >= kPstStartsPerReader) {
      *err = "pstread failed too often";
      return 1;
    }
    starts_++;
    if (s.child.start(err) != 0) {
      log("\tError: pstread: " + *err);
      return 1;
    }
  }
  if (store_.empty() || s.child.openPath() == store_) return 0;
  drain(k);
  if (!s.child.running()) return ensure(k, err);
  PstStoreInfo info;
  if (s.child.open(store_, &info, err) != 0) {
    log("\tError: pstread OPEN " + store_ + ": " + *err);
    return 1;
  }
  return 0;
}

void PstPool::drain(int k) {
  Slot& s = slots_[k];
  while (!s.owed.empty()) {
    PstFrame dropped;
    std::string err;
    if (s.child.receive(pstRequestDeadlineMs(), &dropped, &err) != 0) {
      // Only replies no one waits for are drained: nothing fails with it.
      log("\tError: pstread READ: " + err);
      s.owed.clear();
      return;
    }
    s.owed.pop_front();
  }
}

int PstPool::ask(const std::string& frame, int64_t deadlineMs, const char* what, PstFrame* reply, std::string* err) {
  endPlan();
  int k = 0;
  while (k < kPstReadChildren && !slots_[k].child.running()) k++;
  if (k == kPstReadChildren) k = 0;
  drain(k);
  if (ensure(k, err) != 0) return 1;
  if (slots_[k].child.exchange(frame, deadlineMs, reply, err) != 0) {
    log(std::string("\tError: pstread ") + what + ": " + *err);
    return 1;
  }
  if (reply->kind != kPstOk) {
    *err = pstFailText(*reply);
    return 1;
  }
  return 0;
}

PstChild* PstPool::idle() {
  endPlan();
  for (int k = 0; k < kPstReadChildren; k++) {
    if (!slots_[k].child.running()) continue;
    drain(k);
    if (slots_[k].child.running()) return &slots_[k].child;
  }
  return &slots_[0].child;
}

int PstPool::open(const std::string& path, PstStoreInfo* info, std::string* err) {
  store_.clear();
  PstChild* child = idle();
  if (!child->running()) {
    if (starts_ >= kPstStartsPerReader) {
      *err = "pstread failed too often";
      log("\tError: pstread OPEN " + path + ": " + *err);
      return 1;
    }
    starts_++;
    if (child->start(err) != 0) {
      log("\tError: pstread: " + *err);
      log("\tError: pstread OPEN " + path + ": " + *err);
      return 1;
    }
  }
  if (child->open(path, info, err) != 0) {
    if (!child->running()) log("\tError: pstread OPEN " + path + ": " + *err);
    return 1;
  }
  store_ = path;
  return 0;
}

void PstPool::endPlan() {
  for (Slot& s : slots_)
    for (Owed& o : s.owed) o.wanted = false;
  base_ += plan_.size();
  plan_.clear();
  planned_.clear();
  unsent_.clear();
  live_.clear();
  planChildren_ = 0;
}

void PstPool::plan(const std::vector<std::pair<std::string, std::string>>& reads) {
  endPlan();
  if (reads.empty()) return;
  for (const auto& r : reads) {
    if (planned_.count(r.first)) continue;
    planned_[r.first] = base_ + plan_.size();
    Planned p;
    p.key = r.first;
    p.frame = r.second;
    plan_.push_back(std::move(p));
  }
  size_t extra = std::min<size_t>({static_cast<size_t>(kPstReadChildren - 1),
                                   static_cast<size_t>(usableProcessors() - 1), plan_.size() / kPstPlannedPerChild});
  planChildren_ = static_cast<int>(1 + extra);
  assign();
}

void PstPool::assign() {
  // The children that read: those running, else those that start.
  live_.clear();
  bool tried[kPstReadChildren] = {};
  std::string err;
  for (int k = 0; k < kPstReadChildren && static_cast<int>(live_.size()) < planChildren_; k++) {
    if (!slots_[k].child.running()) continue;
    tried[k] = true;
    if (ensure(k, &err) == 0) live_.push_back(k);
  }
  for (int k = 0; k < kPstReadChildren && static_cast<int>(live_.size()) < planChildren_; k++)
    if (!tried[k] && starts_ < kPstStartsPerReader && ensure(k, &err) == 0) live_.push_back(k);
  unsent_.clear();
  for (uint64_t seq = base_; seq < base_ + plan_.size(); seq++) {
    Planned& p = at(seq);
    if (p.failed) continue;
    p.sent = false;
    p.child = -1;
    unsent_.push_back(seq);
  }
  topUpAll();
}

void PstPool::topUp(int k) {
  Slot& s = slots_[k];
  if (unsent_.empty() || !s.child.running() || s.child.ended()) return;
  size_t atHand = std::min(s.owed.size(), s.child.repliesAtHand());
  size_t working = s.owed.size() - atHand;
  // Refilled when half is answered: a child that waits for requests is
  // woken once for several, and they go in one send.
  if (working > static_cast<size_t>(kPstReadAhead / 2) || s.owed.size() >= kPstOwedMax ||
      s.child.bytesAtHand() >= kPstAheadBytes)
    return;
  std::string frames;
  size_t n = 0;
  while (n < unsent_.size() && working + n < static_cast<size_t>(kPstReadAhead) && s.owed.size() + n < kPstOwedMax)
    frames += at(unsent_[n++]).frame;
  std::string err;
  if (s.child.send(frames, pstRequestDeadlineMs(), &err, static_cast<int>(n)) != 0) {
    // Its child ended: the replies it owes tell on which read, as they
    // are taken; with none owed, the plan goes to the others now.
    if (!s.child.running() || s.owed.empty()) lost(k, err);
    return;
  }
  for (size_t i = 0; i < n; i++) {
    uint64_t seq = unsent_.front();
    unsent_.pop_front();
    s.owed.push_back({seq, true});
    at(seq).sent = true;
    at(seq).child = k;
  }
}

void PstPool::topUpAll() {
  for (size_t i = 0; i < live_.size() && !unsent_.empty(); i++) topUp(live_[i]);
}

int PstPool::await(int k, int64_t end, std::string* err) {
  // The others are looked at once, without a wait: a child has half its
  // reads or more still to answer after a refill, and the wait is for
  // about one reply, so waking for each of theirs would only take their
  // processor from them (a child runs at idle priority) twice as often.
  // By index: giving a child more may cost it, and the plan is given out
  // again to the children left.
  for (size_t i = 0; i < live_.size(); i++) {
    int j = live_[i];
    const Slot& o = slots_[j];
    if (j == k || !o.child.running() || o.child.ended() || o.owed.size() <= o.child.repliesAtHand() ||
        o.child.bytesAtHand() >= kPstAheadBytes)
      continue;
    slots_[j].child.collect();
    topUp(j);
  }
  Slot& s = slots_[k];
  return s.owed.empty() ? 0 : s.child.awaitReply(end, err);
}

int PstPool::dropOne() {
  for (int k : live_) {
    Slot& s = slots_[k];
    if (!s.child.running() || s.owed.empty()) continue;
    PstFrame dropped;
    std::string err;
    if (s.child.receive(pstRequestDeadlineMs(), &dropped, &err) != 0) {
      lost(k, err);
    } else {
      s.owed.pop_front();
      topUp(k);
    }
    return 0;
  }
  return 1;
}

void PstPool::lost(int k, const std::string& err) {
  Slot& s = slots_[k];
  log("\tError: pstread READ: " + err);
  if (s.child.running()) s.child.abandon();
  // The oldest request it owed a reply is the one it was answering.
  if (!s.owed.empty() && s.owed.front().wanted && s.owed.front().seq >= base_) {
    Planned& culprit = at(s.owed.front().seq);
    culprit.failed = true;
    culprit.error = err;
  }
  s.owed.clear();
  if (plan_.empty()) return;
  // The others' replies would come out of the plan's order now: they are
  // dropped and the rest read again.
  for (Slot& o : slots_)
    for (Owed& w : o.owed) w.wanted = false;
  assign();
}

int PstPool::take(const std::string& key, PstFrame* reply, std::string* err) {
  auto it = planned_.find(key);
  if (it == planned_.end() || it->second < base_) {
    endPlan();
    return 2;
  }
  uint64_t seq = it->second;
  // Reads the caller passed over are not waited for.
  while (base_ < seq) {
    Planned& p = plan_.front();
    if (p.sent) {
      for (Owed& o : slots_[p.child].owed)
        if (o.seq == base_) o.wanted = false;
    } else if (!unsent_.empty() && unsent_.front() == base_) {
      unsent_.pop_front();
    }
    planned_.erase(p.key);
    plan_.pop_front();
    base_++;
  }
  for (;;) {
    Planned& p = plan_.front();
    if (!p.failed && !p.sent) {
      topUpAll();
      if (!p.sent) {
        // No child had room: they owe replies of reads no one waits for
        // any more (dropped one at a time), or none runs (one is started
        // while starts are left).
        if (dropOne() == 0) continue;
        assign();
      }
    }
    if (p.failed || !p.sent) {
      bool failed = p.failed;
      *err = p.error;
      planned_.erase(p.key);
      plan_.pop_front();
      base_++;
      if (!failed) endPlan();
      return failed ? 1 : 2;
    }
    int k = p.child;
    Slot& s = slots_[k];
    int64_t end = sy_clock_ms() + pstRequestDeadlineMs();
    std::string e;
    if (await(k, end, &e) != 0) {
      lost(k, e);
      continue;
    }
    // Giving the others more may have cost a child: then the plan was
    // given out again.
    if (!p.sent || p.child != k || s.owed.empty()) continue;
    Owed next = s.owed.front();
    PstFrame got;
    if (s.child.receive(std::max<int64_t>(end - sy_clock_ms(), 1), &got, &e) != 0) {
      lost(k, e);
      continue;
    }
    s.owed.pop_front();
    if (next.wanted && next.seq == seq) {
      *reply = std::move(got);
      planned_.erase(p.key);
      plan_.pop_front();
      base_++;
      topUp(k);
      return 0;
    }
    topUp(k);
  }
}
