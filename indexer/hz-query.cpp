// Query submission: one page of ranked hits of a query text, and the same
// after composing the text from a user's words and filters.
//
// Only one page crosses the interface: the caller's arrays hold count
// entries and the scratch array of the engine's third per-hit answer is
// sized by count, so count (0..HWZI_MAX_COUNT), start (not negative) and
// the highlight capacity (0..HWZI_MAX_HIGHLIGHT) are checked before
// anything is allocated.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "indexer/hwzi.h"
#include "indexer/hz-compose.h"
#include "indexer/hz-frame.h"
#include "indexer/hz-items.h"
#include "indexer/hz-kept-matches.h"
#include "indexer/hz-labels.h"
#include "indexer/hz-pipeline.h"
#include "indexer/iz-text.h"

namespace {

// The arena block of a grouped count's answer: a few hundred short values.
constexpr int kGroupArena = 0x4000;
// The most matches a grouped count makes room for before it knows their
// number (4 MB of ids).
constexpr int kMatchRoom = 1 << 20;

int refusePage(char* err, int* rowIds, unsigned int* ranks, int* filled, int* total, int capacity, int start,
               int count) {
  std::string why;
  if (count < 0 || count > HWZI_MAX_COUNT)
    why = "count out of range (" + std::to_string(count) + ")";
  else if (start < 0)
    why = "start out of range (" + std::to_string(start) + ")";
  else if (capacity < 0 || capacity > HWZI_MAX_HIGHLIGHT)
    why = "highlight capacity out of range (" + std::to_string(capacity) + ")";
  else if (filled == nullptr || total == nullptr || (count > 0 && (rowIds == nullptr || ranks == nullptr)))
    why = "invalid argument";
  if (why.empty()) return 0;
  hzSetError(err, why);
  return 1;
}

// The query's terms as the engine wrote them into a buffer of room bytes
// end within it whatever length and count it reported.
void endTerms(char* terms, int room, int length, int count) {
  if (count < 1) length = 0;
  if (length < 0) length = 0;
  if (length > room - 1) length = room - 1;
  if (count >= 1) terms[length] = '\0';
}

// Every match of where in rank order, as the search of the same where and
// order ranks them, for a count whose matches the next search takes: 1
// when the engine fails or the table grew past the room twice (the caller
// then counts as it would without keeping). The room is the table's size,
// but the engine writes only the entries it fills and only those are read:
// it is left uncleared, so a count costs what its matches cost, not what
// the table holds.
int rankAllMatches(TS_Manager* table, int room, const std::string& where, const std::string& order,
                   KeptMatches& k) {
  for (int pass = 0; pass < 2; ++pass) {
    const size_t n = static_cast<size_t>(room > 0 ? room : 1);
    auto ids = std::make_unique_for_overwrite<int[]>(n);
    auto ranks = std::make_unique_for_overwrite<unsigned[]>(n);
    auto numbers = std::make_unique_for_overwrite<int[]>(n);
    k.terms.assign(static_cast<size_t>(kKeptTermRoom), '\0');
    char* terms = k.terms.data();
    int filled = 0, total = 0;
    k.termLength = k.termCount = 0;
    if (table->QXRetrieve(ids.get(), ranks.get(), numbers.get(), &filled, &total, 0, static_cast<int>(n), 1, &terms,
                          &k.termLength, &k.termCount, kKeptTermRoom, where.c_str(), order.c_str()) != 0)
      return 1;
    if (filled < 0 || filled > static_cast<int>(n)) return 1;
    if (total <= filled) {
      k.ids.assign(ids.get(), ids.get() + filled);
      k.ranks.assign(ranks.get(), ranks.get() + filled);
      k.total = total;
      return 0;
    }
    if (total > kMatchRoom) return 1;
    room = total;
  }
  return 1;
}

// The search's page out of matches a count kept: what hwzi_submitQuery
// would have answered from its own retrieval of the same query.
void pageOfKept(const KeptMatches& k, int* rowIds, unsigned int* ranks, int* filled, int* total, char* highlight,
                int start, int count) {
  const int matched = static_cast<int>(k.ids.size());
  const int from = std::min(start, matched);
  const int n = std::min(count, matched - from);
  for (int i = 0; i < n; ++i) {
    rowIds[i] = k.ids[static_cast<size_t>(from + i)];
    ranks[i] = k.ranks[static_cast<size_t>(from + i)];
  }
  *filled = n;
  *total = k.total;
  memcpy(highlight, k.terms.data(), static_cast<size_t>(kKeptTermRoom));
  endTerms(highlight, kKeptTermRoom, k.termLength, k.termCount);
}

}  // namespace

int hwzi_submitQuery(char* err, HwziHandle* h, int volumeId, int tableId, int* rowIds, unsigned int* ranks,
                     int* filled, int* total, char* highlight, int capacity, int start, int count, const char* where,
                     const char* order) {
  hzLogStart("hwzi_submitQuery");
  if (hzRefuseUninitialized(err)) return 1;
  if (refusePage(err, rowIds, ranks, filled, total, capacity, start, count)) return 1;
  TS_Manager* table = hzTakeTable(err, h, volumeId, tableId);
  if (table == nullptr) return 1;
  std::vector<int> scratch(static_cast<size_t>(count > 0 ? count : 1));
  std::string whereText = where != nullptr ? where : "", orderText = order != nullptr ? order : "";
  hzLog("\tvolume id: " + std::to_string(volumeId));
  hzLog("\ttable id: " + std::to_string(tableId));
  hzLog("\twhere: " + whereText);
  if (!orderText.empty()) hzLog("\tsorting: " + orderText);
  // The engine writes the query's terms into one buffer; without one from
  // the caller they go to a buffer of our own and are dropped.
  char own[256];
  char* terms = highlight != nullptr && capacity > 0 ? highlight : own;
  int termRoom = highlight != nullptr && capacity > 0 ? capacity : static_cast<int>(sizeof own);
  terms[0] = '\0';
  int termLength = 0, termCount = 0;
  int dummyIds[1];
  unsigned int dummyRanks[1];
  if (table->QXRetrieve(count > 0 ? rowIds : dummyIds, count > 0 ? ranks : dummyRanks, scratch.data(), filled,
                        total, start, count, 1, &terms, &termLength, &termCount, termRoom, whereText.c_str(),
                        orderText.c_str()) != 0) {
    hzSetError(err, table->GetErrorText());
    hzLog(std::string("\tError: ") + table->GetErrorText());
    return 1;
  }
  endTerms(terms, termRoom, termLength, termCount);
  hzLog("\t\tfilled: " + std::to_string(*filled) + ", total count: " + std::to_string(*total));
  hzLogEnd("hwzi_submitQuery");
  return 0;
}

namespace {

// The where and order texts of a query given as a user's words and
// filters; 1 with a text when they do not compose.
int composeFor(char* err, HwziHandle* h, int volumeId, int tableId, int titleOnly, const char* fileType,
               const char* extensions, const char* folders, const char* dateFrom, const char* dateTo,
               const QueryFieldConditions* conditions, const char* orderField, int descending,
               const char* groupField, const char* words, const char* excludedWords, std::string& where,
               std::string& order) {
  QueryRequest r;
  r.volumeId = volumeId;
  r.tableId = tableId;
  r.titleOnly = (titleOnly & 0xFF) != 0;
  r.fileType = fileType;
  r.extensions = extensions;
  r.folders = folders;
  r.dateFrom = dateFrom;
  r.dateTo = dateTo;
  r.conditions = conditions;
  r.orderField = orderField;
  r.descending = (descending & 0xFF) != 0;
  r.groupField = groupField;
  r.words = words;
  r.excludedWords = excludedWords;
  if (volumeId == HWZI_VOLUME_HIST && !isBlankText(words)) r.historyCacheCountLimit = hzPipeline().historyCacheCountLimit();
  std::string why;
  LabelLookup label = [h](const std::string& name, std::string& number, std::string& e) {
    return hzLabelNumber(h, name, number, e);
  };
  if (composeQuery(r, label, where, order, why) != 0) {
    hzSetError(err, why);
    return 1;
  }
  return 0;
}

}  // namespace

int hwzi_submitQuery2(char* err, HwziHandle* h, int volumeId, int tableId, int* rowIds, unsigned int* ranks,
                      int* filled, int* total, char* highlight, int capacity, int start, int count, int,
                      int titleOnly, const char* fileType, const char* extensions, const char* folders,
                      const char* dateFrom, const char* dateTo, const QueryFieldConditions* conditions,
                      const char* orderField, int descending, const char* groupField, const char* words,
                      const char* excludedWords) {
  hzLog(std::string("* hwzi_submitQuery2(") + (words != nullptr ? words : "") + ") start");
  if (refusePage(err, rowIds, ranks, filled, total, capacity, start, count)) return 1;
  TS_Manager* table = hzTakeTable(err, h, volumeId, tableId);
  if (table == nullptr) return 1;
  std::string where, order;
  if (composeFor(err, h, volumeId, tableId, titleOnly, fileType, extensions, folders, dateFrom, dateTo, conditions,
                 orderField, descending, groupField, words, excludedWords, where, order) != 0)
    return 1;
  // Meta fields are loaded once; a failure shows in the retrieval if at all.
  if (groupField != nullptr && *groupField != '\0')
    table->LoadMetaField(groupField);
  else if (orderField != nullptr && *orderField != '\0')
    table->LoadMetaField(orderField);
  // The count just before this search in the same run may have ranked
  // every match of this very query: its page is then a slice of that.
  KeptMatches kept;
  if (hzRefuseUninitialized(err)) return 1;
  if (highlight != nullptr && capacity == kKeptTermRoom &&
      hzTakeKeptMatches(h, volumeId, tableId, where, order, &kept)) {
    hzLog("\tvolume id: " + std::to_string(volumeId));
    hzLog("\ttable id: " + std::to_string(tableId));
    hzLog("\twhere: " + where);
    hzLog("\tthe count's matches");
    pageOfKept(kept, rowIds, ranks, filled, total, highlight, start, count);
    hzLog("\t\tfilled: " + std::to_string(*filled) + ", total count: " + std::to_string(*total));
  } else if (hwzi_submitQuery(err, h, volumeId, tableId, rowIds, ranks, filled, total, highlight, capacity, start,
                              count, where.c_str(), order.c_str()) != 0) {
    return 1;
  }
  if (highlight != nullptr && capacity > 0) {
    if (isBlankText(words)) {
      highlight[0] = '\0';
    } else if (isBlankText(highlight)) {
      int length = 0;
      if (table->CookUserQuery(highlight, &length, words, capacity) != 0) {
        hzSetError(err, table->GetErrorText());
        return 1;
      }
    }
  }
  hzLogEnd("hwzi_submitQuery2");
  return 0;
}

// The grouped count of fieldCount fields over one selection of the
// matches: the facets of a page ask for several fields of the same query,
// and the search is most of what a count costs.
int hwzi_countFieldGroups(char* err, HwziHandle* h, int volumeId, int tableId, int titleOnly, const char* fileType,
                          const char* extensions, const char* folders, const char* dateFrom, const char* dateTo,
                          const QueryFieldConditions* conditions, const char* words, const char* excludedWords,
                          int fieldCount, const char* const* fields, const int* prefixLengths, int* groups,
                          char*** values, int** counts, int* total) {
  hzLog(std::string("* hwzi_countFieldGroups(") + (words != nullptr ? words : "") + ") start");
  if (hzRefuseUninitialized(err)) return 1;
  bool refused = fieldCount < 1 || fieldCount > HWZI_MAX_GROUP_FIELDS || fields == nullptr ||
                 prefixLengths == nullptr || groups == nullptr || values == nullptr || counts == nullptr ||
                 total == nullptr;
  for (int f = 0; !refused && f < fieldCount; ++f)
    refused = fields[f] == nullptr || *fields[f] == '\0' || prefixLengths[f] < 0;
  if (refused) {
    hzSetError(err, "invalid argument");
    return 1;
  }
  TS_Manager* table = hzTakeTable(err, h, volumeId, tableId);
  if (table == nullptr) return 1;
  std::string where, order;
  if (composeFor(err, h, volumeId, tableId, titleOnly, fileType, extensions, folders, dateFrom, dateTo, conditions,
                 nullptr, 0, nullptr, words, excludedWords, where, order) != 0)
    return 1;
  // Every match, unranked: only the counts leave the engine. Room for as
  // many as the table held a moment ago, so that one search finds them
  // all; a table that grew since is asked once more with the total as the
  // room.
  std::vector<int> ids;
  int filled = 0, matches = 0, records = 0;
  if (table->RecordRoom(&records) != 0 || records < 0 || records > kMatchRoom) records = 0;
  // When the next request of the run is a search waiting, it is most likely
  // this page's search of the same query: ranking every match once serves
  // both.
  KeptMatches kept;
  int r = 1;
  if (hzMayKeepMatches() && records > 0 && rankAllMatches(table, records, where, order, kept) == 0) {
    ids = kept.ids;
    r = 0;
    kept.handle = h;
    kept.volumeId = volumeId;
    kept.tableId = tableId;
    kept.where = where;
    kept.order = order;
    hzKeepMatches(std::move(kept));
  } else {
    r = table->SelectUnranked(ids, &filled, &matches, records, where.c_str());
    if (r == 0 && matches > filled) r = table->SelectUnranked(ids, &filled, &matches, 0, where.c_str());
  }
  if (r != 0) {
    hzSetError(err, table->GetErrorText());
    hzLog(std::string("\tError: ") + table->GetErrorText());
    return 1;
  }
  // In record order once for all the fields: the stored values are read
  // in runs of neighbouring records.
  if (!std::is_sorted(ids.begin(), ids.end())) std::sort(ids.begin(), ids.end());
  std::vector<std::map<std::string, int>> byValue(static_cast<size_t>(fieldCount));
  for (int f = 0; f < fieldCount; ++f)
    if (hzCountColumn(err, h, table, static_cast<int>(ids.size()), ids.data(), fields[f], prefixLengths[f],
                      &byValue[static_cast<size_t>(f)]) != 0)
      return 1;
  // The answer replaces the column in the handle's arena.
  h->answers.Reset(kGroupArena);
  auto outOfMemory = [&] {
    hzSetError(err, "out of memory");
    return 1;
  };
  for (int f = 0; f < fieldCount; ++f) {
    const std::map<std::string, int>& counted = byValue[static_cast<size_t>(f)];
    char** names = reinterpret_cast<char**>(h->answers.Alloc(static_cast<int>(sizeof(char*) * (counted.size() + 1))));
    int* numbers = reinterpret_cast<int*>(h->answers.Alloc(static_cast<int>(sizeof(int) * (counted.size() + 1))));
    if (names == nullptr || numbers == nullptr) return outOfMemory();
    int g = 0;
    for (const auto& [value, n] : counted) {
      char* copy = h->answers.Alloc(static_cast<int>(value.size()) + 1);
      if (copy == nullptr) return outOfMemory();
      memcpy(copy, value.c_str(), value.size() + 1);
      names[g] = copy;
      numbers[g++] = n;
    }
    groups[f] = g;
    values[f] = names;
    counts[f] = numbers;
    hzLog(std::string("\t\t") + fields[f] + " groups: " + std::to_string(g));
  }
  *total = static_cast<int>(ids.size());
  hzLog("\t\ttotal count: " + std::to_string(*total));
  hzLogEnd("hwzi_countFieldGroups");
  return 0;
}

extern "C" {
int HWZI_SubmitQuery(char* err, HwziHandle* h, int volumeId, int tableId, int* rowIds, unsigned int* ranks,
                     int* filled, int* total, char* highlight, int capacity, int start, int count, const char* where,
                     const char* order) {
  return hzGuard(err, [&] {
    return hwzi_submitQuery(err, h, volumeId, tableId, rowIds, ranks, filled, total, highlight, capacity, start,
                            count, where, order);
  });
}
int HWZI_SubmitQuery2(char* err, HwziHandle* h, int volumeId, int tableId, int* rowIds, unsigned int* ranks,
                      int* filled, int* total, char* highlight, int capacity, int start, int count, int reserved,
                      int titleOnly, const char* fileType, const char* extensions, const char* folders,
                      const char* dateFrom, const char* dateTo, const QueryFieldConditions* conditions,
                      const char* orderField, int descending, const char* groupField, const char* words,
                      const char* excludedWords) {
  return hzGuard(err, [&] {
    return hwzi_submitQuery2(err, h, volumeId, tableId, rowIds, ranks, filled, total, highlight, capacity, start,
                             count, reserved, titleOnly, fileType, extensions, folders, dateFrom, dateTo, conditions,
                             orderField, descending, groupField, words, excludedWords);
  });
}
int HWZI_CountFieldValues(char* err, HwziHandle* h, int volumeId, int tableId, int titleOnly, const char* fileType,
                          const char* extensions, const char* folders, const char* dateFrom, const char* dateTo,
                          const QueryFieldConditions* conditions, const char* words, const char* excludedWords,
                          const char* field, int prefixLength, int* groups, char*** values, int** counts,
                          int* total) {
  return hzGuard(err, [&] {
    return hwzi_countFieldGroups(err, h, volumeId, tableId, titleOnly, fileType, extensions, folders, dateFrom,
                                 dateTo, conditions, words, excludedWords, 1, &field, &prefixLength, groups, values,
                                 counts, total);
  });
}
int HWZI_CountFieldGroups(char* err, HwziHandle* h, int volumeId, int tableId, int titleOnly, const char* fileType,
                          const char* extensions, const char* folders, const char* dateFrom, const char* dateTo,
                          const QueryFieldConditions* conditions, const char* words, const char* excludedWords,
                          int fieldCount, const char* const* fields, const int* prefixLengths, int* groups,
                          char*** values, int** counts, int* total) {
  return hzGuard(err, [&] {
    return hwzi_countFieldGroups(err, h, volumeId, tableId, titleOnly, fileType, extensions, folders, dateFrom,
                                 dateTo, conditions, words, excludedWords, fieldCount, fields, prefixLengths, groups,
                                 values, counts, total);
  });
}
}
