/*
 * One thread's slot passes from empty to made when a request keeps matches, to offered when the
 * next request starts, and back to empty when a search asks for them, another request starts or
 * the run ends.
 */
#include "indexer/hz-kept-matches.h"

#include <utility>

namespace {

enum class Slot { kEmpty, kMade, kOffered };

struct RunState {
  bool mayKeep = false;
  Slot slot = Slot::kEmpty;
  KeptMatches matches;

  void drop() {
    slot = Slot::kEmpty;
    matches = KeptMatches();
  }
};

thread_local RunState run;

}  // namespace

void hzRequestStarts(bool nextIsSearch) {
  // Matches made by the request before this one are offered to this one
  // only; anything older is dropped.
  if (run.slot == Slot::kMade)
    run.slot = Slot::kOffered;
  else if (run.slot == Slot::kOffered)
    run.drop();
  run.mayKeep = nextIsSearch;
}

void hzRunEnds() {
  run.drop();
  run.mayKeep = false;
}

bool hzMayKeepMatches() { return run.mayKeep; }

void hzKeepMatches(KeptMatches&& matches) {
  // Without permission nothing is moved, so the caller's matches stay intact.
  if (!run.mayKeep) return;
  run.matches = std::move(matches);
  run.slot = Slot::kMade;
}

bool hzTakeKeptMatches(const HwziHandle* handle, int volumeId, int tableId, const std::string& where,
                       const std::string& order, KeptMatches* out) {
  // Matches made by the current request are still kMade: they are refused here but stay in the
  // slot for the next one.
  if (run.slot != Slot::kOffered) return false;
  const KeptMatches& k = run.matches;
  const bool same = k.handle == handle && k.volumeId == volumeId && k.tableId == tableId && k.where == where &&
                    k.order == order;
  if (same) *out = std::move(run.matches);
  run.drop();
  return same;
}
