// TQV-S's client of the indexing engine over hwzs; see tqvs-hwzs.h.
#include "server/tqvs-hwzs.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

#include "indexer-client/hwzs.h"

// A call of a page's batch: send makes the hwzs call (kept by hwzs while
// its batch is open), take copies its results out of the handle's answer
// memory once every reply is read, more makes what further calls the
// results need (a cut reply's rest) once every call has taken its own.
struct HwzsIndex::Op {
  std::function<int(char*, HwzsHandle*)> send;
  std::function<int(char*)> take;
  std::function<int(char*)> more;
};

// One handle of the pool: the hwzs handle and what is known of its use.
struct HwzsIndex::Entry {
  HwzsHandle* hwzs = nullptr;
  bool reused = false;    // taken from the pool for this use
  bool called = false;    // a call of this use reached the engine
  bool scheme = false;    // a highlight scheme may be set on it
  bool unsetDue = false;  // the last use's scheme, unset before this use's first call
  bool lost = false;      // the engine no longer holds it
  bool batching = false;  // a page's batch is open
  std::vector<Op> ops;
  std::chrono::steady_clock::time_point keptSince;
};

namespace {

using Entry = HwzsIndex::Entry;

// A handle keeps its highlight scheme by table: the volume named with it is
// not read, and an unset clears the scheme of every table, whichever valid
// table it names.
constexpr int kSchemeVolume = HWZI_VOLUME_FILE;
constexpr int kAnySchemeTable = HWZI_TABLE_DOC;

Entry* entryOf(IndexHandle h) { return reinterpret_cast<Entry*>(h); }

bool wrongHandle(const char* text) { return strcmp(text, HWZS_WRONG_HANDLE_TEXT) == 0; }

int refuse(char* errbuf, const char* text) {
  snprintf(errbuf, INDEX_ERRBUF_SIZE, "%s", text);
  return 1;
}

// Runs one hwzs call with a buffer of hwzs's size; its text reaches the
// caller cut to the seam's buffer.
template <typename Call>
int relay(char* errbuf, Call call) {
  char text[HWZ_ERRBUF_SIZE];
  text[0] = '\0';
  if (call(text) == 0) return 0;
  text[HWZ_ERRBUF_SIZE - 1] = '\0';
  return refuse(errbuf, text[0] ? text : "indexing engine call failed");
}

// The names of a field list, split at blanks and tabs as the engine does.
int countFields(const std::string& fields) {
  int n = 0;
  bool inName = false;
  for (char c : fields) {
    bool gap = c == ' ' || c == '\t';
    if (!gap && !inName) n++;
    inName = !gap;
  }
  return n;
}

// One item's fields through `read`(text, handle, values, lengths), run by
// `run`(errbuf, call), copied out.
template <typename Run, typename Read>
int readItem(char* errbuf, const std::string& fields, ItemFieldValues* out, Run run, Read read) {
  int n = countFields(fields);
  if (n > INDEX_MAX_FIELDS) return refuse(errbuf, "too many fields in one read");
  std::vector<const char*> values((size_t)std::max(n, 1), nullptr);
  std::vector<int> lengths((size_t)std::max(n, 1), 0);
  if (run(errbuf, [&](char* e, HwzsHandle* x) { return read(e, x, values.data(), lengths.data()); }) != 0)
    return 1;
  out->values.clear();
  for (int i = 0; i < n; i++)
    out->values.emplace_back(values[i] ? values[i] : "", values[i] ? (size_t)std::max(lengths[i], 0) : 0);
  return 0;
}

void copyText(char* to, const char* from) { snprintf(to, HWZ_ERRBUF_SIZE, "%s", from); }

// Puts a new handle in the place of e's, whose unset failed and may have
// left the last use's scheme in place; false, with the unset still due,
// when none can be made.
bool replaceHandle(char* text, Entry* e) {
  HwzsHandle* fresh = nullptr;
  if (HWZS_CreateHandle(text, &fresh) != 0) {
    e->unsetDue = true;
    return false;
  }
  char ignored[HWZ_ERRBUF_SIZE];
  HWZS_DestroyHandle(ignored, e->hwzs);
  e->hwzs = fresh;
  text[0] = '\0';
  return true;
}

// Runs call (hwzs calls on the handle) after the unset the handle's last
// use left due, in one hwzs batch with it; so are the calls of a page's
// batch (many). An unset that failed may have left the last use's scheme
// in place: the handle is replaced by a new one, and call runs on that.
// An action on the desktop (not repeatable) is not sent beside the unset:
// a batch tells only its first failure, so the action's own answer would
// be unknown after a failed unset, and running it again would do it
// twice; the unset goes first on its own.
template <typename Call>
int afterUnset(char* text, Entry* e, Call& call, bool many, bool repeatable) {
  const bool unset = e->unsetDue;
  if (!unset && !many) return call(text, e->hwzs);
  char ignored[HWZ_ERRBUF_SIZE];
  if (!repeatable) {
    // A handle the engine no longer holds fails the call too, which its
    // caller answers with a new handle.
    if (HWZS_UnsetHighlightScheme(text, e->hwzs, kSchemeVolume, kAnySchemeTable) != 0 && !wrongHandle(text) &&
        !replaceHandle(text, e))
      return 1;
    e->unsetDue = false;
    text[0] = '\0';
    return call(text, e->hwzs);
  }
  if (HWZS_BeginBatch(text, e->hwzs) != 0) return 1;
  if (unset) HWZS_UnsetHighlightScheme(ignored, e->hwzs, kSchemeVolume, kAnySchemeTable);
  char refused[HWZ_ERRBUF_SIZE] = "";
  const int kept = call(refused, e->hwzs);
  int failedAt = -1;
  const int r = HWZS_EndBatch(text, e->hwzs, &failedAt);
  e->unsetDue = false;
  if (unset && failedAt == 0 && !wrongHandle(text)) {
    if (!replaceHandle(text, e)) return 1;
    return afterUnset(text, e, call, many, repeatable);
  }
  if (kept != 0) {
    copyText(text, refused);
    return 1;
  }
  return r;
}

void fillHits(const std::vector<int>& ids, const std::vector<unsigned>& ranks, int filled,
              int total, IndexHits* hits) {
  hits->ids.assign(ids.begin(), ids.begin() + filled);
  hits->second.assign(ranks.begin(), ranks.begin() + filled);
  hits->total = total;
}

}  // namespace

int HwzsIndex::initialize(char* errbuf, const char* launchToken) {
  return relay(errbuf, [&](char* e) { return HWZS_Initialize(e, launchToken); });
}

int HwzsIndex::finalize(char* errbuf) {
  destroyKept();
  return relay(errbuf, [&](char* e) { return HWZS_Finalize(e); });
}

void HwzsIndex::destroyKept() {
  std::vector<Entry*> kept;
  {
    std::lock_guard<std::mutex> g(poolLock_);
    kept.swap(pool_);
  }
  char ignored[HWZ_ERRBUF_SIZE];
  for (Entry* e : kept) {
    HWZS_DestroyHandle(ignored, e->hwzs);
    delete e;
  }
}

int HwzsIndex::keptHandles() {
  std::lock_guard<std::mutex> g(poolLock_);
  return (int)pool_.size();
}

int HwzsIndex::createHandle(char* errbuf, IndexHandle* handle) {
  errbuf[0] = '\0';
  const auto now = std::chrono::steady_clock::now();
  Entry* taken = nullptr;
  std::vector<Entry*> stale;
  {
    std::lock_guard<std::mutex> g(poolLock_);
    // The most recently kept first: its connection is the likeliest open.
    while (taken == nullptr && !pool_.empty()) {
      Entry* e = pool_.back();
      pool_.pop_back();
      if (now - e->keptSince > std::chrono::milliseconds(HWZS_INDEX_POOL_IDLE_MS)) stale.push_back(e);
      else taken = e;
    }
    // The rest were kept longer still.
    if (taken == nullptr) stale.insert(stale.end(), pool_.begin(), pool_.end()), pool_.clear();
  }
  char ignored[HWZ_ERRBUF_SIZE];
  for (Entry* e : stale) {
    HWZS_DestroyHandle(ignored, e->hwzs);
    delete e;
  }
  if (taken != nullptr) {
    taken->reused = true;
    taken->called = false;
    *handle = reinterpret_cast<IndexHandle>(taken);
    return 0;
  }
  HwzsHandle* h = nullptr;
  if (relay(errbuf, [&](char* e) { return HWZS_CreateHandle(e, &h); }) != 0) return 1;
  Entry* e = new Entry;
  e->hwzs = h;
  *handle = reinterpret_cast<IndexHandle>(e);
  return 0;
}

int HwzsIndex::destroyHandle(char* errbuf, IndexHandle handle) {
  errbuf[0] = '\0';
  if (handle == INDEX_NO_HANDLE) return 0;
  Entry* e = entryOf(handle);
  // A batch the page did not end is dropped: its calls were never sent.
  e->batching = false;
  e->ops.clear();
  if (!e->lost) {
    std::lock_guard<std::mutex> g(poolLock_);
    if (pool_.size() < (size_t)HWZS_INDEX_POOL_MAX) {
      // The next page must find no scheme of this one: the unset goes
      // with its first request rather than as a round trip of its own.
      e->unsetDue = e->unsetDue || e->scheme;
      e->scheme = false;
      e->keptSince = std::chrono::steady_clock::now();
      pool_.push_back(e);
      return 0;
    }
  }
  // A handle the engine no longer holds has nothing to destroy there.
  const bool lost = e->lost;
  int r = relay(errbuf, [&](char* t) { return HWZS_DestroyHandle(t, e->hwzs); });
  delete e;
  if (lost) errbuf[0] = '\0';
  return lost ? 0 : r;
}

template <typename Call>
int HwzsIndex::onHandle(char* errbuf, IndexHandle handle, Call call, CallKind kind) {
  const bool many = kind == CallKind::kPage, repeatable = kind != CallKind::kAction;
  Entry* e = entryOf(handle);
  if (e->batching) return refuse(errbuf, "not a call of a batch");
  return relay(errbuf, [&](char* text) {
    int r = afterUnset(text, e, call, many, repeatable);
    if (r != 0 && wrongHandle(text)) {
      // A kept handle of an engine that no longer holds it: nothing of this
      // use reached the engine yet, so a new handle takes its place (one
      // with no scheme to unset).
      HwzsHandle* fresh = nullptr;
      char made[HWZ_ERRBUF_SIZE] = "";
      if (e->reused && !e->called && HWZS_CreateHandle(made, &fresh) == 0) {
        char ignored[HWZ_ERRBUF_SIZE];
        HWZS_DestroyHandle(ignored, e->hwzs);
        e->hwzs = fresh;
        e->reused = false;
        e->unsetDue = false;
        text[0] = '\0';
        r = afterUnset(text, e, call, many, repeatable);
      }
      if (r != 0 && wrongHandle(text)) e->lost = true;
    }
    e->called = true;
    return r;
  });
}

int HwzsIndex::openItemByID(char* errbuf, IndexHandle h, int volume, int table, int32_t id) {
  return onHandle(
      errbuf, h, [&](char* e, HwzsHandle* x) { return HWZS_OpenItemByID(e, x, volume, table, id); },
      CallKind::kAction);
}

int HwzsIndex::openItemByKey(char* errbuf, IndexHandle h, int volume, int table,
                             const std::string& key) {
  return onHandle(errbuf, h,
                  [&](char* e, HwzsHandle* x) { return HWZS_OpenItemByKey(e, x, volume, table, key.c_str()); },
                  CallKind::kAction);
}

int HwzsIndex::openUpperFolderByID(char* errbuf, IndexHandle h, int volume, int table, int32_t id) {
  return onHandle(errbuf, h,
                  [&](char* e, HwzsHandle* x) { return HWZS_OpenUpperFolderByID(e, x, volume, table, id); },
                  CallKind::kAction);
}

int HwzsIndex::attachFileToMailByID(char* errbuf, IndexHandle h, int volume, int table,
                                    int32_t id) {
  return onHandle(errbuf, h,
                  [&](char* e, HwzsHandle* x) { return HWZS_AttachFileToMailByID(e, x, volume, table, id); },
                  CallKind::kAction);
}

int HwzsIndex::submitQuery(char* errbuf, IndexHandle handle, int volume, int table, int firstHit,
                           int maxHits, const std::string& where, const std::string& order,
                           IndexHits* hits) {
  if (maxHits < 0 || maxHits > HWZS_INDEX_MAX_HITS || firstHit < 0)
    return refuse(errbuf, "hit range out of bounds");
  std::vector<int> ids((size_t)maxHits + 1);
  std::vector<unsigned> ranks((size_t)maxHits + 1);
  int filled = 0, total = 0;
  char highlight[HWZS_INDEX_HIGHLIGHT_SIZE] = "";
  if (onHandle(errbuf, handle, [&](char* e, HwzsHandle* x) {
        return HWZS_SubmitQuery(e, x, volume, table, ids.data(), ranks.data(), &filled,
                                &total, highlight, sizeof highlight, firstHit, maxHits,
                                where.c_str(), order.c_str());
      }) != 0)
    return 1;
  filled = std::clamp(filled, 0, maxHits);
  fillHits(ids, ranks, filled, total, hits);
  hits->highlightWords.clear();
  return 0;
}

namespace {

// A query's own copy, its filter texts with it, for a call kept in a batch.
struct QueryCopy {
  IndexQuery2 q;
  IndexFilterRecord filter;
  HwzsFieldConditions conditions{};
  explicit QueryCopy(const IndexQuery2& query) : q(query) {
    if (query.filter != nullptr) {
      filter = *query.filter;
      q.filter = &filter;
      for (size_t i = 0; i < filter.texts.size() && i < 5; i++) conditions.text[i] = filter.texts[i].c_str();
    }
  }
  const HwzsFieldConditions* conditionsOrNull() const { return q.filter != nullptr ? &conditions : nullptr; }
};

}  // namespace

int HwzsIndex::submitQuery2(char* errbuf, IndexHandle handle, const IndexQuery2& q,
                            IndexHits* hits) {
  if (q.maxHits < 0 || q.maxHits > HWZS_INDEX_MAX_HITS || q.firstHit < 0)
    return refuse(errbuf, "hit range out of bounds");
  if (q.filter != nullptr && q.filter->texts.size() > 5) return refuse(errbuf, "too many field conditions");
  struct Search : QueryCopy {
    using QueryCopy::QueryCopy;
    std::vector<int> ids;
    std::vector<unsigned> ranks;
    int filled = 0, total = 0;
    char highlight[HWZS_INDEX_HIGHLIGHT_SIZE] = "";
  };
  auto st = std::make_shared<Search>(q);
  st->ids.resize((size_t)q.maxHits + 1);
  st->ranks.resize((size_t)q.maxHits + 1);
  Op op;
  op.send = [st](char* e, HwzsHandle* x) {
    const IndexQuery2& r = st->q;
    return HWZS_SubmitQuery2(e, x, r.volume, r.table, st->ids.data(), st->ranks.data(), &st->filled, &st->total,
                             st->highlight, sizeof st->highlight, r.firstHit, r.maxHits, 0,
                             (unsigned char)(r.titleOnly != 0), r.mediaType.c_str(), r.extensions.c_str(),
                             r.folders.c_str(), r.startDate.c_str(), r.endDate.c_str(), st->conditionsOrNull(),
                             r.sortField.c_str(), (unsigned char)(r.descending != 0), r.groupField.c_str(),
                             r.words.c_str(), r.excludeWords.c_str());
  };
  op.take = [st, hits](char*) {
    const int filled = std::clamp(st->filled, 0, st->q.maxHits);
    fillHits(st->ids, st->ranks, filled, st->total, hits);
    st->highlight[sizeof st->highlight - 1] = '\0';
    hits->highlightWords = st->highlight;
    return 0;
  };
  return submit(errbuf, handle, std::move(op));
}

int HwzsIndex::getByID(char* errbuf, IndexHandle handle, int volume, int table, int32_t id,
                       const std::string& fields, ItemFieldValues* out) {
  return readItem(
      errbuf, fields, out, [&](char* b, auto call) { return onHandle(b, handle, call); },
      [&](char* e, HwzsHandle* x, const char** v, int* l) {
        return HWZS_GetByID(e, x, volume, table, id, fields.c_str(), v, l);
      });
}

int HwzsIndex::getByKey(char* errbuf, IndexHandle handle, int volume, int table,
                        const std::string& key, const std::string& fields, ItemFieldValues* out) {
  return readItem(
      errbuf, fields, out, [&](char* b, auto call) { return onHandle(b, handle, call); },
      [&](char* e, HwzsHandle* x, const char** v, int* l) {
        return HWZS_GetByKey(e, x, volume, table, key.c_str(), fields.c_str(), v, l);
      });
}

int HwzsIndex::getByIDs(char* errbuf, IndexHandle handle, int volume, int table, const std::vector<int32_t>& ids,
                        const std::string& fields, std::vector<ItemRead>* out) {
  const int k = countFields(fields);
  if (k > INDEX_MAX_FIELDS) return refuse(errbuf, "too many fields in one read");
  out->assign(ids.size(), ItemRead());
  if (ids.empty()) return 0;
  struct Read {
    std::vector<int32_t> ids;
    std::string fields;
    int k = 0, volume = 0, table = 0;
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<const char*> failures;
    std::vector<int> chunk;
    size_t first = 0;  // of the items asked for last
    int answered = 0;
    int ask(char* e, HwzsHandle* x) {
      const int asked = (int)std::min(ids.size() - first, (size_t)HWZ_MAX_READ_IDS);
      chunk.assign(ids.begin() + (ptrdiff_t)first, ids.begin() + (ptrdiff_t)first + asked);
      answered = 0;
      return HWZS_GetByIDs(e, x, volume, table, asked, chunk.data(), fields.c_str(), values.data(), lengths.data(),
                           failures.data(), &answered);
    }
    // The items of the last reply into out; the next ask goes on after them.
    int take(char* errbuf, std::vector<ItemRead>* out) {
      if (answered < 1) return refuse(errbuf, "no item answered");
      for (int i = 0; i < answered; i++) {
        ItemRead& item = (*out)[first + (size_t)i];
        item.id = chunk[(size_t)i];
        item.read = failures[(size_t)i] == nullptr;
        if (!item.read) {
          item.failure = failures[(size_t)i];
          if (item.failure.size() >= (size_t)INDEX_ERRBUF_SIZE) item.failure.resize(INDEX_ERRBUF_SIZE - 1);
          continue;
        }
        for (int f = 0; f < k; f++) {
          const size_t at = (size_t)i * (size_t)k + (size_t)f;
          item.values.values.emplace_back(values[at] ? values[at] : "", values[at] ? (size_t)std::max(lengths[at], 0) : 0);
        }
      }
      first += (size_t)answered;
      return 0;
    }
  };
  auto st = std::make_shared<Read>();
  st->ids = ids;
  st->fields = fields;
  st->k = k;
  st->volume = volume;
  st->table = table;
  // Room for the most items one ask reads: a page's 20 rows, not the
  // reply's limit, are what is made and cleared.
  const size_t most = std::min(ids.size(), (size_t)HWZ_MAX_READ_IDS);
  st->values.assign(most * (size_t)std::max(k, 1), nullptr);
  st->lengths.assign(st->values.size(), 0);
  st->failures.assign(most, nullptr);
  Op op;
  op.send = [st](char* e, HwzsHandle* x) { return st->ask(e, x); };
  op.take = [st, out](char* e) { return st->take(e, out); };
  // Items a reply could not hold (its size limit) are asked for again.
  op.more = [this, st, out, handle](char* e) {
    while (st->first < st->ids.size()) {
      if (onHandle(e, handle, [&](char* t, HwzsHandle* x) { return st->ask(t, x); }) != 0) return 1;
      if (st->take(e, out) != 0) return 1;
    }
    return 0;
  };
  return submit(errbuf, handle, std::move(op));
}

int HwzsIndex::getFieldColumnByIDs(char* errbuf, IndexHandle handle, int volume, int table,
                                   const std::vector<int32_t>& ids, const std::string& field,
                                   std::vector<std::string>* out) {
  if (ids.size() > (size_t)HWZS_INDEX_MAX_IDS) return refuse(errbuf, "too many ids in one read");
  out->clear();
  if (ids.empty()) return 0;
  std::vector<int> asked(ids.begin(), ids.end());
  std::vector<const char*> values(ids.size(), nullptr);
  if (onHandle(errbuf, handle, [&](char* e, HwzsHandle* x) {
        return HWZS_GetFieldColumnByIDs(e, x, volume, table, (int)asked.size(),
                                        asked.data(), field.c_str(), values.data());
      }) != 0)
    return 1;
  for (const char* v : values) out->emplace_back(v ? v : "");
  return 0;
}

namespace {

// The filter texts of a query in the form hwzs takes; false when there are
// more than it has room for.
bool conditionsOf(const IndexQuery2& q, HwzsFieldConditions* out) {
  *out = HwzsFieldConditions{};
  if (q.filter == nullptr) return true;
  if (q.filter->texts.size() > 5) return false;
  for (size_t i = 0; i < q.filter->texts.size(); i++) out->text[i] = q.filter->texts[i].c_str();
  return true;
}

void takeGroups(int groups, const char** values, const int* counts, int total, IndexGroups* out) {
  out->groups.clear();
  for (int i = 0; i < groups; i++) out->groups.emplace_back(values[i] ? values[i] : "", counts[i]);
  out->total = total;
}

}  // namespace

int HwzsIndex::countFieldValues(char* errbuf, IndexHandle handle, const IndexQuery2& q,
                                const std::string& field, int prefixLength, IndexGroups* out) {
  HwzsFieldConditions conditions;
  if (!conditionsOf(q, &conditions)) return refuse(errbuf, "too many field conditions");
  int groups = 0, total = 0;
  const char** values = nullptr;
  const int* counts = nullptr;
  if (onHandle(errbuf, handle, [&](char* e, HwzsHandle* x) {
        return HWZS_CountFieldValues(e, x, q.volume, q.table, (unsigned char)(q.titleOnly != 0),
                                     q.mediaType.c_str(), q.extensions.c_str(), q.folders.c_str(),
                                     q.startDate.c_str(), q.endDate.c_str(), q.filter ? &conditions : nullptr,
                                     q.words.c_str(), q.excludeWords.c_str(), field.c_str(), prefixLength,
                                     &groups, &values, &counts, &total);
      }) != 0)
    return 1;
  takeGroups(groups, values, counts, total, out);
  return 0;
}

int HwzsIndex::countFieldGroups(char* errbuf, IndexHandle handle, const IndexQuery2& q,
                                const std::vector<IndexGroupField>& fields, std::vector<IndexGroups>* out) {
  HwzsFieldConditions conditions;
  if (!conditionsOf(q, &conditions)) return refuse(errbuf, "too many field conditions");
  if (fields.empty() || fields.size() > (size_t)HWZ_MAX_GROUP_FIELDS)
    return refuse(errbuf, "wrong number of fields to count");
  struct Count : QueryCopy {
    using QueryCopy::QueryCopy;
    std::vector<IndexGroupField> fields;
    std::vector<const char*> names;
    std::vector<int> prefixes;
    std::vector<int> groups;
    std::vector<const char**> values;
    std::vector<const int*> counts;
    int total = 0;
  };
  auto st = std::make_shared<Count>(q);
  st->fields = fields;
  const size_t n = fields.size();
  for (const IndexGroupField& f : st->fields) {
    st->names.push_back(f.field.c_str());
    st->prefixes.push_back(f.prefixLength);
  }
  st->groups.assign(n, 0);
  st->values.assign(n, nullptr);
  st->counts.assign(n, nullptr);
  Op op;
  op.send = [st, n](char* e, HwzsHandle* x) {
    const IndexQuery2& r = st->q;
    return HWZS_CountFieldGroups(e, x, r.volume, r.table, (unsigned char)(r.titleOnly != 0), r.mediaType.c_str(),
                                 r.extensions.c_str(), r.folders.c_str(), r.startDate.c_str(), r.endDate.c_str(),
                                 st->conditionsOrNull(), r.words.c_str(), r.excludeWords.c_str(), (int)n,
                                 st->names.data(), st->prefixes.data(), st->groups.data(), st->values.data(),
                                 st->counts.data(), &st->total);
  };
  op.take = [st, n, out](char*) {
    out->assign(n, IndexGroups());
    for (size_t f = 0; f < n; f++) takeGroups(st->groups[f], st->values[f], st->counts[f], st->total, &(*out)[f]);
    return 0;
  };
  return submit(errbuf, handle, std::move(op));
}

int HwzsIndex::getItemCount(char* errbuf, IndexHandle handle, int volume, int table,
                            int32_t* count) {
  int n = 0;
  if (onHandle(errbuf, handle,
            [&](char* e, HwzsHandle* x) { return HWZS_GetItemCount(e, x, volume, table, &n); }) != 0)
    return 1;
  *count = n;
  return 0;
}

int HwzsIndex::getStatus(char* errbuf, IndexHandle handle, const std::string& name, std::string* value) {
  char text[HWZ_STATUS_VALUE_SIZE] = "";
  if (onHandle(errbuf, handle, [&](char* e, HwzsHandle* x) { return HWZS_GetStatus(e, x, name.c_str(), text); }) != 0) return 1;
  *value = text;
  return 0;
}

// The volume does not select a highlight scheme (one per table of a
// handle); it is sent as 0.
int HwzsIndex::setHighlightSchemeField(char* errbuf, IndexHandle handle, int table,
                                       const std::string& fields,
                                       const std::vector<int32_t>& kinds) {
  int n = countFields(fields);
  if (n > INDEX_MAX_FIELDS) return refuse(errbuf, "too many highlight fields");
  if ((size_t)n > kinds.size()) return refuse(errbuf, "a highlight size is missing");
  auto sizes = std::make_shared<std::vector<int>>(kinds.begin(), kinds.end());
  sizes->push_back(0);
  entryOf(handle)->scheme = true;
  Op op;
  op.send = [sizes, table, fields](char* e, HwzsHandle* x) {
    return HWZS_SetHighlightSchemeField(e, x, kSchemeVolume, table, fields.c_str(), sizes->data());
  };
  return submit(errbuf, handle, std::move(op));
}

int HwzsIndex::setHighlightSchemeKeyword(char* errbuf, IndexHandle handle, int table,
                                         const std::string& words, const std::string& open,
                                         const std::string& close) {
  entryOf(handle)->scheme = true;
  Op op;
  op.send = [table, words, open, close](char* e, HwzsHandle* x) {
    return HWZS_SetHighlightSchemeKeyword(e, x, kSchemeVolume, table, words.c_str(), open.c_str(), close.c_str());
  };
  return submit(errbuf, handle, std::move(op));
}

int HwzsIndex::unsetHighlightScheme(char* errbuf, IndexHandle handle, int table) {
  Entry* entry = entryOf(handle);
  Op op;
  op.send = [table](char* e, HwzsHandle* x) { return HWZS_UnsetHighlightScheme(e, x, kSchemeVolume, table); };
  op.take = [entry](char*) {
    entry->scheme = false;
    return 0;
  };
  return submit(errbuf, handle, std::move(op));
}

int HwzsIndex::saveItemAsFileByKey(char* errbuf, IndexHandle handle, int volume, int table,
                                   const std::string& key, const std::string& path) {
  return onHandle(errbuf, handle, [&](char* e, HwzsHandle* x) {
    return HWZS_SaveItemAsFileByKey(e, x, volume, table, key.c_str(), path.c_str());
  }, CallKind::kAction);
}

int HwzsIndex::submit(char* errbuf, IndexHandle handle, Op op) {
  Entry* e = entryOf(handle);
  if (e->batching) {
    e->ops.push_back(std::move(op));
    errbuf[0] = '\0';
    return 0;
  }
  if (onHandle(errbuf, handle, op.send) != 0) return 1;
  if (op.take && op.take(errbuf) != 0) return 1;
  return op.more ? op.more(errbuf) : 0;
}

void HwzsIndex::beginBatch(IndexHandle handle) {
  if (handle != INDEX_NO_HANDLE) entryOf(handle)->batching = true;
}

int HwzsIndex::endBatch(char* errbuf, IndexHandle handle) {
  errbuf[0] = '\0';
  if (handle == INDEX_NO_HANDLE) return 0;
  Entry* e = entryOf(handle);
  e->batching = false;
  std::vector<Op> ops;
  ops.swap(e->ops);
  if (ops.empty()) return 0;
  auto sendAll = [&](char* text, HwzsHandle* x) {
    for (Op& op : ops)
      if (op.send(text, x) != 0) return 1;
    return 0;
  };
  if (onHandle(errbuf, handle, sendAll, CallKind::kPage) != 0) return 1;
  // Every call's answer memory is read before any further call replaces it.
  for (Op& op : ops)
    if (op.take && op.take(errbuf) != 0) return 1;
  for (Op& op : ops)
    if (op.more && op.more(errbuf) != 0) return 1;
  return 0;
}

HwzsIndex& hwzsIndex() {
  static HwzsIndex index;
  return index;
}
