// The Outlook Express store reader (see indexer/mail/ml-dbx.h).
#include "indexer/mail/ml-dbx.h"

#include <stdio.h>
#include <string.h>

#include <set>

#include "indexer/hwzi.h"
#include "indexer/iz-log.h"
#include "indexer/mail/ml-dbx-file.h"
#include "indexer/mail/ml-dbx-root.h"
#include "indexer/mail/ml-eml.h"

namespace {

// The store file names of the search folders.
constexpr char kSearchFolder[] = "Search Folder";
// The length leaves out the terminating zero: 13 characters are compared, so any suffix after
// "Search Folder" still matches.
constexpr size_t kSearchFolderLength = sizeof kSearchFolder - 1;
constexpr int32_t kSearchFoldersParent = 1;

std::string entry(const MailAddress* a) { return a == nullptr ? std::string() : a->name + "###" + a->address; }

// The separator goes before each entry but the first: two people give "n1###a1#@#n2###a2". An
// entry is never empty for a real address, because it holds at least "###", so testing out for
// emptiness is enough.
std::string joined(const std::vector<MailAddress*>& list) {
  std::string out;
  for (const MailAddress* a : list) {
    if (!out.empty()) out += "#@#";
    out += entry(a);
  }
  return out;
}

// An entry directly under the top (parent 0) passes without a store file; deeper down the store
// file is required. ReadFolderDbx turns a false here into its "not necessary box" failure, which
// is how the list builders skip such entries.
bool isMailBox(const DbxFolderItem& f) {
  if (f.storeFile.empty() && f.parentId != 0) return false;
  if (f.folderId == 0) return false;
  if (f.parentId == kSearchFoldersParent && f.storeFile.compare(0, kSearchFolderLength, kSearchFolder) == 0)
    return false;
  return true;
}

}  // namespace

DbxReader::~DbxReader() { CloseDbx(); }

// Ends the life of the texts ReadEmail handed out, since they point into parsed_ and the three
// joined strings.
void DbxReader::freeMessage() {
  FreeParsedEML(parsed_);
  parsed_ = nullptr;
  sender_.clear();
  receiver_.clear();
  carbonCopy_.clear();
}

void DbxReader::freeFolder() {
  if (folder_ != nullptr) dbx_free_item(folder_);
  folder_ = nullptr;
}

// Puts the reader back to its unopened state, so OpenDbx may be called again. The error text is
// left alone and can still be read afterwards. Calling it twice does no harm, as each pointer is
// nulled once released.
void DbxReader::CloseDbx() {
  // The swap gives the memory back, where clear() may keep the capacity of a large message.
  std::string().swap(text_);
  item08_.clear();
  freeFolder();
  if (store_ != nullptr) dbx_close_file(store_);
  store_ = nullptr;
  folderPaths_.clear();
  storeFolders_.clear();
  freeMessage();
  FreeBlobRecord(attachment_);
  attachment_ = nullptr;
}

// The kind of store is not checked here; the read methods test it, so a message store and the
// folder store open the same way.
int DbxReader::OpenDbx(const std::string& path) {
  if (store_ != nullptr) {
    error_ = "dbx file already open";
    return 1;
  }
  store_ = dbx_open_path(path.c_str());
  if (store_ == nullptr) {
    error_ = dbx_error_text();
    return 1;
  }
  return 0;
}

int DbxReader::GetCount() const { return store_ != nullptr ? store_->count : 0; }

// Shared by both ReadEmailDbx forms. A null output pointer means the part is not asked for, and
// null is passed on to the store layer in its place. The texts handed out point into text_ and
// item08_, so the next call that asks for the same text replaces them.
int DbxReader::readInfo(int32_t offset, int32_t* messageId, int* textLength, const char** text, int textLimit,
                        const char** item08, int64_t* time) {
  DbxFileTime when;
  std::string* wantText = text != nullptr ? &text_ : nullptr;
  if (text != nullptr) text_.clear();
  if (!dbx_read_message_info(store_, offset, messageId, wantText, textLimit, item08 != nullptr ? &item08_ : nullptr,
                             time != nullptr ? &when : nullptr)) {
    error_ = dbx_error_text();
    return 1;
  }
  if (text != nullptr) {
    *text = text_.c_str();
    // The length is set only together with the text; without a text request textLength stays as
    // the caller left it.
    if (textLength != nullptr) *textLength = static_cast<int>(text_.size());
  }
  if (item08 != nullptr) *item08 = item08_.c_str();
  if (time != nullptr) *time = dbx_filetime_to_time(when, nullptr);
  return 0;
}

int DbxReader::ReadEmailDbx(int index, int32_t* recordOffset, int32_t* messageId, int* textLength,
                            const char** text, int textLimit, const char** item08, int64_t* time) {
  if (store_ == nullptr || store_->kind != kDbxMessageStore) {
    error_ = "wrong dbx file";
    return 1;
  }
  // The index must be checked before it is used on the offsets, which are read without a bounds
  // test of their own.
  if (index < 0 || index >= store_->count) {
    error_ = "index is wrong";
    return 1;
  }
  int32_t offset = store_->offsets[static_cast<size_t>(index)];
  if (readInfo(offset, messageId, textLength, text, textLimit, item08, time) != 0) return 1;
  *recordOffset = offset;
  return 0;
}

int DbxReader::ReadEmailDbx(int32_t recordOffset, int32_t messageId, int* textLength, const char** text,
                            int textLimit, const char** item08, int64_t* time) {
  if (store_ == nullptr || store_->kind != kDbxMessageStore) {
    error_ = "Wrong dbx file";
    return 1;
  }
  // The id is known only after the record is read, so on "id is wrong" the text output may already
  // point at the other message. Callers must use the outputs on 0 only. saveEmlToFile meets this
  // when a remembered offset is out of date, and then looks the message up by its id.
  int32_t id = 0;
  if (readInfo(recordOffset, &id, textLength, text, textLimit, item08, time) != 0) return 1;
  if (id != messageId) {
    error_ = "id is wrong";
    return 1;
  }
  return 0;
}

int DbxReader::ReadEmail(const char* bytes, int count, const char** subject, int64_t* date, const char** sender,
                         const char** receiver, const char** carbonCopy, int* bodyLength, const char** body,
                         int maxAttachments, const char** names, int* lengths, const char** data,
                         int* attachmentCount) {
  // The former message goes first, so a failed parse also ends the texts of the call before. No
  // open store is needed: the bytes come from the caller.
  freeMessage();
  char err[EML_ERRBUF_SIZE] = "";
  if (ConvertEML2ParsedEML(err, bytes, count, &parsed_) != 0 || parsed_ == nullptr) {
    // The parser may fail without a text, and the fallback keeps the reason from being empty.
    error_ = err[0] != '\0' ? err : "can't parse eml";
    return 1;
  }
  sender_ = entry(parsed_->from);
  receiver_ = joined(parsed_->to);
  carbonCopy_ = joined(parsed_->cc);
  *subject = parsed_->subject.c_str();
  *date = parsed_->date;
  *sender = sender_.c_str();
  *receiver = receiver_.c_str();
  *carbonCopy = carbonCopy_.c_str();
  *body = parsed_->body.c_str();
  *bodyLength = static_cast<int>(parsed_->body.size());
  int n = 0;
  for (const BlobRecord* b : parsed_->attachments) {
    // Attachments beyond the caller's arrays are left out silently; attachmentCount tells how many
    // slots were filled.
    if (n >= maxAttachments) break;
    names[n] = b->name.c_str();
    // An attachment without content gets a null data pointer, while its name and length are still
    // set.
    data[n] = b->hasData ? b->data.data() : nullptr;
    lengths[n] = b->length;
    n++;
  }
  *attachmentCount = n;
  return 0;
}

int DbxReader::ReadAttachment(const char* bytes, int count, const char* name, int* length, const char** data) {
  // The attachment has its own record apart from parsed_, so this call leaves the texts of
  // ReadEmail valid and ends only the attachment data handed out before.
  FreeBlobRecord(attachment_);
  attachment_ = nullptr;
  char err[EML_ERRBUF_SIZE] = "";
  if (GetAttachment(err, bytes, count, name, &attachment_) != 0 || attachment_ == nullptr) {
    error_ = err[0] != '\0' ? err : "can't parse eml";
    return 1;
  }
  *length = static_cast<int>(attachment_->data.size());
  *data = attachment_->data.data();
  return 0;
}

int DbxReader::ReadFolderDbx(int index, const char** storeFile, const char** folderName, int32_t* folderId,
                             int32_t* parentId) {
  if (store_ == nullptr || store_->kind != kDbxFolderStore) {
    error_ = "Wrong dbx file\n\t";
    return 1;
  }
  // The names handed out point into the item, so the one of the previous call is freed only now,
  // when the next is asked for.
  freeFolder();
  DbxItem* item = dbx_get(store_, index, kDbxWithText);
  if (item == nullptr) {
    error_ = dbx_error_text();
    writeLog("dbx_get error", true, true);
    return 1;
  }
  // The cast rests on the kind test above: entries of a folder store are folder items.
  folder_ = static_cast<DbxFolderItem*>(item);
  *storeFile = folder_->storeFile.c_str();
  *folderName = folder_->name.c_str();
  *folderId = folder_->folderId;
  *parentId = folder_->parentId;
  // This test comes after the outputs are set, so a caller can still see which entry was refused.
  if (!isMailBox(*folder_)) {
    error_ = "not necessary box";
    return 1;
  }
  return 0;
}

int DbxReader::LoadFolderList() {
  char err[HWZI_ERRBUF_SIZE] = "";
  std::string root;
  if (getOeStoreRoot(err, root) != 0) {
    error_ = std::string("cannot read dbx directory\n\t") + err;
    return 1;
  }
  // A second reader is used, so the store this reader has open stays open and its folder item
  // untouched.
  DbxReader folders;
  if (folders.OpenDbx(root + "/" + OE_FOLDER_STORE) != 0) {
    error_ = std::string("cannot open dbx file\n\t") + folders.GetErrorText();
    return 1;
  }
  // The maps are emptied only after the folder store opened; a failure before this point keeps the
  // former ones.
  storeFolders_.clear();
  std::map<int32_t, std::pair<int32_t, std::string>> tree;  // id -> (parent, name)
  for (int i = 0; i < folders.GetCount(); i++) {
    const char *file = "", *name = "";
    int32_t id = 0, parent = 0;
    if (folders.ReadFolderDbx(i, &file, &name, &id, &parent) != 0) continue;
    // The names are copied into the maps here, because the next ReadFolderDbx frees the item they
    // point into.
    tree[id] = {parent, name};
    storeFolders_[file] = id;
  }
  folders.CloseDbx();
  folderPaths_.clear();
  // The paths need a second pass, as a parent may stand after its child in entry order. Each
  // folder climbs to parent 0 and puts the parent's name in front: "Q2" with parent "Work" at the
  // top becomes "Work\Q2".
  for (const auto& f : tree) {
    std::string path = f.second.second;
    std::set<int32_t> chain = {f.first};
    int32_t parent = f.second.first;
    bool whole = true;
    while (parent != 0) {
      auto up = tree.find(parent);
      // The climb fails at a parent that was skipped or is absent, and at an id already seen. With
      // 5 under 7 and 7 under 5, inserting 5 again fails, which keeps the loop from running for
      // ever. Such a folder gets no path, and its lookup reports "no such id".
      if (up == tree.end() || !chain.insert(parent).second) {
        whole = false;
        break;
      }
      path = up->second.second + "\\" + path;
      parent = up->second.first;
    }
    if (whole) folderPaths_[f.first] = path;
  }
  return 0;
}

int DbxReader::GetFolderPathById(int32_t folderId, std::string& path) {
  auto it = folderPaths_.find(folderId);
  if (it == folderPaths_.end()) {
    error_ = "no such id";
    return 1;
  }
  path = it->second;
  return 0;
}

int DbxReader::GetFolderPathByFile(const std::string& storeFile, std::string& path) {
  auto it = storeFolders_.find(storeFile);
  if (it == storeFolders_.end()) {
    error_ = "no such dbx file";
    return 1;
  }
  return GetFolderPathById(it->second, path);
}

// Walks the store in entry order with a reader of its own, asking for no text, so only ids and
// offsets are fetched. readStoredMessage falls back on it when the remembered offset fails.
int findMessagePosById(char* err, const std::string& box, int32_t messageId, int32_t* recordOffset) {
  char inner[HWZI_ERRBUF_SIZE] = "";
  std::string root;
  if (getOeStoreRoot(inner, root) != 0) {
    snprintf(err, HWZI_ERRBUF_SIZE, "%s", (std::string("cannot read dbx directory\n\t") + inner).c_str());
    return 1;
  }
  DbxReader reader;
  if (reader.OpenDbx(dbxStorePath(root, box)) != 0) {
    snprintf(err, HWZI_ERRBUF_SIZE, "cannot open dbx file\n\t%s", reader.GetErrorText());
    return 1;
  }
  for (int i = 0; i < reader.GetCount(); i++) {
    int32_t offset = 0, id = 0;
    if (reader.ReadEmailDbx(i, &offset, &id, nullptr, nullptr, kDbxWholeTextLimit, nullptr, nullptr) != 0) continue;
    // With the ids 90, 70, 40 and 50 wanted, the search ends at 40. Entries that cannot be read
    // are passed over and do not end it.
    if (id < messageId) break;
    if (id == messageId) {
      *recordOffset = offset;
      return 0;
    }
  }
  return 1;
}

int readOeFolderEntries(char* err, std::vector<MailFolderEntry>* entries) {
  // Emptied before anything can fail, so a failure leaves no entries of an earlier call.
  entries->clear();
  char inner[HWZI_ERRBUF_SIZE] = "";
  std::string root;
  if (getOeStoreRoot(inner, root) != 0) {
    snprintf(err, HWZI_ERRBUF_SIZE, "%s", (std::string("cannot read dbx directory\n\t") + inner).c_str());
    return 1;
  }
  DbxReader reader;
  if (reader.OpenDbx(root + "/" + OE_FOLDER_STORE) != 0) {
    snprintf(err, HWZI_ERRBUF_SIZE, "%s", reader.GetErrorText());
    return 1;
  }
  for (int i = 0; i < reader.GetCount(); i++) {
    const char *file = "", *name = "";
    int32_t id = 0, parent = 0;
    if (reader.ReadFolderDbx(i, &file, &name, &id, &parent) != 0) continue;
    entries->push_back({id, parent, name});
  }
  return 0;
}
