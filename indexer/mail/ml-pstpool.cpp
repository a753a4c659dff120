// The pstread children of one Outlook reader (see indexer/mail/ml-pstpool.h).
#include "indexer/mail/ml-pstpool.h"

#include <sched.h>

#include <algorithm>

#include "indexer/iz-log.h"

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
      s.queued.clear();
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
  for (Slot& s : slots_) {
    for (Owed& o : s.owed) o.wanted = false;
    s.queued.clear();
  }
  base_ += plan_.size();
  plan_.clear();
  planned_.clear();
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
  std::vector<int> live;
  bool tried[kPstReadChildren] = {};
  std::string err;
  for (int k = 0; k < kPstReadChildren && static_cast<int>(live.size()) < planChildren_; k++) {
    if (!slots_[k].child.running()) continue;
    tried[k] = true;
    if (ensure(k, &err) == 0) live.push_back(k);
  }
  for (int k = 0; k < kPstReadChildren && static_cast<int>(live.size()) < planChildren_; k++)
    if (!tried[k] && starts_ < kPstStartsPerReader && ensure(k, &err) == 0) live.push_back(k);
  size_t turn = 0;
  for (Planned& p : plan_) {
    if (p.failed) continue;
    p.sent = false;
    p.child = -1;
    if (live.empty()) continue;
    p.child = live[turn++ % live.size()];
  }
  for (uint64_t seq = base_; seq < base_ + plan_.size(); seq++)
    if (at(seq).child >= 0) slots_[at(seq).child].queued.push_back(seq);
  for (int k : live) topUp(k);
}

void PstPool::topUp(int k) {
  Slot& s = slots_[k];
  // Refilled when half is taken: a child that waits for requests is woken
  // once for several, not once a reply.
  if (s.owed.size() > static_cast<size_t>(kPstReadAhead / 2)) return;
  while (!s.queued.empty() && s.owed.size() < static_cast<size_t>(kPstReadAhead)) {
    uint64_t seq = s.queued.front();
    std::string err;
    if (s.child.send(at(seq).frame, pstRequestDeadlineMs(), &err) != 0) {
      // Its child ended: the replies it owes tell on which read, as they
      // are taken; with none owed, the plan goes to the others now.
      if (!s.child.running() || s.owed.empty()) lost(k, err);
      return;
    }
    s.queued.pop_front();
    s.owed.push_back({seq, true});
    at(seq).sent = true;
  }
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
  s.queued.clear();
  if (plan_.empty()) return;
  // The others' replies would come out of the plan's order now: they are
  // dropped and the rest read again.
  for (Slot& o : slots_) {
    for (Owed& w : o.owed) w.wanted = false;
    o.queued.clear();
  }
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
    if (p.child >= 0) {
      Slot& s = slots_[p.child];
      if (p.sent) {
        for (Owed& o : s.owed)
          if (o.seq == base_) o.wanted = false;
      } else if (!s.queued.empty() && s.queued.front() == base_) {
        s.queued.pop_front();
      }
    }
    planned_.erase(p.key);
    plan_.pop_front();
    base_++;
  }
  for (;;) {
    Planned& p = plan_.front();
    if (p.failed || p.child < 0) {
      int result = p.failed ? 1 : 2;
      *err = p.error;
      planned_.erase(p.key);
      plan_.pop_front();
      base_++;
      if (result == 2) endPlan();
      return result;
    }
    int k = p.child;
    Slot& s = slots_[k];
    if (!p.sent) topUp(k);
    if (s.owed.empty()) {
      // Its child ended as it was sent: the plan went to the others.
      continue;
    }
    Owed next = s.owed.front();
    PstFrame got;
    std::string e;
    if (s.child.receive(pstRequestDeadlineMs(), &got, &e) != 0) {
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
