// Item count and labels.
//
// A new label takes the highest NUMBER plus one (0 in an empty table), and
// attaching or detaching reads an item's LABEL list and writes it back.
// Both are a read followed by a write, so every label operation that writes
// runs under one process mutex: concurrent connection threads never give two
// labels one number or one name twice, and never lose an attached label.
// Deleting a label only empties its NAME, so its number is never reused.
#include "indexer/hz-labels.h"

#include <stdio.h>
#include <string.h>

#include <mutex>
#include <string>
#include <vector>

#include "indexer/hwzi.h"
#include "indexer/hz-frame.h"
#include "indexer/hz-items.h"

namespace {

// Labels live in this one table whatever table the item is in, so attaching or detaching works on
// two tables of the handle.
constexpr int kLabelVolume = HWZI_VOLUME_MAIL, kLabelTable = HWZI_TABLE_LABEL;
constexpr int kLabelArena = 262144;

// Held from an operation's first read to its last write. It is not recursive: labelItem relies on
// its caller's hold and must not lock it again. The listing and the lookup by number do not take
// it.
std::mutex labelMutex;

// Builds the condition that finds a label by name. The name is escaped before it is put between
// the quotes, so that a quote inside it does not end the literal. The name must not be null;
// callers pass it through refuseEmptyName first or take it from a std::string.
std::string nameExpression(const char* name) {
  std::string escaped;
  escapeQueryLiteral(name, escaped);
  return "NAME = '" + escaped + "'";
}

// A field's text ends at its length or at the first zero byte, whichever comes first: the bytes 3,
// zero, x with length 3 give "3". A null value or a length of zero or less gives an empty text.
std::string valueText(const char* value, int length) {
  if (value == nullptr || length <= 0) return "";
  return std::string(value, strnlen(value, static_cast<size_t>(length)));
}

int tableFailure(char* err, TS_Manager* table) {
  hzSetError(err, table->GetErrorText());
  return HWZI_FAIL;
}

// Returns true when the name was refused, with the error already set. An empty NAME is the mark of
// a deleted label, so it can never name a live one.
bool refuseEmptyName(char* err, const char* name) {
  if (name != nullptr && *name != '\0') return false;
  hzSetError(err, "empty label name not allowed");
  return true;
}

// Caller holds labelMutex.
int labelItem(char* err, HwziHandle* h, int volumeId, int tableId, int rowId, const char* label, int remove) {
  // Used only for the null check: a label table that cannot be had is reported before a fault in
  // the item's table or in the name. hzLabelNumber takes the table again for itself.
  TS_Manager* labels = hzTakeTable(err, h, kLabelVolume, kLabelTable);
  if (labels == nullptr) return HWZI_FAIL;
  TS_Manager* item = hzTakeTable(err, h, volumeId, tableId);
  if (item == nullptr) return HWZI_FAIL;
  // Must come before hzLabelNumber, whose std::string parameter cannot be built from a null
  // pointer.
  if (refuseEmptyName(err, label)) return HWZI_FAIL;
  std::string number, why;
  if (hzLabelNumber(h, label, number, why) != 0) {
    hzSetError(err, why);
    return HWZI_FAIL;
  }
  char* values[1] = {};
  int lengths[1] = {};
  // LABEL is bound after hzLabelNumber has done its own binding of NUMBER, and the binding made
  // here also serves the UpdateByID at the end.
  if (item->BindField("LABEL") != 0 || item->GetByID(rowId, values, lengths) != 0) return tableFailure(err, item);
  std::string old = valueText(values[0], lengths[0]), list;
  bool carried = false;
  size_t at = 0;
  // Splits the old list at blanks and compares whole pieces, so label 1 is not found in "12 7". In
  // the same pass it builds the list a detach would write: "3 12 7" without 12 becomes "3 7".
  while (at < old.size()) {
    size_t end = old.find(' ', at);
    if (end == std::string::npos) end = old.size();
    std::string piece = old.substr(at, end - at);
    at = end + 1;
    // Leading or doubled blanks give empty pieces; skipping them leaves single blanks in the
    // rebuilt list.
    if (piece.empty()) continue;
    if (piece == number) {
      carried = true;
      // Only the low byte of remove counts: 1 detaches, while 256 attaches like 0. The scan goes
      // on after a match, so a number that stands in the list twice is removed both times.
      if (remove & 0xFF) continue;
    }
    if (!list.empty()) list += ' ';
    list += piece;
  }
  if (remove & 0xFF) {
    if (!carried) {
      hzSetError(err, "not labeled such");
      return HWZI_FAIL;
    }
  } else {
    if (carried) {
      hzSetError(err, "already labeled");
      return HWZI_FAIL;
    }
    // Attaching drops the rebuilt list and appends to the old text as it stood: "3 12" and 7 give
    // "3 12 7", and an empty field becomes "7" without a leading blank.
    list = old + (old.empty() ? "" : " ") + number;
  }
  // The update is given a pointer into list, so list must stay alive and unchanged until
  // UpdateByID returns. Detaching the last label writes an empty text of length 0.
  char* newValues[1] = {list.data()};
  int newLengths[1] = {static_cast<int>(list.size())};
  if (item->UpdateByID(rowId, newValues, newLengths) != 0) return tableFailure(err, item);
  return HWZI_OK;
}

}  // namespace

int hzLabelNumber(HwziHandle* h, const std::string& name, std::string& number, std::string& err) {
  char text[HWZI_ERRBUF_SIZE] = "";
  TS_Manager* labels = hzTakeTable(text, h, kLabelVolume, kLabelTable);
  if (labels == nullptr) {
    err = text;
    return 1;
  }
  char* values[1] = {};
  int lengths[1] = {};
  if (labels->BindField("NUMBER") != 0 || labels->GetByExpr(nameExpression(name.c_str()).c_str(), values, lengths)) {
    err = labels->GetErrorText();
    return 1;
  }
  // Going through a number gives one spelling, "007" becoming "7". labelItem needs this because it
  // compares and stores label numbers as text.
  number = std::to_string(strtol(valueText(values[0], lengths[0]).c_str(), nullptr, 10));
  return 0;
}

int hwzi_getItemCount(char* err, HwziHandle* h, int volumeId, int tableId, int* count) {
  if (hzRefuseUninitialized(err)) return HWZI_FAIL;
  TS_Manager* table = hzTakeTable(err, h, volumeId, tableId);
  if (table == nullptr) return HWZI_FAIL;
  // A caller may pass a null count; the table is then still asked, so its errors are still
  // reported.
  int scratch = 0;
  if (table->GetRecordCount(count != nullptr ? count : &scratch) != 0) return tableFailure(err, table);
  return HWZI_OK;
}

int hwzi_labelItemByID(char* err, HwziHandle* h, int volumeId, int tableId, int rowId, const char* label,
                       int remove) {
  if (hzRefuseUninitialized(err)) return HWZI_FAIL;
  std::lock_guard<std::mutex> guard(labelMutex);
  return labelItem(err, h, volumeId, tableId, rowId, label, remove);
}

int hwzi_labelItemByKey(char* err, HwziHandle* h, int volumeId, int tableId, const char* key, const char* label,
                        int remove) {
  if (hzRefuseUninitialized(err)) return HWZI_FAIL;
  TS_Manager* item = hzTakeTable(err, h, volumeId, tableId);
  if (item == nullptr) return HWZI_FAIL;
  // Taken before the key is looked up, so finding the row and rewriting its list happen under one
  // hold.
  std::lock_guard<std::mutex> guard(labelMutex);
  int rowId = 0;
  if (item->GetIDByKey(key != nullptr ? key : "", &rowId) != 0) return tableFailure(err, item);
  return labelItem(err, h, volumeId, tableId, rowId, label, remove) != 0 ? 1 : 0;
}

int hwzi_getLabelList(char* err, HwziHandle* h, int* count, char*** names, char*** times, char*** descriptions) {
  if (hzRefuseUninitialized(err)) return HWZI_FAIL;
  if (count == nullptr || names == nullptr || times == nullptr || descriptions == nullptr) {
    hzSetError(err, "invalid argument");
    return HWZI_FAIL;
  }
  *count = 0;
  TS_Manager* labels = hzTakeTable(err, h, kLabelVolume, kLabelTable);
  if (labels == nullptr) return HWZI_FAIL;
  std::vector<int> ids;
  int filled = 0, total = 0;
  // The empty condition selects the whole table, deleted labels included; the loop below leaves
  // those out. The field order fixes the indexes 0 to 2 used for values and lists.
  if (labels->SelectAll(ids, &filled, &total, 0, 0, "", "") != 0 || labels->BindField("NAME TIME DESCRIPTION") != 0)
    return tableFailure(err, labels);
  // Resetting ends the answers handed out earlier from this handle's arena. It comes after the
  // selection, so a failure up to here leaves them alone.
  h->answers.Reset(kLabelArena);
  int rows = static_cast<int>(ids.size());
  char** lists[3];
  for (char**& list : lists) {
    // Sized for every record, deleted ones too, so the arrays may end with unused places. An empty
    // table still gets one place each, so the caller receives real arrays with a count of 0.
    list = reinterpret_cast<char**>(h->answers.Alloc(static_cast<int>(sizeof(char*)) * (rows > 0 ? rows : 1)));
    if (list == nullptr) {
      hzSetError(err, "out of memory");
      return HWZI_FAIL;
    }
  }
  int stored = 0;
  for (int id : ids) {
    char* values[3] = {};
    int lengths[3] = {};
    if (labels->GetByID(id, values, lengths) != 0) return tableFailure(err, labels);
    // stored does not advance for a deleted label, so the three arrays stay dense and parallel:
    // with the second of three labels deleted, places 0 and 1 are filled and the count is 2.
    if (valueText(values[0], lengths[0]).empty()) continue;
    for (int k = 0; k < 3; ++k) {
      std::string text = valueText(values[k], lengths[k]);
      char* copy = h->answers.Alloc(static_cast<int>(text.size()) + 1);
      if (copy == nullptr) {
        hzSetError(err, "out of memory");
        return HWZI_FAIL;
      }
      memcpy(copy, text.c_str(), text.size() + 1);
      lists[k][stored] = copy;
    }
    ++stored;
  }
  *names = lists[0];
  *times = lists[1];
  *descriptions = lists[2];
  *count = stored;
  return HWZI_OK;
}

int hwzi_getLabelByLabelNO(char* err, HwziHandle* h, int number, char** name, char** time, char** description) {
  if (hzRefuseUninitialized(err)) return HWZI_FAIL;
  TS_Manager* labels = hzTakeTable(err, h, kLabelVolume, kLabelTable);
  if (labels == nullptr) return HWZI_FAIL;
  std::string expr = "NUMBER = '" + std::to_string(number) + "'";
  char* values[3] = {};
  int lengths[3] = {};
  if (labels->BindField("NAME TIME DESCRIPTION") != 0 || labels->GetByExpr(expr.c_str(), values, lengths) != 0)
    return tableFailure(err, labels);
  // Deleting leaves the record and its NUMBER in place, so the lookup can succeed for a deleted
  // label; the empty name is what tells it apart.
  if (valueText(values[0], lengths[0]).empty()) {
    hzSetError(err, "no such label no");
    return HWZI_FAIL;
  }
  if (name != nullptr) *name = values[0];
  if (time != nullptr) *time = values[1];
  if (description != nullptr) *description = values[2];
  return HWZI_OK;
}

// Creates the label, or replaces the description of one that already has this name; its number and
// time then stay as they were. A null description counts as empty and so clears an existing one. A
// deleted label no longer has its name, so setting that name again makes a new label with a new
// number.
int hwzi_setLabel(char* err, HwziHandle* h, const char* label, const char* description) {
  if (hzRefuseUninitialized(err)) return HWZI_FAIL;
  TS_Manager* labels = hzTakeTable(err, h, kLabelVolume, kLabelTable);
  if (labels == nullptr) return HWZI_FAIL;
  if (refuseEmptyName(err, label)) return HWZI_FAIL;
  std::string expr = nameExpression(label), desc = description != nullptr ? description : "";
  // Covers the existence check as well as the insert; otherwise two threads could both find the
  // name missing and both add it.
  std::lock_guard<std::mutex> guard(labelMutex);
  bool exists = false;
  if (labels->ExistsByExpr(expr.c_str(), &exists) != 0) return tableFailure(err, labels);
  if (exists) {
    char* values[1] = {desc.data()};
    int lengths[1] = {static_cast<int>(desc.size())};
    int changed = 0;
    if (labels->BindField("DESCRIPTION") != 0 || labels->UpdateByExpr(expr.c_str(), values, lengths, &changed) != 0)
      return tableFailure(err, labels);
    return HWZI_OK;
  }
  long next = 0;
  char* top[1] = {};
  int topLength[1] = {};
  if (labels->GetTopByField("", "NUMBER", top, topLength) != 0) {
    // The failure is told by its text: "no record" means an empty table, and next stays 0. Other
    // failures must stop here, or a label could be given number 0 while others exist.
    if (strstr(labels->GetErrorText(), "no record") == nullptr) return tableFailure(err, labels);
  } else {
    // With 7 as the highest number the new label gets 8, even if label 7 has been deleted, since
    // its record still holds the number.
    next = strtol(valueText(top[0], topLength[0]).c_str(), nullptr, 10) + 1;
  }
  std::string numberText = std::to_string(next), name = label, now = hzNowText();
  // Values and lengths must follow the order of the fields bound below. They point into the local
  // strings, which therefore have to outlive the Insert.
  char* values[4] = {numberText.data(), name.data(), desc.data(), now.data()};
  int lengths[4] = {static_cast<int>(numberText.size()), static_cast<int>(name.size()), static_cast<int>(desc.size()),
                    static_cast<int>(now.size())};
  if (labels->BindField("NUMBER NAME DESCRIPTION TIME") != 0 || labels->Insert(values, lengths) != 0)
    return tableFailure(err, labels);
  return HWZI_OK;
}

// Items are not touched: their LABEL lists keep the deleted label's number. That is why the record
// stays and its number must not be given to another label.
int hwzi_deleteLabel(char* err, HwziHandle* h, const char* label) {
  if (hzRefuseUninitialized(err)) return HWZI_FAIL;
  TS_Manager* labels = hzTakeTable(err, h, kLabelVolume, kLabelTable);
  if (labels == nullptr) return HWZI_FAIL;
  if (refuseEmptyName(err, label)) return HWZI_FAIL;
  std::lock_guard<std::mutex> guard(labelMutex);
  std::string empty;
  char* values[1] = {empty.data()};
  int lengths[1] = {0};
  int changed = 0;
  if (labels->BindField("NAME") != 0 || labels->UpdateByExpr(nameExpression(label).c_str(), values, lengths, &changed))
    return tableFailure(err, labels);
  // An update that matches no record is not an error to the table, so an unknown or already
  // deleted name shows only in the count of changed records.
  if (changed == 0) {
    hzSetError(err, std::string("no such label name(") + label + ")");
    return HWZI_FAIL;
  }
  return HWZI_OK;
}

extern "C" {
// The exported entries add only hzGuard around the functions above. Their lambdas hold the
// arguments by reference, so they must run before the entry returns.
int HWZI_GetItemCount(char* err, HwziHandle* h, int volumeId, int tableId, int* count) {
  return hzGuard(err, [&] { return hwzi_getItemCount(err, h, volumeId, tableId, count); });
}
int HWZI_LabelItemByID(char* err, HwziHandle* h, int volumeId, int tableId, int rowId, const char* label,
                       int remove) {
  return hzGuard(err, [&] { return hwzi_labelItemByID(err, h, volumeId, tableId, rowId, label, remove); });
}
int HWZI_LabelItemByKey(char* err, HwziHandle* h, int volumeId, int tableId, const char* key, const char* label,
                        int remove) {
  return hzGuard(err, [&] { return hwzi_labelItemByKey(err, h, volumeId, tableId, key, label, remove); });
}
int HWZI_GetLabelList(char* err, HwziHandle* h, int* count, char*** names, char*** times, char*** descriptions) {
  return hzGuard(err, [&] { return hwzi_getLabelList(err, h, count, names, times, descriptions); });
}
int HWZI_GetLabelByLabelNO(char* err, HwziHandle* h, int number, char** name, char** time, char** description) {
  return hzGuard(err, [&] { return hwzi_getLabelByLabelNO(err, h, number, name, time, description); });
}
int HWZI_SetLabel(char* err, HwziHandle* h, const char* label, const char* description) {
  return hzGuard(err, [&] { return hwzi_setLabel(err, h, label, description); });
}
int HWZI_DeleteLabel(char* err, HwziHandle* h, const char* label) {
  return hzGuard(err, [&] { return hwzi_deleteLabel(err, h, label); });
}
}
