// The item exports: open an item, open the folder that holds it, attach it
// to a new mail and save a copy of it, each by key and by row id, and the
// two mail folder lists. Each is the interface's frame (the log lines, the
// initialized check, the key of a row id read through the caller's
// handle) around the item operations of iz-item-open.h, which read the
// index through a handle of their own (see hzItemRecords).
#include "indexer/hz-item-ops.h"

#include <string.h>

#include <string>
#include <vector>

#include "indexer/hwzi.h"
#include "indexer/hz-frame.h"
#include "indexer/hz-handle.h"
#include "indexer/hz-items.h"
#include "indexer/iz-item-open.h"
#include "indexer/iz-mail-folders.h"

namespace {

// The index as the item operations read it, through a handle of its own:
// the caller's handle keeps its highlight scheme (which would mark up the
// KEY read here) and its answer memory (which a read here would replace).
class InterfaceRecords : public ItemRecords {
 public:
  ~InterfaceRecords() override {
    char ignored[HWZI_ERRBUF_SIZE];
    if (handle_) HWZI_DestroyHandle(ignored, handle_);
  }
  int Open(char* err) { return HWZI_CreateHandle(err, &handle_); }

  int keyByID(char* err, int volume, int table, int32_t id, std::string* key) override {
    std::vector<std::string> v;
    if (read(err, volume, table, nullptr, id, "KEY", &v)) return 1;
    *key = v[0];
    return 0;
  }
  int findKey(char* err, int volume, int table, const std::string& key) override {
    std::vector<std::string> v;
    return read(err, volume, table, &key, 0, "KEY", &v);
  }
  int fieldsByKey(char* err, int volume, int table, const std::string& key, const char* fields,
                  std::vector<std::string>* values) override {
    return read(err, volume, table, &key, 0, fields, values);
  }

 private:
  int read(char* err, int volume, int table, const std::string* key, int32_t id, const char* fields,
           std::vector<std::string>* out) {
    char inner[HWZI_ERRBUF_SIZE] = "";
    size_t n = splitFieldList(fields).size();
    char* values[HWZI_MAX_FIELDS] = {};
    int lengths[HWZI_MAX_FIELDS] = {};
    int r = n > HWZI_MAX_FIELDS ? (snprintf(inner, sizeof inner, "too many fields"), 1)
            : key ? HWZI_GetByKey(inner, handle_, volume, table, key->c_str(), fields, values, lengths)
                  : HWZI_GetByID(inner, handle_, volume, table, id, fields, values, lengths);
    if (r) {
      snprintf(err, HWZI_ERRBUF_SIZE, "%s", inner);
      return 1;
    }
    out->assign(n, std::string());
    for (size_t i = 0; i < n; i++)
      if (values[i] && lengths[i] > 0) (*out)[i].assign(values[i], static_cast<size_t>(lengths[i]));
    return 0;
  }
  HwziHandle* handle_ = nullptr;
};

enum Step { kOpen, kOpenFolder, kAttach, kSave };

// Runs one step on the key with the item operations' own records.
int runStep(char* err, Step step, int volumeId, int tableId, const std::string& key, const char* target) {
  char inner[HWZI_ERRBUF_SIZE] = "";
  std::unique_ptr<ItemRecords> records = hzItemRecords(inner);
  int r = 1;
  if (records != nullptr) {
    switch (step) {
      case kOpen: r = izOpenItemByKey(inner, *records, volumeId, tableId, key); break;
      case kOpenFolder: r = izOpenUpperFolderByKey(inner, *records, volumeId, tableId, key); break;
      case kAttach: r = izAttachFileToMailByKey(inner, *records, volumeId, tableId, key); break;
      case kSave: r = izSaveItemAsFileByKey(inner, *records, volumeId, tableId, key, target ? target : ""); break;
    }
  }
  if (r != 0) hzSetError(err, inner);
  return r;
}

// The frame: start line, the initialized check, for a row id its table and
// KEY through the caller's handle, the ids and the key logged, the step,
// then the end line or "\tError: " and the text.
int itemFrame(char* err, const char* name, HwziHandle* h, int volumeId, int tableId, const char* key, bool byId,
              int rowId, Step step, const char* target) {
  hzLogStart(name);
  if (hzRefuseUninitialized(err)) return HWZI_FAIL;
  TS_Manager* table = nullptr;
  if (byId && (table = hzTakeTable(err, h, volumeId, tableId)) == nullptr) return HWZI_FAIL;
  hzLog("\tvolume id: " + std::to_string(volumeId));
  hzLog("\ttable id: " + std::to_string(tableId));
  std::string itemKey = key != nullptr ? key : "";
  int r = 0;
  if (byId) {
    hzLog("\trow id: " + std::to_string(rowId));
    char* values[1] = {};
    int lengths[1] = {};
    if (table->BindField("KEY") != 0) {
      hzSetError(err, table->GetErrorText());
      r = 1;
    } else if (table->GetByID(rowId, values, lengths) != 0 || values[0] == nullptr) {
      hzSetError(err, "doesnot exist");
      r = 1;
    } else {
      itemKey.assign(values[0], lengths[0] > 0 ? static_cast<size_t>(lengths[0]) : 0);
    }
  }
  if (r == 0) {
    hzLog("\tkey: " + itemKey);
    r = runStep(err, step, volumeId, tableId, itemKey, target);
  }
  if (r != 0) {
    hzLog(std::string("\tError: ") + err);
    return HWZI_FAIL;
  }
  hzLogEnd(name);
  return HWZI_OK;
}

// A folder list into the handle's answer arrays, valid until the next list.
int folderList(char* err, const char* name, HwziHandle* h, bool outlookExpress, int* count, int** ids,
               int** parents, char*** names) {
  hzLogStart(name);
  if (hzRefuseUninitialized(err)) return HWZI_FAIL;
  if (h == nullptr || count == nullptr || ids == nullptr || parents == nullptr || names == nullptr) {
    hzSetError(err, "invalid argument");
    return HWZI_FAIL;
  }
  char inner[HWZI_ERRBUF_SIZE] = "";
  MailFolderList list;
  int r = outlookExpress ? izOutlookExpressMailFolders(inner, &list) : izOfficeOutlookMailFolders(inner, &list);
  if (r != 0) {
    hzSetError(err, inner);
    hzLog(std::string("\tError: ") + err);
    return HWZI_FAIL;
  }
  auto& kept = outlookExpress ? h->outlookExpressFolders : h->outlookFolders;
  kept.clear();
  h->folderIds = list.ids;
  h->folderParentIds = list.parents;
  h->folderNames = list.names;
  h->folderNameTexts.clear();
  for (std::string& n : h->folderNames) h->folderNameTexts.push_back(n.data());
  *count = list.count();
  *ids = h->folderIds.empty() ? nullptr : h->folderIds.data();
  *parents = h->folderParentIds.empty() ? nullptr : h->folderParentIds.data();
  *names = h->folderNameTexts.empty() ? nullptr : h->folderNameTexts.data();
  hzLogEnd(name);
  return HWZI_OK;
}

}  // namespace

std::unique_ptr<ItemRecords> hzItemRecords(char* err) {
  auto records = std::make_unique<InterfaceRecords>();
  if (records->Open(err)) return nullptr;
  return records;
}


int HWZI_OpenItemByKey(char* err, HwziHandle* h, int volumeId, int tableId, const char* key) {
  return hzGuard(err, [&] {
    return itemFrame(err, "hwzi_openItemByKey", h, volumeId, tableId, key, false, 0, kOpen, nullptr);
  });
}
int HWZI_OpenItemByID(char* err, HwziHandle* h, int volumeId, int tableId, int rowId) {
  return hzGuard(err, [&] {
    return itemFrame(err, "hwzi_openItemByID", h, volumeId, tableId, nullptr, true, rowId, kOpen, nullptr);
  });
}
int HWZI_OpenUpperFolderByKey(char* err, HwziHandle* h, int volumeId, int tableId, const char* key) {
  return hzGuard(err, [&] {
    return itemFrame(err, "hwzi_openUpperFolderByKey", h, volumeId, tableId, key, false, 0, kOpenFolder, nullptr);
  });
}
int HWZI_OpenUpperFolderByID(char* err, HwziHandle* h, int volumeId, int tableId, int rowId) {
  return hzGuard(err, [&] {
    return itemFrame(err, "hwzi_openUpperFolderByID", h, volumeId, tableId, nullptr, true, rowId, kOpenFolder,
                     nullptr);
  });
}
int HWZI_AttachFileToMailByKey(char* err, HwziHandle* h, int volumeId, int tableId, const char* key) {
  return hzGuard(err, [&] {
    return itemFrame(err, "hwzi_attachFileToMailByKey", h, volumeId, tableId, key, false, 0, kAttach, nullptr);
  });
}
int HWZI_AttachFileToMailByID(char* err, HwziHandle* h, int volumeId, int tableId, int rowId) {
  return hzGuard(err, [&] {
    return itemFrame(err, "hwzi_attachFileToMailByID", h, volumeId, tableId, nullptr, true, rowId, kAttach,
                     nullptr);
  });
}
int HWZI_SaveItemAsFileByKey(char* err, HwziHandle* h, int volumeId, int tableId, const char* key,
                             const char* newPath) {
  return hzGuard(err, [&] {
    return itemFrame(err, "hwzi_saveItemAsFileByKey", h, volumeId, tableId, key, false, 0, kSave, newPath);
  });
}
int HWZI_SaveItemAsFileByID(char* err, HwziHandle* h, int volumeId, int tableId, int rowId, const char* newPath) {
  return hzGuard(err, [&] {
    return itemFrame(err, "hwzi_saveItemAsFileByID", h, volumeId, tableId, nullptr, true, rowId, kSave, newPath);
  });
}
int HWZI_GetOutlookExpressMailFolder(char* err, HwziHandle* h, int* count, int** ids, int** parentIds,
                                     char*** names) {
  return hzGuard(err, [&] {
    return folderList(err, "hwzi_getOutlookExpressMailFolder", h, true, count, ids, parentIds, names);
  });
}
int HWZI_GetOfficeOutlookMailFolder(char* err, HwziHandle* h, int* count, int** ids, int** parentIds,
                                    char*** names) {
  return hzGuard(err, [&] {
    return folderList(err, "hwzi_getOfficeOutlookMailFolder", h, false, count, ids, parentIds, names);
  });
}
