// The Outlook reader over pstread (see indexer/mail/ml-outlook.h).
#include "indexer/mail/ml-outlook.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <set>

#include "indexer/hwzi.h"
#include "indexer/ix-settings.h"
#include "indexer/iz-log.h"
#include "indexer/iz-registry.h"
#include "indexer/mail/ml-dbx-root.h"
#include "indexer/mail/ml-mime.h"
#include "indexer/mail/ml-oo-eml.h"
#include "indexer/mail/ml-pstchild.h"
#include "indexer/mail/ml-pstpool.h"
#include "indexer/mail/ml-writers.h"
#include "platform/registry/reg-store.h"

namespace {

// The 24 bytes are 4 zeros, the 16-byte record key and 4 bytes of node id, so the node id starts
// at offset 4 + 16 = 20, which outlookNodeOf uses as a plain number.
constexpr size_t kEntryIdBytes = 24;
constexpr size_t kRecordKeyBytes = 16;
// What the indexer reads of one message.
constexpr uint32_t kIndexAttachmentEach = 16u << 20;

void log(const std::string& text) { writeLog(text, true, true); }

// Gives 1 so that a caller can return its result directly. The text is cut to HWZI_ERRBUF_SIZE, so
// err must point to a buffer of at least that size.
int fail(char* err, const std::string& text) {
  snprintf(err, HWZI_ERRBUF_SIZE, "%s", text.c_str());
  return 1;
}

// ---- the store files of the setting ----

struct CachedStore {
  int64_t size = -1, mtimeNs = -1;
  std::string displayName;
  bool isPst = false;
};

// Guards storeCache. It is held for one lookup or one insertion, not while a file is probed, so
// two threads may probe the same file and the later result stays.
std::mutex cacheLock;
std::map<std::string, CachedStore> storeCache;

// "/mail/Old.PST" gives "Old". A file named just ".pst" keeps its name, because the length must be
// over 4 and the result is therefore never cut to nothing.
std::string fileNameWithoutPst(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".pst") == 0) name.resize(name.size() - 4);
  return name;
}

// The store's name and whether it is a PST, read by child (started when
// needed); the file stays open in it.
CachedStore probeStore(PstChild& child, const std::string& path) {
  CachedStore c;
  // The file name is set first so that each early return below still gives a store that can be
  // shown, with isPst false.
  c.displayName = utf8ToCp949(fileNameWithoutPst(path));
  std::string err;
  // start() begins by stopping the child it has, so it is called only when none is running.
  if (!child.running() && child.start(&err) != 0) {
    log("\tError: pstread: " + err);
    return c;
  }
  PstStoreInfo info;
  if (child.open(path, &info, &err) != 0) {
    // A file that pstread answers with a FAIL leaves the child running and is not logged. A
    // time-out or a crash costs the child, and that is what is logged here.
    if (!child.running()) log("\tError: pstread OPEN " + path + ": " + err);
    return c;
  }
  c.isPst = true;
  if (!info.displayName.empty()) c.displayName = utf8ToCp949(info.displayName);
  return c;
}

}  // namespace

int listOutlookStoreFiles(char* err, std::vector<OutlookStoreFile>& out, PstChild* reading) {
  out.clear();
  std::string list;
  char reason[HWZI_ERRBUF_SIZE] = "";
  if (readRegistryPath(reason, REG_HKLM, kIndexKey, OO_PST_FILES_VALUE, list) != 0 || splitPathList(list).empty())
    return fail(err, "default profile doesnot exist");
  PstChild own;
  PstChild& child = reading != nullptr ? *reading : own;
  std::set<std::string> seen;
  for (const std::string& item : splitPathList(list)) {
    // With a null second argument realpath allocates the result, which must be freed. An entry
    // that does not resolve is passed over without an error.
    char* real = realpath(item.c_str(), nullptr);
    if (real == nullptr) continue;
    std::string path = real;
    free(real);
    struct stat st;
    // The resolved path is the key, so a file named twice, or once through a symbolic link, is
    // listed once at its first place. The insertion comes last in the condition, so only regular
    // files enter the set.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !seen.insert(path).second) continue;
    // Whole nanoseconds, so that two changes within one second still differ: 2 s and 5 ns give
    // 2000000005.
    int64_t mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    CachedStore c;
    bool cached = false;
    {
      std::lock_guard<std::mutex> hold(cacheLock);
      auto it = storeCache.find(path);
      if (it != storeCache.end() && it->second.size == st.st_size && it->second.mtimeNs == mtime) {
        c = it->second;
        cached = true;
      }
    }
    if (!cached) {
      // The probe may wait as long as the deadline for OPEN, so it runs outside cacheLock.
      c = probeStore(child, path);
      // Size and time are those taken before the probe. If the file changes while it is being
      // read, the entry no longer matches at the next call and the name is read again.
      c.size = st.st_size;
      c.mtimeNs = mtime;
      std::lock_guard<std::mutex> hold(cacheLock);
      storeCache[path] = c;
    }
    out.push_back({path, c.displayName, c.isPst});
  }
  if (out.empty()) return fail(err, "cannot find outlook mail info (subkeys=0)");
  return 0;
}

int getOutlookProfileStores(char* err, ProfileStoreMap& map) {
  map.clear();
  std::vector<OutlookStoreFile> files;
  if (listOutlookStoreFiles(err, files) != 0) return 1;
  // The map sorts by path, so the order of the setting is lost here; a caller that needs the
  // default store first must use listOutlookStoreFiles. Files that did not open as a PST are in
  // the map too.
  for (const OutlookStoreFile& f : files) map[f.path] = f.displayName;
  return 0;
}

void clearOutlookStoreCache() {
  std::lock_guard<std::mutex> hold(cacheLock);
  storeCache.clear();
}

std::string hexEncode(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(2 * bytes.size());
  // The bytes are taken as unsigned, since a negative char would give an index outside kDigits.
  // The bytes 0A and FF become "0AFF".
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

int hexDecode(const std::string& text, std::string* bytes) {
  // The output is cleared before text is read, so the two must not be the same string. Lower-case
  // digits are refused below, which leaves each id a single text form; "1F" gives 1 * 16 + 15 =
  // 31.
  bytes->clear();
  if (text.size() % 2 != 0) return 1;
  auto value = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = value(text[i]), lo = value(text[i + 1]);
    if (hi < 0 || lo < 0) {
      bytes->clear();
      return 1;
    }
    bytes->push_back(static_cast<char>(hi * 16 + lo));
  }
  return 0;
}

std::string outlookEntryId(const std::string& recordKey, uint32_t nid) {
  std::string id(4, '\0');
  id += recordKey;
  // Lowest byte first: node 0x12345678 is stored as 78 56 34 12. The id has its 24 bytes only if
  // the record key has 16.
  for (int i = 0; i < 4; i++) id.push_back(static_cast<char>(nid >> (8 * i)));
  return id;
}

int outlookNodeOf(const std::string& hexId, const std::string& recordKey, uint32_t* nid) {
  std::string id;
  // The length is checked before the parts are compared. The whole record key must match, so a
  // node id of one store is not looked up in another, where the same number may be a different
  // item. On failure *nid is left as it was.
  if (hexDecode(hexId, &id) != 0 || id.size() != kEntryIdBytes || id.compare(0, 4, std::string(4, '\0')) != 0 ||
      id.compare(4, kRecordKeyBytes, recordKey) != 0)
    return 1;
  // The reverse of outlookEntryId: 78 56 34 12 gives 0x12345678. The top byte is widened to
  // unsigned before its shift, because 0x80 or more shifted by 24 does not fit an int.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(id.data() + 20);
  *nid = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
  return 0;
}

// What the indexer asks READ for one message.
PstReadRequest indexReadRequest(uint32_t nid, int attachmentLimit) {
  PstReadRequest r;
  r.nid = nid;
  // With a limit of 0 or less the attachments are not asked for at all, so not even their names
  // come back.
  r.wants = kPstWantRecipients | kPstWantBody | (attachmentLimit > 0 ? kPstWantAttachments : 0u);
  r.bodyLimit = kPstBodyMax;
  r.attachmentCount = attachmentLimit > 0 ? static_cast<uint32_t>(attachmentLimit) : 0;
  r.attachmentEach = kIndexAttachmentEach;
  r.attachmentBytes = kPstMessageAttachmentsMax;
  return r;
}

struct OutlookReader::State {
  PstPool pool;
  std::vector<OutlookStoreFile> stores;
  // Index of the next store to try; while a store is open it already points past it.
  size_t storeCursor = 0;
  bool storeOpen = false;
  OutlookStoreFile store;
  // Its record key goes into each id given out and is checked in each id taken in, so it must
  // belong to the store that is open.
  PstStoreInfo info;
  struct Folder {
    std::string name, path;
    uint32_t nid = 0, parent = 0;
  };
  std::vector<Folder> folders;
  size_t folderCursor = 0;
  bool folderOpen = false;
  uint32_t folder = 0;
  std::vector<uint32_t> messages;
  // Index of the message to give next, counting down; -1 means that none is left or no list was
  // read.
  long messageIndex = -1;
  // The attachment limit of the reads planned (PrefetchMails).
  int plannedLimit = -1;

  std::string entryHex(uint32_t nid) const { return hexEncode(outlookEntryId(info.recordKey, nid)); }

  // One request: 0 with a reply that is no FAIL, or 1 with the reason.
  int ask(const std::string& frame, int64_t deadline, const char* what, PstFrame* reply, std::string* err) {
    // A request outside the plan ends the plan, so the limit is forgotten here too and
    // ReadMailById does not take later messages for planned ones.
    plannedLimit = -1;
    return pool.ask(frame, deadline, what, reply, err);
  }
  void endPlan() {
    plannedLimit = -1;
    pool.endPlan();
  }
};

int OutlookReader::Initialize(char* err) {
  std::vector<OutlookStoreFile> files;
  if (listOutlookStoreFiles(err, files) != 0) return 1;
  // One usable PST is enough. The answer comes from the kept entries where size and time still
  // match, so a known file is not opened again for this check.
  for (const OutlookStoreFile& f : files)
    if (f.isPst) return 0;
  return fail(err, "cannot login");
}

// This ends the children of the whole process, as they share one registry, so a reader still at
// work elsewhere loses its child as well.
int OutlookReader::Finalize(char*) { return stopPstChildren(); }

OutlookReader::OutlookReader() : s_(std::make_unique<State>()) {}

// Defined in this file because unique_ptr needs the complete State to delete it, and the header
// only declares that type.
OutlookReader::~OutlookReader() = default;

int OutlookReader::BeginStores() {
  char err[HWZI_ERRBUF_SIZE] = "";
  s_->storeOpen = false;
  s_->storeCursor = 0;
  s_->pool.setStore("");
  // Files whose names are read now are read by this reader's child, which
  // then holds the last of them open for the walk.
  PstChild* child = s_->pool.idle();
  // Noted before the listing, which starts the child itself when a name must be read. Such a start
  // does not go through the pool, so it is reported to it afterwards.
  bool running = child->running();
  // A failed listing is not returned as an error: the list is empty and the first NextStore gives
  // 1.
  if (listOutlookStoreFiles(err, s_->stores, child) != 0) s_->stores.clear();
  if (!running && child->running()) s_->pool.countStart();
  return 0;
}

int OutlookReader::NextStore(std::string* name, std::string* hexId) {
  EndFolders();
  s_->storeOpen = false;
  s_->pool.setStore("");
  while (s_->storeCursor < s_->stores.size()) {
    // The cursor moves on before the file is opened, so a store that fails is not tried again in
    // this walk.
    const OutlookStoreFile& f = s_->stores[s_->storeCursor++];
    std::string err;
    PstStoreInfo info;
    s_->endPlan();
    if (s_->pool.open(f.path, &info, &err) != 0) {
      report_.unopened = true;
      continue;
    }
    s_->store = f;
    s_->info = info;
    s_->storeOpen = true;
    if (name != nullptr) *name = f.displayName;
    if (hexId != nullptr) *hexId = hexEncode(info.recordKey);
    return 0;
  }
  return 1;
}

int OutlookReader::NextStoreNamed(const std::string& wanted, std::string* hexId) {
  while (s_->storeCursor < s_->stores.size() && s_->stores[s_->storeCursor].displayName != wanted) s_->storeCursor++;
  if (s_->storeCursor >= s_->stores.size()) return 1;
  // The store at the cursor has the name; NextStore opens it or, when it
  // does not open, a later one, which may have another name.
  std::string name;
  // With stores "Work", "Home", "Work" and "Work" wanted, a first file that does not open makes
  // NextStore give "Home". That is passed over, the cursor moves to the third entry, and the next
  // turn opens it.
  while (NextStore(&name, hexId) == 0) {
    if (name == wanted) return 0;
    while (s_->storeCursor < s_->stores.size() && s_->stores[s_->storeCursor].displayName != wanted) s_->storeCursor++;
  }
  return 1;
}

// The error text and the walk report are kept, so a caller can still ask for them after the walk.
int OutlookReader::EndStores() {
  EndFolders();
  s_->storeOpen = false;
  s_->pool.setStore("");
  s_->stores.clear();
  s_->storeCursor = 0;
  return 0;
}

int OutlookReader::BeginFolders() {
  EndFolders();
  if (!s_->storeOpen) return 1;
  PstFrame reply;
  std::string err;
  PstFolderList list;
  if (s_->ask(PstFrameWriter(kPstFolders).finish(), pstRequestDeadlineMs(), "FOLDERS", &reply, &err) != 0 ||
      readPstFolderList(reply, &list, &err) != 0) {
    errorText_ = err;
    // The store is noted as cut when its folder list could not be had, and as whole only further
    // down, once the list has been read through.
    report_.cut.insert(s_->info.recordKey);
    return 1;
  }
  // Paths of the folders accepted so far, by node id. "Inbox" directly under the subtree has the
  // path "Inbox", and its child "2024" becomes "Inbox\2024". A folder that is left out takes
  // everything below it along, since its children find no parent here.
  std::map<uint32_t, std::string> paths;
  for (const PstFolderInfo& f : list.folders) {
    std::string name = utf8ToCp949(f.name);
    std::string path;
    if (f.parentNid == list.subtreeNid) {
      path = name;
    } else {
      auto parent = paths.find(f.parentNid);
      // The child program's list is outside input too: a folder whose
      // parent was not listed before it is no part of the tree.
      if (parent == paths.end()) continue;
      path = parent->second + "\\" + name;
    }
    // A node listed twice keeps its first place and path.
    if (paths.count(f.nid)) continue;
    paths[f.nid] = path;
    s_->folders.push_back({name, path, f.nid, f.parentNid});
  }
  s_->info.subtreeNid = list.subtreeNid;
  report_.whole.insert(s_->info.recordKey);
  s_->folderCursor = 0;
  return 0;
}

int OutlookReader::NextFolder(std::string* name, std::string* path, std::string* hexId, std::string* parentHexId) {
  EndMessages();
  s_->endPlan();
  s_->folderOpen = false;
  if (!s_->storeOpen || s_->folderCursor >= s_->folders.size()) return 1;
  const State::Folder& f = s_->folders[s_->folderCursor++];
  s_->folderOpen = true;
  s_->folder = f.nid;
  if (name != nullptr) *name = f.name;
  if (path != nullptr) *path = f.path;
  if (hexId != nullptr) *hexId = s_->entryHex(f.nid);
  // For a top folder this is the id of the subtree node, which is not itself given out as a
  // folder.
  if (parentHexId != nullptr) *parentHexId = s_->entryHex(f.parent);
  return 0;
}

int OutlookReader::EndFolders() {
  EndMessages();
  s_->endPlan();
  s_->folders.clear();
  s_->folderCursor = 0;
  s_->folderOpen = false;
  return 0;
}

int OutlookReader::BeginMessages() {
  EndMessages();
  if (!s_->folderOpen) return 1;
  PstFrame reply;
  std::string err;
  if (s_->ask(PstFrameWriter(kPstMessages).u32(s_->folder).finish(), pstRequestDeadlineMs(), "MESSAGES", &reply,
              &err) != 0 ||
      readPstNids(reply, &s_->messages, &err) != 0) {
    errorText_ = err;
    s_->messages.clear();
    return 1;
  }
  // The walk runs from the last message to the first: three messages give the indexes 2, 1, 0. The
  // cast comes before the subtraction so that an empty list gives -1.
  s_->messageIndex = static_cast<long>(s_->messages.size()) - 1;
  return 0;
}

int OutlookReader::NextMessage(std::string* hexId) {
  if (!s_->folderOpen || s_->messageIndex < 0) return 1;
  *hexId = s_->entryHex(s_->messages[static_cast<size_t>(s_->messageIndex--)]);
  return 0;
}

int OutlookReader::EndMessages() {
  s_->messages.clear();
  s_->messageIndex = -1;
  return 0;
}

void OutlookReader::PrefetchMails(const std::vector<std::string>& hexIds, int attachmentLimit) {
  s_->endPlan();
  if (!s_->folderOpen) return;
  std::vector<std::pair<std::string, std::string>> reads;
  for (const std::string& id : hexIds) {
    uint32_t nid = 0;
    // An id that is not of the open store is left out of the plan; ReadMailById later refuses it
    // by the same check.
    if (outlookNodeOf(id, s_->info.recordKey, &nid) == 0)
      reads.emplace_back(id, encodePstReadRequest(indexReadRequest(nid, attachmentLimit)));
  }
  s_->pool.plan(reads);
  // Set last, because endPlan above has reset it. ReadMailById uses the plan only when asked with
  // this same limit, as the planned replies were requested with it.
  s_->plannedLimit = attachmentLimit;
}

int OutlookReader::ReadMailById(const std::string& hexId, OutlookMail* out, int attachmentLimit) {
  if (!s_->folderOpen) {
    errorText_ = "no folder open";
    return 1;
  }
  *out = OutlookMail();
  uint32_t nid = 0;
  if (outlookNodeOf(hexId, s_->info.recordKey, &nid) != 0) {
    errorText_ = "doesn't exist";
    return 1;
  }
  PstFrame reply;
  std::string err;
  PstMessageInfo m;
  // 0 means that the planned reply is here, 1 that its read failed, and 2 that the message must be
  // requested now.
  int taken = attachmentLimit == s_->plannedLimit ? s_->pool.take(hexId, &reply, &err) : 2;
  // State::ask already turns a FAIL reply into an error, but a planned reply comes as it was
  // received and is checked here.
  if (taken == 0 && reply.kind != kPstOk) {
    err = pstFailText(reply);
    taken = 1;
  }
  if (taken == 2) taken = s_->ask(encodePstReadRequest(indexReadRequest(nid, attachmentLimit)), pstRequestDeadlineMs(),
                                  "READ", &reply, &err);
  if (taken != 0 || readPstMessageInfo(reply, &m, &err) != 0) {
    errorText_ = err;
    return 1;
  }
  // A node that is no message is a success with an empty mail, whereas SaveMessageAsEml reports it
  // as "doesn't exist".
  if (!m.isMessage) return 0;
  out->size = m.hasSize ? m.size : 0;
  out->time = m.hasTime ? m.time : 0;
  out->subject = utf8ToCp949(outlookSubject(m.hasSubject ? m.subject : std::string()));
  std::string sender = m.hasSenderName ? m.senderName : std::string();
  // Name and address are joined by "###": "Ann" with address X gives "Ann###X". Without a name the
  // address stands on both sides, "X###X"; without an address only the name is given.
  if (m.hasSenderAddress) {
    if (sender.empty()) sender = m.senderAddress;
    sender += "###" + m.senderAddress;
  }
  out->sender = utf8ToCp949(sender);
  std::vector<OutlookRecipient> to, cc;
  splitOutlookRecipients(m, &to, &cc);
  // Recipients are separated by "#@#": Ann with address X and Bob without one give
  // "Ann###X#@#Bob".
  auto join = [](const std::vector<OutlookRecipient>& list) {
    std::string s;
    for (const OutlookRecipient& e : list) {
      if (!s.empty()) s += "#@#";
      s += e.name;
      if (e.hasAddress) s += "###" + e.address;
    }
    return utf8ToCp949(s);
  };
  out->to = join(to);
  out->cc = join(cc);
  out->body = utf8ToCp949(m.body);
  // Names and data grow together, so the same index in both is one attachment, even when its data
  // is empty.
  for (PstAttachmentInfo& a : m.attachments) {
    out->names.push_back(utf8ToCp949(a.name));
    out->data.push_back(std::move(a.data));
  }
  return 0;
}

int OutlookReader::ReadAttachmentByName(const std::string& hexId, const std::string& name, std::string* data) {
  data->clear();
  uint32_t nid = 0;
  if (!s_->storeOpen || outlookNodeOf(hexId, s_->info.recordKey, &nid) != 0) {
    errorText_ = "doesn't exist";
    return 1;
  }
  PstFrame reply;
  std::string err;
  // Only an open store is needed, not a folder. The request ends any plan of reads.
  if (s_->ask(PstFrameWriter(kPstAttach).u32(nid).text(dbxConvertName(name, kDbxNameToDisk)).finish(),
              pstRequestDeadlineMs(), "ATTACH", &reply, &err) != 0 ||
      readPstBytes(reply, data, &err) != 0) {
    errorText_ = err;
    return 1;
  }
  return 0;
}

int OutlookReader::SaveMessageAsEml(const std::string& hexId, int fd) {
  uint32_t nid = 0;
  if (!s_->storeOpen || outlookNodeOf(hexId, s_->info.recordKey, &nid) != 0) {
    errorText_ = "doesn't exist";
    return 1;
  }
  PstReadRequest r;
  r.nid = nid;
  // Unlike the indexer's read, this one asks for the largest limits, since the saved message has
  // to be complete.
  r.wants = kPstWantRecipients | kPstWantBody | kPstWantAttachments;
  r.bodyLimit = kPstBodyLimitMax;
  r.attachmentCount = UINT32_MAX;
  r.attachmentEach = kPstReadAttachmentsMax;
  r.attachmentBytes = kPstReadAttachmentsMax;
  PstFrame reply;
  std::string err, html;
  PstMessageInfo m;
  if (s_->ask(encodePstReadRequest(r), pstRequestDeadlineMs(), "READ", &reply, &err) != 0 ||
      readPstMessageInfo(reply, &m, &err) != 0) {
    errorText_ = err;
    return 1;
  }
  if (!m.isMessage) {
    errorText_ = "doesn't exist";
    return 1;
  }
  // A message saved without part of itself would open as if it were whole.
  if (m.cut) {
    errorText_ = "message too large to save";
    return 1;
  }
  // The HTML body is a request of its own and uses reply again, whose content m already holds.
  // Both answers must be in before anything is written, so a failure up to here leaves fd
  // untouched.
  if (s_->ask(PstFrameWriter(kPstBodyHtml).u32(nid).finish(), pstRequestDeadlineMs(), "BODYHTML", &reply, &err) != 0 ||
      readPstBytes(reply, &html, &err) != 0) {
    errorText_ = err;
    return 1;
  }
  if (writeOutlookEml(m, html, fd, &err) != 0) {
    errorText_ = err;
    return 1;
  }
  return 0;
}

namespace {

// Tries the stores of that name in turn until one has the item: 0, or 1
// with "doesn't exist" or the first other failure (nothing is tried after
// a failure that may have written into fd).
int eachStoreNamed(char* err, const std::string& store, const std::function<int(OutlookReader&)>& write) {
  OutlookReader reader;
  reader.BeginStores();
  std::string failure = "doesn't exist";
  while (reader.NextStoreNamed(store, nullptr) == 0) {
    if (write(reader) == 0) {
      reader.EndStores();
      return 0;
    }
    failure = reader.GetErrorText();
    // The exact text decides whether the next store is tried, so it must stay the same as the one
    // the reader's methods set.
    if (failure != "doesn't exist") break;
  }
  reader.EndStores();
  return fail(err, failure);
}

}  // namespace

int saveOutlookMessageAsEml(char* err, const std::string& store, const std::string& hexId, int fd) {
  return eachStoreNamed(err, store, [&](OutlookReader& r) { return r.SaveMessageAsEml(hexId, fd); });
}

int writeOutlookAttachmentToFile(char* err, const std::string& store, const std::string& hexId, const std::string& name,
                                 int fd) {
  // The attachment is held whole in memory and written only after a store has delivered it, so a
  // failed try leaves nothing in fd.
  std::string data;
  if (eachStoreNamed(err, store, [&](OutlookReader& r) { return r.ReadAttachmentByName(hexId, name, &data); }) != 0)
    return 1;
  return writeAllToFd(err, fd, data.data(), data.size());
}

int readOutlookFolderStores(char* err, std::vector<OutlookStoreSeen>* stores) {
  if (err != nullptr) err[0] = '\0';
  stores->clear();
  OutlookReader reader;
  reader.BeginStores();
  std::string store;
  while (reader.NextStore(&store, nullptr) == 0) {
    OutlookStoreSeen seen;
    seen.name = store;
    // A store whose folders cannot be listed is still returned, with its name and no folders.
    if (reader.BeginFolders() == 0) {
      OutlookFolderSeen f;
      std::string path;
      while (reader.NextFolder(&f.name, &path, &f.entryId, &f.parentEntryId) == 0) seen.folders.push_back(f);
      reader.EndFolders();
    }
    stores->push_back(std::move(seen));
  }
  reader.EndStores();
  return 0;
}
