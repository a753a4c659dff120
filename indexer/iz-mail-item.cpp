// Stored mail written out for opening or saving; see iz-mail-item.h.
#include "indexer/iz-mail-item.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "indexer/hwzi.h"
#include "indexer/iz-opener.h"

namespace {

// The longest extension kept when a name is cut.
constexpr size_t kKeptExtensionMax = 16;

int fail(char* err, const char* text) {
  snprintf(err, HWZI_ERRBUF_SIZE, "%s", text);
  return 1;
}

int failCode(char* err, const char* what, int code) {
  snprintf(err, HWZI_ERRBUF_SIZE, "%s\n\terror code is %d", what, code);
  return 1;
}

class NoWriters : public MailStoreWriters {
  static int none(char* err) { return fail(err, "mail item cannot be opened"); }

 public:
  int saveExpressMessage(char* err, const std::string&, int64_t, int64_t, int) override {
    return none(err);
  }
  int saveExpressAttachment(char* err, const std::string&, int64_t, int64_t, const std::string&,
                            int) override {
    return none(err);
  }
  int saveFileAttachment(char* err, const std::string&, const std::string&, int) override {
    return none(err);
  }
  int saveOutlookMessage(char* err, const std::string&, const std::string&, int) override {
    return none(err);
  }
  int saveOutlookAttachment(char* err, const std::string&, const std::string&, const std::string&,
                            int) override {
    return none(err);
  }
};

MailStoreWriters* g_writers = nullptr;

MailStoreWriters& writers() {
  static NoWriters none;
  return g_writers ? *g_writers : none;
}

// A decimal number and nothing else; a leading "-" only when signed (a
// store's message ids are signed 32-bit numbers).
bool decimal(const std::string& text, int64_t* value, bool isSigned = false) {
  size_t start = isSigned && !text.empty() && text[0] == '-' ? 1 : 0;
  if (text.size() <= start || text.size() > 18) return false;
  for (size_t i = start; i < text.size(); i++)
    if (text[i] < '0' || text[i] > '9') return false;
  *value = strtoll(text.c_str(), nullptr, 10);
  return true;
}

int readFields(char* err, ItemRecords& index, int volume, int table, const std::string& key,
               const char* fields, size_t count, std::vector<std::string>* values) {
  char inner[HWZI_ERRBUF_SIZE] = "";
  if (index.fieldsByKey(inner, volume, table, key, fields, values) != 0)
    return fail(err, ("cannot get type\n\t" + std::string(inner)).c_str());
  values->resize(count);
  return 0;
}

// A new file for opening in the private folder, named after `name` with a
// unique part before its extension.
int createForOpening(char* err, const std::string& name, std::string* path, int* fd) {
  std::string folder = izMailOpenFolder(err);
  if (folder.empty()) return 1;
  size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
  std::string pattern = folder + "/" + name.substr(0, name.size() - ext.size()) + "-XXXXXX" + ext;
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  // mkostemps creates the file with O_CREAT | O_EXCL, mode 0600.
  int f = mkostemps(buf.data(), (int)ext.size(), O_CLOEXEC | O_NOFOLLOW);
  if (f < 0) return failCode(err, "cannot create file", errno);
  *path = buf.data();
  *fd = f;
  return 0;
}

int createTarget(char* err, const std::string& target, int* fd) {
  int f = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (f < 0) return failCode(err, "cannot copy", errno);
  *fd = f;
  return 0;
}

// What one item is and where it lies in its store.
struct StoredItem {
  bool attachment = false;
  std::string kind, box, mailKey, name;
  int64_t offset = 0, messageId = 0;  // "E"
  std::string store, entryId;         // "O"
};

// Splits the message's key by its kind.
int locate(char* err, StoredItem* item) {
  const std::string& k = item->mailKey;
  if (item->kind == "E") {
    size_t bar = k.rfind('|');
    if (bar == std::string::npos || !decimal(k.substr(bar + 1), &item->messageId, true))
      return fail(err, "wrong key format");
    size_t bs = k.rfind('\\', bar);
    if (bs == std::string::npos || !decimal(k.substr(bs + 1, bar - bs - 1), &item->offset))
      return fail(err, "wrong key format");
    return 0;
  }
  if (item->kind == "O") {
    size_t bs = k.rfind('\\');
    size_t first = k.find('\\');
    if (bs == std::string::npos || first == bs) return fail(err, "wrong key format");
    item->entryId = k.substr(bs + 1);
    item->store = k.substr(0, first);
    return item->entryId.empty() ? fail(err, "wrong key format") : 0;
  }
  if (item->kind == "L" && item->attachment)
    return izIsOpenablePath(k) ? 0 : fail(err, "wrong key format");
  return fail(err, "wrong outlook type");
}

int write(char* err, const StoredItem& item, int fd) {
  MailStoreWriters& w = writers();
  if (item.kind == "E")
    return item.attachment
               ? w.saveExpressAttachment(err, item.box, item.offset, item.messageId, item.name, fd)
               : w.saveExpressMessage(err, item.box, item.offset, item.messageId, fd);
  if (item.kind == "O")
    return item.attachment ? w.saveOutlookAttachment(err, item.store, item.entryId, item.name, fd)
                           : w.saveOutlookMessage(err, item.store, item.entryId, fd);
  return w.saveFileAttachment(err, item.mailKey, item.name, fd);
}

}  // namespace

void izSetMailStoreWriters(MailStoreWriters* w) { g_writers = w; }

std::string izMailOpenName(const std::string& attachmentName) {
  size_t cut = attachmentName.find_last_of("/:");
  std::string name = cut == std::string::npos ? attachmentName : attachmentName.substr(cut + 1);
  if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos)
    return std::string();
  if (name.size() <= kMailOpenNameMax) return name;
  size_t dot = name.rfind('.');
  std::string ext = dot != std::string::npos && dot > 0 && name.size() - dot <= kKeptExtensionMax
                        ? name.substr(dot)
                        : std::string();
  size_t keep = kMailOpenNameMax - ext.size();
  // Never end inside a UTF-8 sequence.
  while (keep > 0 && ((unsigned char)name[keep] & 0xC0) == 0x80) keep--;
  return name.substr(0, keep) + ext;
}

int izWriteStoredMail(char* err, ItemRecords& index, int volume, int table,
                      const std::string& key, const std::string& type, const std::string& target,
                      std::string* written) {
  StoredItem item;
  item.mailKey = key;
  item.attachment = type == "1";
  std::vector<std::string> v;
  if (item.attachment) {
    if (readFields(err, index, volume, table, key, "A_MAIL_KEY", 1, &v) != 0) return 1;
    const std::string& mail = v[0];
    if (mail.empty() || key.size() <= mail.size() + 1 || key.compare(0, mail.size(), mail) != 0 ||
        key[mail.size()] != '\\')
      return fail(err, "wrong key format");
    item.mailKey = mail;
    item.name = key.substr(mail.size() + 1);
  }
  std::string openName = "mail.eml";
  if (item.attachment && target.empty()) {
    openName = izMailOpenName(item.name);
    if (openName.empty()) return fail(err, "wrong key format");
  }
  if (readFields(err, index, volume, table, item.mailKey, "M_BOX_ID M_TYPE", 2, &v) != 0) return 1;
  item.box = v[0];
  item.kind = v[1];
  if (locate(err, &item) != 0) return 1;

  std::string path = target;
  int fd = -1;
  if ((target.empty() ? createForOpening(err, openName, &path, &fd)
                      : createTarget(err, target, &fd)) != 0)
    return 1;
  int rc = write(err, item, fd);
  // Synced before the checked close: a full disk or a failed write-back
  // must never leave a cut file that is reported as written.
  if (rc == 0 && fsync(fd) != 0) rc = failCode(err, "cannot write file", errno);
  if (close(fd) != 0 && rc == 0) rc = failCode(err, "cannot write file", errno);
  if (rc != 0) {
    unlink(path.c_str());
    return 1;
  }
  *written = path;
  return 0;
}
