// Highlight schemes: per handle, one slot per table id 0..63. Each set
// operation first empties its part of every slot, so a handle carries at
// most one table's words and one table's field set. A table id outside the
// slots, more names than a field list may hold, or a size outside
// 0..HWZI_MAX_FIELD_SIZE is refused before any slot changes, so a later
// read never sizes a buffer from a caller's wild number.
#include <string>

#include "indexer/hwzi.h"
#include "indexer/hz-frame.h"
#include "indexer/hz-handle.h"

namespace {

bool refuseSlot(char* err, HwziHandle* h, int tableId) {
  if (h == nullptr) {
    hzSetError(err, "invalid handle");
    return true;
  }
  if (!isValidTableId(tableId)) {
    hzSetError(err, "no such table ID");
    return true;
  }
  return false;
}

}  // namespace

int hwzi_setHighlightSchemeKeyword(char* err, HwziHandle* h, int, int tableId, const char* words,
                                   const char* startMarker, const char* endMarker) {
  if (refuseSlot(err, h, tableId)) return 1;
  for (HighlightSlot& s : h->highlight) {
    s.words.clear();
    s.startMarker.clear();
    s.endMarker.clear();
  }
  HighlightSlot& slot = h->highlight[tableId];
  slot.words = words != nullptr ? words : "";
  slot.startMarker = startMarker != nullptr ? startMarker : "";
  slot.endMarker = endMarker != nullptr ? endMarker : "";
  return 0;
}

int hwzi_setHighlightSchemeField(char* err, HwziHandle* h, int, int tableId, const char* fields, const int* sizes) {
  if (refuseSlot(err, h, tableId)) return 1;
  std::vector<std::string> names = splitFieldList(fields);
  if (names.size() > static_cast<size_t>(HwziHandle::kSlots)) {
    hzSetError(err, "too many fields (" + std::to_string(names.size()) + ", at most " +
                        std::to_string(HwziHandle::kSlots) + ")");
    return 1;
  }
  if (!names.empty() && sizes == nullptr) {
    hzSetError(err, "invalid argument");
    return 1;
  }
  for (size_t k = 0; k < names.size(); ++k) {
    if (sizes[k] < 0 || sizes[k] > HWZI_MAX_FIELD_SIZE) {
      hzSetError(err, "field size out of range (" + std::to_string(sizes[k]) + ")");
      return 1;
    }
  }
  for (HighlightSlot& s : h->highlight) {
    s.fields.clear();
    s.sizes.clear();
  }
  HighlightSlot& slot = h->highlight[tableId];
  for (size_t k = 0; k < names.size(); ++k) {
    slot.fields.insert(names[k]);
    slot.sizes[names[k]] = sizes[k];
  }
  return 0;
}

int hwzi_unsetHighlightScheme(char* err, HwziHandle* h, int, int tableId) {
  if (refuseSlot(err, h, tableId)) return 1;
  for (HighlightSlot& s : h->highlight) s = HighlightSlot();
  return 0;
}

extern "C" {
int HWZI_SetHighlightSchemeKeyword(char* err, HwziHandle* h, int volumeId, int tableId, const char* words,
                                   const char* startMarker, const char* endMarker) {
  return hzGuard(err, [&] {
    return hwzi_setHighlightSchemeKeyword(err, h, volumeId, tableId, words, startMarker, endMarker);
  });
}
int HWZI_SetHighlightSchemeField(char* err, HwziHandle* h, int volumeId, int tableId, const char* fields,
                                 const int* sizes) {
  return hzGuard(err, [&] { return hwzi_setHighlightSchemeField(err, h, volumeId, tableId, fields, sizes); });
}
int HWZI_UnsetHighlightScheme(char* err, HwziHandle* h, int volumeId, int tableId) {
  return hzGuard(err, [&] { return hwzi_unsetHighlightScheme(err, h, volumeId, tableId); });
}
}
