// Item operations: reading, writing and deleting single records through a
// handle's tables.
//
// Every field list is counted before it is bound: more names than the
// handle has value slots (one fewer for HWZI_SetItemByKey, which puts KEY in
// front) is refused, for in-process callers as for the socket server. A
// column read takes at most HWZI_MAX_COUNT rows. HWZI_SetItemByKey tests the
// key and writes under indexWriteMutex, like every per-item indexer, so two
// writers of one new key never insert it twice.
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <bit>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "indexer/hwzi.h"
#include "indexer/hz-frame.h"
#include "indexer/hz-handle.h"
#include "indexer/hz-items.h"
#include "indexer/hz-locks.h"

namespace {

constexpr int kColumnArena = 0x80000;
constexpr int kMetaSlot = 15;
constexpr int kColumnFailures = 6;
// Records whose stored meta values one read of a grouped count takes.
constexpr int kMetaRun = 4096;

// The number of names, or -1 after writing why the list is refused.
int countNames(char* err, size_t n, int most) {
  if (n > static_cast<size_t>(most)) {
    hzSetError(err, "too many fields (" + std::to_string(n) + ", at most " + std::to_string(most) + ")");
    return -1;
  }
  return static_cast<int>(n);
}

int countFields(char* err, const char* fields, int most) { return countNames(err, splitFieldList(fields).size(), most); }

bool arraysGiven(char* err, int n, char** values, int* lengths) {
  if (n > 0 && (values == nullptr || lengths == nullptr)) {
    hzSetError(err, "invalid argument");
    return false;
  }
  return true;
}

int tableFailure(char* err, TS_Manager* table) {
  hzSetError(err, table->GetErrorText());
  return 1;
}

// Frees the previous answers and keeps copies of these, each followed by a
// zero byte.
void copyItemValues(HwziHandle* h, int n, char** values, int* lengths) {
  for (auto& v : h->values) v.reset();
  for (int i = 0; i < n; ++i) {
    size_t length = lengths[i] > 0 ? static_cast<size_t>(lengths[i]) : 0;
    h->values[i].reset(new char[length + 1]);
    if (length > 0 && values[i] != nullptr) memcpy(h->values[i].get(), values[i], length);
    h->values[i][length] = '\0';
    lengths[i] = static_cast<int>(length);
    values[i] = h->values[i].get();
  }
}

int applyHighlightScheme(char* err, HwziHandle* h, TS_Manager* table, int tableId,
                         const std::vector<std::string>& names, char** values, int* lengths) {
  for (auto& v : h->highlighted) v.reset();
  const HighlightSlot& slot = h->highlight[tableId];
  for (size_t i = 0; i < names.size(); ++i) {
    if (slot.fields.count(names[i]) == 0) continue;
    auto size = slot.sizes.find(names[i]);
    int64_t room = size != slot.sizes.end() && size->second > 0 ? size->second
                                                                 : static_cast<int64_t>(lengths[i]) * 5 / 4 + 1024;
    if (room >= INT_MAX) {
      hzSetError(err, "value too long to highlight");
      return 1;
    }
    h->highlighted[i].reset(new char[static_cast<size_t>(room) + 1]);
    char* out = h->highlighted[i].get();
    out[0] = '\0';
    if (table->SummarizeText(slot.words.c_str(), values[i], lengths[i], slot.startMarker.c_str(),
                             slot.endMarker.c_str(), out, static_cast<int>(room) + 1, &lengths[i]) != 0)
      return tableFailure(err, table);
    values[i] = out;
  }
  return 0;
}

enum ReadBy { kByKey, kByID };

int readItem(char* err, HwziHandle* h, int volumeId, int tableId, ReadBy by, const char* key, int rowId,
             const char* fields, char** values, int* lengths) {
  if (hzRefuseUninitialized(err)) return 1;
  // Split once: the count bounds the arrays, the names pick the
  // highlighted fields.
  const std::vector<std::string> names = splitFieldList(fields);
  int n = countNames(err, names.size(), HwziHandle::kSlots);
  if (n < 0 || !arraysGiven(err, n, values, lengths)) return 1;
  TS_Manager* table = hzTakeTable(err, h, volumeId, tableId);
  if (table == nullptr) return 1;
  if (table->BindField(fields) != 0) return tableFailure(err, table);
  for (int i = 0; i < n; ++i) {
    values[i] = nullptr;
    lengths[i] = 0;
  }
  int failed = by == kByKey ? table->GetByKey(key != nullptr ? key : "", values, lengths)
                            : table->GetByID(rowId, values, lengths);
  if (failed) return tableFailure(err, table);
  copyItemValues(h, n, values, lengths);
  return applyHighlightScheme(err, h, table, tableId, names, values, lengths);
}

// Delete and update share their frame: the log lines and the table.
template <class Call>
int writeOperation(char* err, HwziHandle* h, int volumeId, int tableId, const char* name, const char* fields,
                   char** values, int* lengths, Call call) {
  hzLogStart(name);
  TS_Manager* table = nullptr;
  if (fields != nullptr) {
    int n = countFields(err, fields, HwziHandle::kSlots);
    if (n < 0 || !arraysGiven(err, n, values, lengths)) return 1;
  }
  table = hzTakeTable(err, h, volumeId, tableId);
  if (table == nullptr) return 1;
  if ((fields != nullptr && table->BindField(fields) != 0) || call(table) != 0) return tableFailure(err, table);
  hzLogEnd(name);
  return 0;
}

// A meta value's text as a column holds it: the printed text in a slot of
// kMetaSlot bytes; for the integer extension field the number's four bytes
// in little-endian order instead (a text up to its first zero byte).
void metaSlotText(const char* printed, bool integer, char* slot) {
  snprintf(slot, kMetaSlot, "%s", printed);
  if (!integer) return;
  uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(strtol(slot, nullptr, 10)));
  for (int b = 0; b < 4; ++b) slot[b] = static_cast<char>((v >> (8 * b)) & 0xFF);
  slot[4] = '\0';
}

// One record's meta value into its slot; an empty slot and 1 when it
// cannot be read.
int readMetaSlot(TS_Manager* table, const char* field, int rowId, bool integer, char* slot) {
  char printed[kMetaSlot];
  slot[0] = '\0';
  if (table->PrintMetaValue(field, rowId, printed, kMetaSlot) != 0) return 1;
  metaSlotText(printed, integer, slot);
  return 0;
}

bool integerMetaField(const char* field) { return strcmp(field, "EXT_INT") == 0 || strcmp(field, "A_EXT_INT") == 0; }

void countValue(std::map<std::string, int>* byValue, const char* text, int prefixLength, int n) {
  size_t length = strlen(text);
  if (prefixLength > 0 && length > static_cast<size_t>(prefixLength)) length = static_cast<size_t>(prefixLength);
  (*byValue)[std::string(text, length)] += n;
}


// Counts of stored meta values (at most 8 bytes each): open addressing
// over a power-of-two table that doubles at half full, as a category's
// matches hold few distinct values and every match is counted. A value
// and its count share one slot, so a probe touches one cache line.
class StoredCounts {
 public:
  StoredCounts() : slots_(64) {}
  void add(uint64_t key, int n) {
    size_t mask = slots_.size() - 1, i = slot(key) & mask;
    while (slots_[i].count != 0 && slots_[i].key != key) i = (i + 1) & mask;
    Slot& s = slots_[i];
    if (s.count == 0) {
      s.key = key;
      if (2 * ++used_ > slots_.size()) {
        s.count = n;
        grow();
        return;
      }
    }
    s.count += n;
  }
  template <class Visit>
  void each(Visit visit) const {
    for (const Slot& s : slots_)
      if (s.count != 0) visit(s.key, s.count);
  }

 private:
  struct Slot {
    uint64_t key = 0;
    int count = 0;  // 0: a free slot
  };
  static size_t slot(uint64_t key) { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32); }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    slots_.swap(old);
    used_ = 0;
    for (const Slot& s : old)
      if (s.count != 0) add(s.key, s.count);
  }
  std::vector<Slot> slots_;
  size_t used_ = 0;
};

// The stored value of width bytes at p in the first bytes of a number (as
// PrintStoredMetaValue reads it). The common widths are read by one load
// of their size and placed by shifting: a copy into part of a number in
// memory would make the following read of the whole number wait for it.
template <class Narrow>
inline uint64_t placed(const char* p) {
  Narrow n;
  memcpy(&n, p, sizeof n);
  if constexpr (std::endian::native == std::endian::little) return n;
  else return static_cast<uint64_t>(n) << (64 - 8 * sizeof n);
}
inline uint64_t storedValue(const char* p, int width) {
  switch (width) {
    case 8: return placed<uint64_t>(p);
    case 4: return placed<uint32_t>(p);
    case 2: return placed<uint16_t>(p);
    case 1: return placed<uint8_t>(p);
    default: {
      uint64_t v = 0;
      memcpy(&v, p, static_cast<size_t>(width));
      return v;
    }
  }
}

}  // namespace

TS_Manager* hzTakeTable(char* err, HwziHandle* h, int volumeId, int tableId) {
  if (h == nullptr) {
    hzSetError(err, "invalid handle");
    return nullptr;
  }
  TS_Manager* table = h->tables.GetTable(volumeId, tableId);
  if (table == nullptr) hzSetError(err, h->tables.GetErrorText());
  return table;
}

int hwzi_setItemByKey(char* err, HwziHandle* h, int volumeId, int tableId, const char* key, const char* fields,
                      char** values, int* lengths) {
  hzLogStart("hwzi_setItemByKey");
  int n = countFields(err, fields, HwziHandle::kSlots - 1);
  if (n < 0 || !arraysGiven(err, n, values, lengths)) return 1;
  if (key == nullptr) {
    hzSetError(err, "invalid argument");
    return 1;
  }
  TS_Manager* table = hzTakeTable(err, h, volumeId, tableId);
  if (table == nullptr) return 1;
  std::lock_guard<std::timed_mutex> guard(indexWriteMutex);
  bool exists = false;
  if (table->ExistsByKey(key, &exists) != 0) return tableFailure(err, table);
  if (exists) {
    if (table->BindField(fields) != 0 || table->UpdateByKey(key, values, lengths) != 0)
      return tableFailure(err, table);
  } else {
    std::string keyFields = std::string("KEY ") + (fields != nullptr ? fields : "");
    std::string keyText = key;
    std::vector<char*> allValues{keyText.data()};
    std::vector<int> allLengths{static_cast<int>(keyText.size())};
    for (int i = 0; i < n; ++i) {
      allValues.push_back(values[i]);
      allLengths.push_back(lengths[i]);
    }
    if (table->BindField(keyFields.c_str()) != 0 || table->Insert(allValues.data(), allLengths.data()) != 0)
      return tableFailure(err, table);
  }
  hzLogEnd("hwzi_setItemByKey");
  return 0;
}

int hwzi_getFieldColumnByIDs(char* err, HwziHandle* h, int volumeId, int tableId, int count, const int* rowIds,
                             const char* field, char** values) {
  if (hzRefuseUninitialized(err)) return 1;
  if (count < 0 || count > HWZI_MAX_COUNT) {
    hzSetError(err, "count out of range (" + std::to_string(count) + ")");
    return 1;
  }
  if (field == nullptr || (count > 0 && (rowIds == nullptr || values == nullptr))) {
    hzSetError(err, "invalid argument");
    return 1;
  }
  TS_Manager* table = hzTakeTable(err, h, volumeId, tableId);
  if (table == nullptr) return 1;
  return hzReadColumn(err, h, table, count, rowIds, field, values);
}

int hzReadColumn(char* err, HwziHandle* h, TS_Manager* table, int count, const int* rowIds, const char* field,
                 char** values) {
  h->answers.Reset(kColumnArena);
  bool meta = false;
  table->IsMetaField(field, &meta);
  int failures = 0;
  auto failedRow = [&]() { return ++failures >= kColumnFailures; };
  if (meta) {
    bool integer = integerMetaField(field);
    if (table->LoadMetaField(field) != 0) return tableFailure(err, table);
    char* slots = h->answers.Alloc(count * kMetaSlot);
    if (slots == nullptr && count > 0) {
      hzSetError(err, "out of memory");
      return 1;
    }
    for (int i = 0; i < count; ++i) {
      char* slot = slots + static_cast<ptrdiff_t>(i) * kMetaSlot;
      if (readMetaSlot(table, field, rowIds[i], integer, slot) != 0 && failedRow()) return tableFailure(err, table);
      values[i] = slot;
    }
    return 0;
  }
  if (table->BindField(field) != 0) return tableFailure(err, table);
  for (int i = 0; i < count; ++i) {
    char* value = nullptr;
    int length = 0;
    char* copy;
    if (table->GetByID(rowIds[i], &value, &length) != 0) {
      if (failedRow()) return tableFailure(err, table);
      copy = h->answers.Alloc(1);
      if (copy != nullptr) copy[0] = '\0';
    } else {
      size_t n = value != nullptr && length > 0 ? strnlen(value, static_cast<size_t>(length)) : 0;
      copy = h->answers.Alloc(static_cast<int>(n) + 1);
      if (copy != nullptr) {
        if (n > 0) memcpy(copy, value, n);
        copy[n] = '\0';
      }
    }
    if (copy == nullptr) {
      hzSetError(err, "out of memory");
      return 1;
    }
    values[i] = copy;
  }
  return 0;
}

int hzCountColumn(char* err, HwziHandle* h, TS_Manager* table, int count, const int* rowIds, const char* field,
                  int prefixLength, std::map<std::string, int>* byValue) {
  byValue->clear();
  bool meta = false;
  table->IsMetaField(field, &meta);
  if (!meta) {
    std::vector<char*> column(static_cast<size_t>(count > 0 ? count : 0) + 1);
    if (hzReadColumn(err, h, table, count, rowIds, field, column.data()) != 0) return 1;
    for (int i = 0; i < count; ++i) countValue(byValue, column[i], prefixLength, 1);
    return 0;
  }
  const bool integer = integerMetaField(field);
  if (table->LoadMetaField(field) != 0) return tableFailure(err, table);
  // One kernel call per run of neighbouring records and one print per
  // distinct stored value, in place of a read and a print per record: a
  // category's matches are many, their distinct values few.
  std::vector<int> ids(rowIds, rowIds + (count > 0 ? count : 0));
  if (!std::is_sorted(ids.begin(), ids.end())) std::sort(ids.begin(), ids.end());
  StoredCounts stored;  // a field's values all have one width
  int storedWidth = 0, failures = 0;
  // Only the span a read fills is read back: the room is not cleared, so a
  // count of a few matches does not pay for a run's whole room.
  const auto run = std::make_unique_for_overwrite<uint64_t[]>(static_cast<size_t>(kMetaRun));
  char slot[kMetaSlot];
  for (size_t i = 0; i < ids.size();) {
    const int first = ids[i];
    size_t j = i;
    while (j < ids.size() && ids[j] - first < kMetaRun) ++j;
    const int span = ids[j - 1] - first + 1;
    int bytes = 0, width = 0;
    const bool read = first >= 0 &&
                      table->ReadMetaValues(field, first, span, run.get(), static_cast<int>(sizeof(uint64_t)) * span,
                                            &bytes, &width) == 0 &&
                      width >= 1 && width <= static_cast<int>(sizeof(uint64_t)) && bytes >= span * width &&
                      (storedWidth == 0 || width == storedWidth);
    if (read) {
      storedWidth = width;
      const char* base = reinterpret_cast<const char*>(run.get());
      for (size_t k = i; k < j; ++k)
        stored.add(storedValue(base + static_cast<ptrdiff_t>(ids[k] - first) * width, width), 1);
    } else {
      // A run that cannot be read at once is read record by record, as the
      // column is.
      for (size_t k = i; k < j; ++k) {
        if (readMetaSlot(table, field, ids[k], integer, slot) != 0 && ++failures >= kColumnFailures)
          return tableFailure(err, table);
        countValue(byValue, slot, prefixLength, 1);
      }
    }
    i = j;
  }
  int failed = 0;
  stored.each([&](uint64_t value, int n) {
    char printed[kMetaSlot];
    slot[0] = '\0';
    if (failed) return;
    if (table->PrintStoredMetaValue(field, &value, storedWidth, printed, kMetaSlot) == 0)
      metaSlotText(printed, integer, slot);
    else if ((failures += n) >= kColumnFailures)  // each of its records would have failed alone
      failed = 1;
    countValue(byValue, slot, prefixLength, n);
  });
  if (failed) return tableFailure(err, table);
  return 0;
}

extern "C" {
int HWZI_DeleteItemByKey(char* err, HwziHandle* h, int volumeId, int tableId, const char* key) {
  return hzGuard(err, [&] {
    return writeOperation(err, h, volumeId, tableId, "hwzi_deleteItemByKey", nullptr, nullptr, nullptr,
                          [&](TS_Manager* t) { return t->DeleteByKey(key != nullptr ? key : ""); });
  });
}
int HWZI_DeleteItemByID(char* err, HwziHandle* h, int volumeId, int tableId, int rowId) {
  return hzGuard(err, [&] {
    return writeOperation(err, h, volumeId, tableId, "hwzi_deleteItemByID", nullptr, nullptr, nullptr,
                          [&](TS_Manager* t) { return t->DeleteByID(rowId); });
  });
}
int HWZI_DeleteItemSelection(char* err, HwziHandle* h, int volumeId, int tableId, const char* where, int* count) {
  return hzGuard(err, [&] {
    int scratch = 0;
    return writeOperation(err, h, volumeId, tableId, "hwzi_deleteItemSelection", nullptr, nullptr, nullptr,
                          [&](TS_Manager* t) {
                            return t->DeleteByExpr(where != nullptr ? where : "", count != nullptr ? count : &scratch);
                          });
  });
}
int HWZI_UpdateItemByKey(char* err, HwziHandle* h, int volumeId, int tableId, const char* key, const char* fields,
                         char** values, int* lengths) {
  return hzGuard(err, [&] {
    return writeOperation(err, h, volumeId, tableId, "hwzi_updateItemByKey", fields != nullptr ? fields : "", values,
                          lengths, [&](TS_Manager* t) { return t->UpdateByKey(key != nullptr ? key : "", values, lengths); });
  });
}
int HWZI_UpdateItemByID(char* err, HwziHandle* h, int volumeId, int tableId, int rowId, const char* fields,
                        char** values, int* lengths) {
  return hzGuard(err, [&] {
    return writeOperation(err, h, volumeId, tableId, "hwzi_updateItemByID", fields != nullptr ? fields : "", values,
                          lengths, [&](TS_Manager* t) { return t->UpdateByID(rowId, values, lengths); });
  });
}
int HWZI_UpdateItemSelection(char* err, HwziHandle* h, int volumeId, int tableId, const char* where,
                             const char* fields, char** values, int* lengths, int* count) {
  return hzGuard(err, [&] {
    int scratch = 0;
    return writeOperation(err, h, volumeId, tableId, "hwzi_updateItemSelection", fields != nullptr ? fields : "",
                          values, lengths, [&](TS_Manager* t) {
                            return t->UpdateByExpr(where != nullptr ? where : "", values, lengths,
                                                   count != nullptr ? count : &scratch);
                          });
  });
}
int HWZI_SetItemByKey(char* err, HwziHandle* h, int volumeId, int tableId, const char* key, const char* fields,
                      char** values, int* lengths) {
  return hzGuard(err, [&] { return hwzi_setItemByKey(err, h, volumeId, tableId, key, fields, values, lengths); });
}
int HWZI_GetByKey(char* err, HwziHandle* h, int volumeId, int tableId, const char* key, const char* fields,
                  char** values, int* lengths) {
  return hzGuard(err, [&] { return readItem(err, h, volumeId, tableId, kByKey, key, 0, fields, values, lengths); });
}
int HWZI_GetByID(char* err, HwziHandle* h, int volumeId, int tableId, int rowId, const char* fields, char** values,
                 int* lengths) {
  return hzGuard(err,
                 [&] { return readItem(err, h, volumeId, tableId, kByID, nullptr, rowId, fields, values, lengths); });
}
int HWZI_GetFieldColumnByIDs(char* err, HwziHandle* h, int volumeId, int tableId, int count, const int* rowIds,
                             const char* field, char** values) {
  return hzGuard(err,
                 [&] { return hwzi_getFieldColumnByIDs(err, h, volumeId, tableId, count, rowIds, field, values); });
}
}
