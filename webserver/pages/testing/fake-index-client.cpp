// The fake's query evaluation is plain: a linear pass over the fixture
// records with each condition tested as the engine defines it, no index.
#include "webserver/pages/testing/fake-index-client.h"

#include <fcntl.h>
#include <unistd.h>

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <fstream>

#include "indexer-client/hwzs.h"

namespace {

// Cuts a message that is too long to INDEX_ERRBUF_SIZE, NUL included; a null errbuf drops it.
void say(char* errbuf, const std::string& text) {
  if (errbuf) snprintf(errbuf, INDEX_ERRBUF_SIZE, "%s", text.c_str());
}

// The look-up key of a record: volume and table (each 0-63 in the engine,
// kept to 16 bits here) above the record number.
uint64_t idKey(int volume, int table, int32_t id) {
  // The number goes through uint32_t first, since a negative one widened directly would set the
  // volume and table bits too. Volume 1, table 2, number 3 give 0x0001000200000003.
  return (uint64_t)(uint16_t)volume << 48 | (uint64_t)(uint16_t)table << 32 | (uint32_t)id;
}

// Empty pieces are dropped, so "a  b" gives two words and an empty text none. The conditions built
// on it rely on this: no words means no condition.
std::vector<std::string> splitAny(const std::string& text, const char* seps) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (strchr(seps, c)) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
  return s;
}

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c; }

// Whether the text holds the word, ASCII letters compared without case.
bool holds(const std::string& text, const std::string& word) {
  // An empty word would be found in any text but an empty one, where begin is also the end;
  // callers pass only words that are not empty.
  return std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
           return upperAscii(a) == upperAscii(b);
         }) != text.end();
}

// True for an empty list, so an unused condition lets every record through.
bool holdsAll(const std::string& text, const std::vector<std::string>& words) {
  for (const std::string& w : words)
    if (!holds(text, w)) return false;
  return true;
}

bool holdsAll(const std::string& text, const std::string& words) {
  return holdsAll(text, splitAny(words, " \t"));
}

// A word is never split at a blank, so holding it in "TITLE BODY" is
// holding it in one of the two.
bool holdsInEither(const std::string& a, const std::string& b, const std::string& word) {
  return holds(a, word) || holds(b, word);
}

// Returns a reference, hence the static empty string for a field the record lacks. Such a field
// reads the same as an empty one.
const std::string& get(const FakeIndexRecord& r, const std::string& name) {
  static const std::string none;
  auto it = r.fields.find(name);
  return it == r.fields.end() ? none : it->second;
}

}  // namespace

void FakeIndexClient::addRecord(const FakeIndexRecord& record) {
  std::lock_guard<std::mutex> hold(lock_);
  // Stores the position the record is about to take, not a pointer, so the entry stays right when
  // records_ grows and moves its elements.
  byId_.emplace(idKey(record.volume, record.table, record.id), records_.size());
  records_.push_back(record);
}

// The failure stays in force for every later call of that name until it is set again with an empty
// message.
void FakeIndexClient::failCall(const std::string& call, const std::string& message) {
  std::lock_guard<std::mutex> hold(lock_);
  if (message.empty()) failures_.erase(call);
  else failures_[call] = message;
}

int FakeIndexClient::openHandles() const {
  std::lock_guard<std::mutex> hold(lock_);
  return (int)open_.size();
}

int FakeIndexClient::callCount(const std::string& call) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = calls_.find(call);
  return it == calls_.end() ? 0 : it->second;
}

int FakeIndexClient::batchCount() const {
  std::lock_guard<std::mutex> hold(lock_);
  return batches_;
}

int FakeIndexClient::callCountOutsideBatches(const std::string& call) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = outsideBatches_.find(call);
  return it == outsideBatches_.end() ? 0 : it->second;
}

void FakeIndexClient::beginBatch(IndexHandle handle) {
  std::lock_guard<std::mutex> hold(lock_);
  batched_.insert(handle);
}

// Counts a batch only if the handle was in one, and one call ends it however often beginBatch ran.
// Unlike most calls here it needs a real errbuf.
int FakeIndexClient::endBatch(char* errbuf, IndexHandle handle) {
  std::lock_guard<std::mutex> hold(lock_);
  if (batched_.erase(handle) != 0) batches_++;
  errbuf[0] = '\0';
  return 0;
}

// The common start of the index calls; lock_ must be held already. It counts before it checks, so
// refused calls are counted too, and a failure set by failCall is reported ahead of a closed
// handle.
int FakeIndexClient::enter(const char* call, char* errbuf, IndexHandle handle) {
  calls_[call]++;
  if (!batched_.count(handle)) outsideBatches_[call]++;
  auto f = failures_.find(call);
  if (f != failures_.end()) {
    say(errbuf, f->second);
    return 1;
  }
  // createHandle is exempt because its handle does not exist yet.
  if (strcmp(call, "createHandle") != 0 && !open_.count(handle)) {
    say(errbuf, "not initialized");
    return 1;
  }
  return 0;
}

int FakeIndexClient::createHandle(char* errbuf, IndexHandle* handle) {
  std::lock_guard<std::mutex> hold(lock_);
  if (errbuf) errbuf[0] = 0;
  if (enter("createHandle", errbuf, 0)) return 1;
  *handle = next_++;
  open_.insert(*handle);
  return 0;
}

int FakeIndexClient::destroyHandle(char* errbuf, IndexHandle handle) {
  std::lock_guard<std::mutex> hold(lock_);
  if (errbuf) errbuf[0] = 0;
  if (enter("destroyHandle", errbuf, handle)) return 1;
  open_.erase(handle);
  // Schemes are keyed by handle and table, so all tables of this handle must be looked through;
  // erase returns the next entry, which keeps the loop valid.
  for (auto it = schemes_.begin(); it != schemes_.end();)
    it = it->first.first == handle ? schemes_.erase(it) : std::next(it);
  return 0;
}

// Needs lock_ held. The pointer leads into records_ and must not be kept past the lock, because
// addRecord may move the records.
const FakeIndexRecord* FakeIndexClient::find(int volume, int table, int32_t id) const {
  auto it = byId_.find(idKey(volume, table, id));
  return it == byId_.end() ? nullptr : &records_[it->second];
}

// The field's text, with the words of the handle's scheme for this table marked, but only in TITLE
// and BODY. The comparison here is exact, so a record found without regard to case may come back
// unmarked.
std::string FakeIndexClient::fieldValue(IndexHandle h, const FakeIndexRecord& r,
                                        const std::string& name) const {
  std::string v = get(r, name);
  auto s = schemes_.find({h, r.table});
  if (s == schemes_.end() || (name != "TITLE" && name != "BODY")) return v;
  // splitAny gives no empty word; one would match at the same place for ever in the loop below.
  for (const std::string& w : splitAny(s->second.words, " \t")) {
    std::string marked;
    size_t at = 0;
    // With "[" and "]" as marks, "a cat, cat" is hit at 2 and 7 and becomes "a [cat], [cat]". The
    // text after the last hit is added once the loop ends.
    for (size_t hit; (hit = v.find(w, at)) != std::string::npos; at = hit + w.size())
      marked += v.substr(at, hit - at) + s->second.open + w + s->second.close;
    v = marked + v.substr(at);
  }
  return v;
}

// Gives one value per name, in the order asked, "" for a field the record lacks. A null record is
// how callers pass on a failed look-up. On an error out keeps its old values.
int FakeIndexClient::readFields(char* errbuf, IndexHandle h, const FakeIndexRecord* r,
                                const std::string& fields, ItemFieldValues* out) {
  if (r == nullptr) {
    say(errbuf, "null record (C8195)");
    return 1;
  }
  std::vector<std::string> names = splitAny(fields, " \t");
  if ((int)names.size() > INDEX_MAX_FIELDS) {
    say(errbuf, "too many fields");
    return 1;
  }
  out->values.clear();
  for (const std::string& n : names) out->values.push_back(fieldValue(h, *r, n));
  return 0;
}

int FakeIndexClient::getByID(char* errbuf, IndexHandle handle, int volume, int table, int32_t id,
                             const std::string& fields, ItemFieldValues* out) {
  std::lock_guard<std::mutex> hold(lock_);
  if (enter("getByID", errbuf, handle)) return 1;
  return readFields(errbuf, handle, find(volume, table, id), fields, out);
}

int FakeIndexClient::getByKey(char* errbuf, IndexHandle handle, int volume, int table,
                              const std::string& key, const std::string& fields,
                              ItemFieldValues* out) {
  std::lock_guard<std::mutex> hold(lock_);
  if (enter("getByKey", errbuf, handle)) return 1;
  const FakeIndexRecord* found = nullptr;
  // The loop does not stop at a match, so among records with the same key the one added last is
  // read.
  for (const FakeIndexRecord& r : records_)
    if (r.volume == volume && r.table == table && get(r, "KEY") == key) found = &r;
  return readFields(errbuf, handle, found, fields, out);
}

// The column lines up with ids: an unknown id gives an empty string in its place, not an error.
// Values are read without highlight marks.
int FakeIndexClient::getFieldColumnByIDs(char* errbuf, IndexHandle handle, int volume, int table,
                                         const std::vector<int32_t>& ids,
                                         const std::string& field,
                                         std::vector<std::string>* out) {
  std::lock_guard<std::mutex> hold(lock_);
  if (enter("getFieldColumnByIDs", errbuf, handle)) return 1;
  out->clear();
  out->reserve(ids.size());
  for (int32_t id : ids) {
    const FakeIndexRecord* r = find(volume, table, id);
    out->push_back(r ? get(*r, field) : std::string());
  }
  return 0;
}

int FakeIndexClient::getItemCount(char* errbuf, IndexHandle handle, int volume, int table,
                                  int32_t* count) {
  std::lock_guard<std::mutex> hold(lock_);
  if (enter("getItemCount", errbuf, handle)) return 1;
  *count = (int32_t)std::count_if(records_.begin(), records_.end(), [&](const FakeIndexRecord& r) {
    return r.volume == volume && r.table == table;
  });
  return 0;
}

// Every condition must hold, and an empty one is skipped. Excluded words are looked for in title
// and body even when titleOnly limits the wanted words to the title.
bool FakeIndexClient::matches(const FakeIndexRecord& r, const IndexQuery2& q,
                              const std::vector<std::string>& words,
                              const std::vector<std::string>& excluded) const {
  if (r.volume != q.volume || r.table != q.table) return false;
  const std::string& title = get(r, "TITLE");
  const std::string& body = get(r, "BODY");
  for (const std::string& w : words)
    if (q.titleOnly == 1 ? !holds(title, w) : !holdsInEither(title, body, w)) return false;
  for (const std::string& w : excluded)
    if (holdsInEither(title, body, w)) return false;
  const char* typeField = q.volume == HWZI_VOLUME_MAIL ? "A_FILE_TYPE" : "FILE_TYPE";
  if (!q.mediaType.empty() && get(r, typeField) != q.mediaType) return false;
  if (!q.extensions.empty()) {
    // Both sides are put in upper case, so "doc;PDF" accepts a record with "pdf". A record without
    // an extension cannot match, as the list holds no empty entry.
    std::vector<std::string> exts = splitAny(upper(q.extensions), " ,;|");
    std::string ext = upper(get(r, q.volume == HWZI_VOLUME_MAIL ? "A_EXT" : "EXT"));
    if (std::find(exts.begin(), exts.end(), ext) == exts.end()) return false;
  }
  // One matching folder is enough. A text of separators only names no folder, leaves any false and
  // so refuses every record.
  if (!q.folders.empty()) {
    bool any = false;
    std::string key = get(r, "KEY");
    for (std::string f : splitAny(q.folders, ";")) {
      if (q.volume == HWZI_VOLUME_HIST) {
        if (!f.empty() && f.back() == '/') f.pop_back();
        // On this volume the folder may stand anywhere in the key; on the others the key has to
        // begin with it.
        any = any || key.find(f) != std::string::npos;
      } else {
        if (!f.empty() && (f.back() == '\\' || f.back() == '/')) f.pop_back();
        // The slash is part of the comparison, so "/home/a" takes "/home/a/x.txt" and what lies
        // deeper, but not "/home/ab/x.txt".
        any = any || (key.compare(0, f.size() + 1, f + "/") == 0);
      }
    }
    if (!any) return false;
  }
  const std::string& time = get(r, "TIME");
  // Times are compared as text, which follows time order when all are digits of one width. The
  // added hours make both end days count in full. A record without a time fails a start date but
  // passes an end date.
  if (!q.startDate.empty() && time < q.startDate + "000000") return false;
  if (!q.endDate.empty() && time > q.endDate + "235959") return false;
  if (q.filter) {
    const std::vector<std::string>& t = q.filter->texts;
    // A position past the end reads as empty, that is as no condition, so a filter may carry fewer
    // texts than are asked for here.
    auto at = [&](size_t i) { return i < t.size() ? t[i] : std::string(); };
    if (!at(0).empty() && get(r, "TYPE") != at(0)) return false;
    if (q.volume == HWZI_VOLUME_MAIL) {
      if (!holdsAll(get(r, "SENDER"), at(1)) || !holdsAll(get(r, "RECEIVER"), at(2))) return false;
      if (!at(3).empty() && !holds(get(r, "LABEL"), at(3))) return false;
      std::string kind = at(4), m = get(r, "M_TYPE");
      // "O" also accepts S and "E" also accepts L; any other kind has to equal M_TYPE exactly.
      if (kind == "O" && m != "O" && m != "S") return false;
      if (kind == "E" && m != "E" && m != "L") return false;
      if (!kind.empty() && kind != "O" && kind != "E" && m != kind) return false;
    } else {
      // The second text depends on the volume: words that CHATTER must all hold on the file
      // volume, the whole URL on the history volume.
      if (q.volume == HWZI_VOLUME_FILE && !holdsAll(get(r, "CHATTER"), at(1))) return false;
      if (q.volume == HWZI_VOLUME_HIST && !at(1).empty() && get(r, "URL") != at(1)) return false;
      if (!at(2).empty() && !holds(get(r, "LABEL"), at(2))) return false;
    }
  }
  return true;
}

// Filters, orders, then cuts out the page, all under one lock, since found points into records_.
int FakeIndexClient::submitQuery2(char* errbuf, IndexHandle handle, const IndexQuery2& q,
                                  IndexHits* hits) {
  std::lock_guard<std::mutex> hold(lock_);
  if (enter("submitQuery2", errbuf, handle)) return 1;
  std::vector<const FakeIndexRecord*> found;
  const std::vector<std::string> words = splitAny(q.words, " \t");
  const std::vector<std::string> excluded = splitAny(q.excludeWords, " \t");
  for (const FakeIndexRecord& r : records_)
    if (matches(r, q, words, excluded)) found.push_back(&r);
  // A group field takes the place of the sort field; the two are not combined.
  std::string order = q.groupField.empty() ? q.sortField : q.groupField;
  if (!order.empty()) {
    // Values are compared as text, so "10" sorts before "9". Being stable, the sort keeps equal
    // records in the order they were added, which makes results repeatable.
    std::stable_sort(found.begin(), found.end(), [&](const FakeIndexRecord* a, const FakeIndexRecord* b) {
      return q.descending == 1 ? get(*a, order) > get(*b, order) : get(*a, order) < get(*b, order);
    });
  } else {
    // Relevance with the title weighted: items whose title holds the words first.
    std::stable_partition(found.begin(), found.end(), [&](const FakeIndexRecord* r) {
      // Without words this is true for every record, so the order of adding stays.
      return holdsAll(get(*r, "TITLE"), words);
    });
  }
  hits->ids.clear();
  hits->second.clear();
  // Taken before the page is cut: with firstHit 3 and maxHits 2, ten matches give positions 3 and
  // 4 but a total of 10.
  hits->total = (int32_t)found.size();
  for (int i = q.firstHit; i < (int)found.size() && (int)hits->ids.size() < q.maxHits; i++) {
    // A negative firstHit is counted up to 0 without using up any of maxHits.
    if (i < 0) continue;
    hits->ids.push_back(found[i]->id);
    hits->second.push_back(0);
  }
  hits->highlightWords.clear();
  for (const std::string& w : words) hits->highlightWords += (hits->highlightWords.empty() ? "" : " ") + w;
  return 0;
}

namespace {

// "PREFIX_FIELD_INDEX = 'value'", an index's equality as the pages write
// it (DOC_MD5_INDEX = '...'): the field's name and value; false for any
// other text.
bool indexEquality(const std::string& where, std::string* field, std::string* value) {
  // For "DOC_MD5_INDEX = 'ab12'" eq is 13, the first underscore is at 3, the field is "MD5" and
  // the value "ab12".
  size_t eq = where.find(" = '");
  // The four characters of the opening and one closing quote are the least there can be, so the
  // opening quote is never taken for the closing one as well.
  if (eq == std::string::npos || where.size() < eq + 5 || where.back() != '\'') return false;
  std::string index = where.substr(0, eq);
  const std::string tail = "_INDEX";
  size_t under = index.find('_');
  if (index.size() <= tail.size() || index.compare(index.size() - tail.size(), tail.size(), tail) != 0 ||
      under == std::string::npos || under + 1 >= index.size() - tail.size())
    return false;
  *field = index.substr(under + 1, index.size() - tail.size() - under - 1);
  *value = where.substr(eq + 4, where.size() - eq - 5);
  // A quote inside the value means more than one equality; the text is then refused.
  return value->find('\'') == std::string::npos;
}

}  // namespace

// Both ways end in submitQuery2, so a failure set for that call fails this one too.
int FakeIndexClient::submitQuery(char* errbuf, IndexHandle handle, int volume, int table,
                                 int firstHit, int maxHits, const std::string& where,
                                 const std::string& order, IndexHits* hits) {
  // The fake reads the where text as words to hold, or as one index
  // equality; and the order text as a field to sort by ("FIELD DESC" for
  // descending, with or without "ORDER BY" before it).
  {
    // The lock is given back at the end of this block because submitQuery2 takes it itself, and a
    // std::mutex must not be locked twice by one thread.
    std::lock_guard<std::mutex> hold(lock_);
    if (enter("submitQuery", errbuf, handle)) return 1;
  }
  IndexQuery2 q;
  q.volume = volume;
  q.table = table;
  q.firstHit = firstHit;
  q.maxHits = maxHits;
  std::vector<std::string> o = splitAny(order, " \t");
  // "ORDER BY REC_TIME DESC" is left as REC_TIME and DESC, the same as without the prefix.
  if (o.size() >= 2 && upper(o[0]) == "ORDER" && upper(o[1]) == "BY") o.erase(o.begin(), o.begin() + 2);
  if (!o.empty()) q.sortField = o[0];
  q.descending = o.size() > 1 && upper(o[1]) == "DESC";
  std::string field, value;
  if (!indexEquality(where, &field, &value)) {
    q.words = where;
    int r = submitQuery2(errbuf, handle, q, hits);
    if (r == 0) hits->highlightWords.clear();
    return r;
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Only an index equality is remembered; a query by words leaves the last one in place.
    lastWhere_ = where;
  }
  // Every record of the table, then those of the field's value.
  q.maxHits = INT32_MAX;
  // The page is widened to everything here, since firstHit and maxHits must count the records that
  // have the value, not those of the whole table.
  q.firstHit = 0;
  IndexHits all;
  int r = submitQuery2(errbuf, handle, q, &all);
  if (r != 0) return r;
  std::lock_guard<std::mutex> hold(lock_);
  // The inner query counted itself in enter; taking it off leaves callCount showing the
  // submitQuery alone.
  calls_["submitQuery2"]--;
  hits->ids.clear();
  hits->second.clear();
  hits->highlightWords.clear();
  hits->total = 0;
  for (int32_t id : all.ids) {
    const FakeIndexRecord* rec = find(volume, table, id);
    if (rec == nullptr || get(*rec, field) != value) continue;
    // Each match raises the total, inside the page or not. With three matches, firstHit 1 and
    // maxHits 1, the second is returned and the total is 3.
    if (hits->total++ < firstHit || (int)hits->ids.size() >= maxHits) continue;
    hits->ids.push_back(id);
    hits->second.push_back(0);
  }
  return 0;
}

std::string FakeIndexClient::lastIndexQuery() const {
  std::lock_guard<std::mutex> hold(lock_);
  return lastWhere_;
}

// Only counted and checked; no scheme is stored, so later reads are not marked by it.
int FakeIndexClient::setHighlightSchemeField(char* errbuf, IndexHandle handle, int,
                                             const std::string&, const std::vector<int32_t>&) {
  std::lock_guard<std::mutex> hold(lock_);
  return enter("setHighlightSchemeField", errbuf, handle);
}

int FakeIndexClient::setHighlightSchemeKeyword(char* errbuf, IndexHandle handle, int table,
                                               const std::string& words, const std::string& open,
                                               const std::string& close) {
  std::lock_guard<std::mutex> hold(lock_);
  if (enter("setHighlightSchemeKeyword", errbuf, handle)) return 1;
  // A new scheme replaces the one this handle had for the table.
  schemes_[{handle, table}] = Scheme{words, open, close};
  return 0;
}

// Succeeds as well when the table has no scheme.
int FakeIndexClient::unsetHighlightScheme(char* errbuf, IndexHandle handle, int table) {
  std::lock_guard<std::mutex> hold(lock_);
  if (enter("unsetHighlightScheme", errbuf, handle)) return 1;
  schemes_.erase({handle, table});
  return 0;
}

int FakeIndexClient::saveItemAsFileByKey(char* errbuf, IndexHandle handle, int volume, int table,
                                         const std::string& key, const std::string& path) {
  std::lock_guard<std::mutex> hold(lock_);
  if (enter("saveItemAsFileByKey", errbuf, handle)) return 1;
  for (const FakeIndexRecord& r : records_) {
    // Only the first record with the key is tried: the call returns after it, whether or not the
    // file could be written.
    if (r.volume != volume || r.table != table || get(r, "KEY") != key) continue;
    // As the engine saves: a new file only, never through a link.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const std::string& body = get(r, "BODY");
    // A write that stores fewer bytes than the body counts as failed.
    bool ok = fd >= 0 && write(fd, body.data(), body.size()) == (ssize_t)body.size();
    // close stands before ok, so the descriptor is released even after a failed write, and an
    // error from close fails the call.
    if (fd >= 0) ok = close(fd) == 0 && ok;
    if (!ok) {
      say(errbuf, "wrong target path");
      return 1;
    }
    return 0;
  }
  say(errbuf, "null record (C8195)");
  return 1;
}
