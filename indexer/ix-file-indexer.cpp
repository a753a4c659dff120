#include "indexer/ix-file-indexer.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <vector>

#include "indexer/hwzi.h"
#include "indexer/hz-locks.h"
#include "indexer/ix-chat.h"
#include "indexer/ix-extract.h"
#include "indexer/ix-file-record.h"
#include "indexer/ix-record.h"
#include "indexer/ix-scan-progress.h"
#include "indexer/ix-sources.h"
#include "indexer/iz-log.h"
#include "indexer/iz-path.h"
#include "indexer/iz-walker.h"
#include "indexer/mail/ml-mime.h"
#include "indexer/ts-manager.h"
#include "websupport/ws-md5.h"

namespace {

const int kVolumeFile = HWZI_VOLUME_FILE;
const int kVolumeMail = HWZI_VOLUME_MAIL;
const int kTableDoc = HWZI_TABLE_DOC;
const int kTableEtc = HWZI_TABLE_ETC;
const int kTableMul = HWZI_TABLE_MUL;
const int kTableMail = HWZI_TABLE_MAIL;
// SUB2 of a record whose text the filter could not give in full this time.
const char kIncomplete[] = "F";

FileIndexerHooks& hooks() {
  static FileIndexerHooks h = defaultFileIndexerHooks();
  return h;
}

void log(const std::string& text) { writeLog(text, true, true); }

bool endRequested() { return hooks().checkpoint() != 0; }

std::string nowText() { return timeText(static_cast<int64_t>(time(nullptr))); }

// The status of a regular file, read through a descriptor opened without
// blocking and without following a final symbolic link.
bool regularFileStatus(const std::string& path, struct stat& st) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  return ok;
}

bool isFolderPath(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool pathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The stored TIME, SUB2 and REC_TIME of a key: 0 found, 1 absent, -1 the
// read failed.
int storedState(TS_Manager* table, const std::string& key, std::string& time, std::string& sub2,
                std::string& written) {
  std::vector<std::string> v;
  int r = readByKey(table, key, "TIME SUB2 REC_TIME", v);
  if (r != 0) return r;
  time = v[0];
  sub2 = v[1];
  written = v[2];
  return 0;
}

// The file last read and stored here, with its status as it stood before
// the read. A record written in the second of the file's last change is
// read again (decideFile), and a file just made comes as two changes, its
// creation and the close of its first write, both taken after that write:
// without this the second rewrote the same text with a synced write of its
// own, one more for every file a real-time batch brings. The record holds
// the file's present text when the file's status is still the one it was
// read with and that status was taken a clock tick after the file's last
// change: file times come from a clock that lags by up to a tick, so a
// write after the read always shows a later time or another size.
struct ReadFile {
  std::string path;
  struct stat st {};
};
std::mutex lastReadLock;
ReadFile lastRead;

// Above one tick of the kernel's coarse clock (10 ms at its slowest rate).
constexpr int64_t kFileClockTickNs = 20 * 1000 * 1000;

int64_t nsOf(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

int64_t wallClockNs() {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return nsOf(t);
}

bool sameStatus(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         nsOf(a.st_mtim) == nsOf(b.st_mtim) && nsOf(a.st_ctim) == nsOf(b.st_ctim);
}

bool unchangedSinceRead(const FileWork& w) {
  std::lock_guard<std::mutex> guard(lastReadLock);
  return lastRead.path == w.path && sameStatus(lastRead.st, w.st);
}

// After a change's read of a file: the file is remembered when its record
// was written whole from a status taken at `before` or later.
void rememberRead(const FileWork& w, const FileRecord& rec, bool written, int64_t before) {
  std::lock_guard<std::mutex> guard(lastReadLock);
  bool settled = before - std::max(nsOf(w.st.st_mtim), nsOf(w.st.st_ctim)) >= kFileClockTickNs;
  if (written && !rec.incomplete && !rec.unread && settled) {
    lastRead.path = w.path;
    lastRead.st = w.st;
  } else if (lastRead.path == w.path) {
    lastRead.path.clear();
  }
}

}  // namespace

int decideFile(TS_Manager* table, FileWork& w) {
  if (!regularFileStatus(w.path, w.st)) return 1;
  w.time = timeText(static_cast<int64_t>(w.st.st_mtime));
  std::string storedTime, storedSub2, written;
  int state = storedState(table, w.path, storedTime, storedSub2, written);
  if (state < 0) {
    log(engineFailure("GetByKey", table));
    return 1;
  }
  w.stored = state == 0;
  // TIME has whole seconds: a record written in the second of the file's
  // last change may hold the text from before a later write in that same
  // second, so such a record is read again, unless this process read the
  // file as it is now (unchangedSinceRead).
  bool current = w.stored && storedTime == w.time && storedSub2 != kIncomplete;
  if (current && (written != w.time || unchangedSinceRead(w))) {
    log("\tPass");
    return 0;
  }
  return 2;
}

size_t FileRecord::bytes() const {
  size_t n = path.size() + fields.size();
  for (const std::string& v : values.texts) n += v.size();
  return n;
}

void convertFile(const FileWork& w, FileRecord& rec) {
  const std::string& path = w.path;
  const std::string& ext = w.ext;
  const std::string& code = w.code;
  rec.path = path;
  rec.tableId = w.tableId;
  rec.stored = w.stored;
  rec.unread = false;
  bool readBody = code != "4" || isArchiveOrDrawingExtension(ext);
  bool logLength = code == "0" || isArchiveOrDrawingExtension(ext);
  bool media = code == "1" || code == "2" || code == "3";
  std::string body, mediaText, thumbnail;
  int width = 0, height = 0, runningTime = 0;
  bool read = false;
  bool incomplete = false;
  DocumentText d;
  if (media) {
    log("\tMMF started..");
    int r = hooks().mediaInfo(path, code, mediaText, &width, &height, &runningTime, thumbnail);
    log("\tMMF finished..");
    if (r >= 0) {
      read = true;
      body = mediaText;
      log("\tGet body: " + mediaText + ", len = " + std::to_string(mediaText.size()));
      log("\t\t\t\t" + std::to_string(width) + " , " + std::to_string(height) + " , " + std::to_string(runningTime) +
          " , " + std::to_string(thumbnail.size()));
    } else {
      width = height = runningTime = 0;
      thumbnail.clear();
      rec.unread = true;
    }
  } else if (readBody) {
    char err[EXTRACT_ERRBUF_SIZE] = "";
    int r = readDocumentBody(err, d, path.c_str(), ext.c_str(), nullptr);
    incomplete = d.incomplete;
    if (r == 0) {
      read = true;
      body.assign(d.body, d.bodyLength);
      if (logLength) log("\tGet body: len = " + std::to_string(d.bodyLength));
    } else {
      log("\t\tinput file : " + path);
      log(std::string("\t\tError: filter failure - \t\t") + err);
      rec.unread = true;
    }
  }
  if (!media && !readBody) log("\t\tinput file : " + path);
  rec.vanished = rec.unread && !pathExists(path);

  RecordValues& v = rec.values;
  v.texts.clear();
  v.add(path);
  v.add(nameToCp949(getFileName(path)));
  v.add(body);
  v.add(std::to_string(static_cast<long long>(w.st.st_size)));
  v.add(w.time);
  v.add(ext);
  v.add(std::to_string(extensionInt(ext)));
  v.add(nowText());

  std::string fields = "KEY TITLE BODY SIZE TIME EXT EXT_INT REC_TIME";
  auto text = [&](const char* t) { return read && t != nullptr ? std::string(t) : std::string(); };
  if (w.tableId == kTableDoc) {
    fields += " TITLE2 AUTHOR SUBJECT KEYWORD COMMENT";
    v.add(text(d.title));
    v.add(text(d.author));
    v.add(text(d.subject));
    v.add(text(d.keywords));
    v.add(text(d.comments));
  } else if (w.tableId == kTableMul) {
    fields += " FILE_TYPE RESOL_WIDTH RESOL_HEIGHT RESOL_VALUE RUNNING_TIME TITLE2 SINGER ALBUM YEAR COMMENT";
    v.add(code);
    v.add(std::to_string(width));
    v.add(std::to_string(height));
    v.add(std::to_string(static_cast<long long>(width) * height));
    v.add(std::to_string(runningTime));
    for (int i = 0; i < 5; i++) v.add("");
  } else {
    fields += " FILE_TYPE ZIP_NAME_LIST";
    v.add(code);
    v.add(text(d.archiveList));
  }
  char md5[33] = "";
  fields += " DRIVE MD5";
  std::string drive = path.substr(0, 1);
  toUpperAscii(drive);
  v.add(drive);
  v.add(MD5File(path.c_str(), md5) == 0 ? std::string(md5) : std::string("0"));
  if (w.tableId == kTableMul) {
    fields += " THUMB";
    v.add(thumbnail);
  }
  fields += " SUB2";
  v.add(incomplete ? kIncomplete : "");
  rec.incomplete = incomplete;
  rec.fields = fields;
}

int writeFileRecord(TS_Manager* table, const FileRecord& rec) {
  // The decision was taken before the read: another thread may have
  // written or removed the key's record since.
  if (rec.stored) {
    RecordValues values = rec.values;
    if (table->BindField(rec.fields.c_str()) != 0) {
      log(engineFailure("Bind", table));
      return 1;
    }
    std::vector<char*> p = values.pointers();
    std::vector<int> n = values.lengths();
    if (table->UpdateByKey(rec.path.c_str(), p.data(), n.data()) == 0) {
      log("\tUpdate record");
      return 0;
    }
    if (strcmp(table->GetErrorText(), "doesnot exist") != 0) {
      log(engineFailure("Update", table));
      return 1;
    }
    return storeRecord(table, false, rec.path, rec.fields, values, "\t");
  }
  bool present = false;
  if (fileRecordPresent(table, rec, &present) != 0) return 1;
  return writeNewFileRecord(table, rec, present);
}

int fileRecordPresent(TS_Manager* table, const FileRecord& rec, bool* present) {
  if (table->ExistsByKey(rec.path.c_str(), present) != 0) {
    log(engineFailure("ExistsByKey", table));
    return 1;
  }
  return 0;
}

int writeNewFileRecord(TS_Manager* table, const FileRecord& rec, bool present) {
  RecordValues values = rec.values;
  return storeRecord(table, present, rec.path, rec.fields, values, "\t");
}

namespace {

// Whether the file needs indexing again, then its text's conversion and the
// record's write.
int indexContent(TS_Manager* table, int tableId, const std::string& path, const std::string& ext,
                 const std::string& code) {
  FileWork w;
  w.path = path;
  w.ext = ext;
  w.code = code;
  w.tableId = tableId;
  int64_t before = wallClockNs();
  int decided = decideFile(table, w);
  if (decided != 2) return decided;
  FileRecord rec;
  convertFile(w, rec);
  if (rec.unread) scanProgressUnread();
  if (endRequested()) return -1;
  if (rec.vanished) {
    log("\t\tGone while read: the record is left to the change that moved it");
    return 1;
  }
  RecordValues values = rec.values;
  int r = storeRecord(table, rec.stored, rec.path, rec.fields, values, "\t");
  rememberRead(w, rec, r == 0, before);
  return r;
}

// A rename (action 4). Returns 0 or 1 when settled, 2 to go on to the
// re-index of the new path.
int rename(TS_TableSet& tables, TS_Manager* table, const std::string& path, const std::string& oldPath,
           const std::string& ext) {
  std::string oldExt = getUpperExtension(oldPath);
  // The old record lies in the table of the old path's own type.
  TS_Manager* oldTable = table;
  if (oldExt != ext) {
    oldTable = tables.GetTable(kVolumeFile, hooks().tableOfType(hooks().fileType(oldExt)));
    if (oldTable == nullptr) {
      log(std::string("\tError: cannot get table: ") + tables.GetErrorText());
      return 1;
    }
  }
  std::string old = keyExpression(oldPath.c_str());
  bool exists = false;
  if (oldTable->ExistsByExpr(old.c_str(), &exists) != 0) {
    log(engineFailure("ExistsByExpr", oldTable));
    return 1;
  }
  if (!exists) return 2;
  if (oldExt == ext) {
    RecordValues v;
    v.add(path);
    v.add(nameToCp949(getFileName(path)));
    v.add(nowText());
    int count = 0;
    if (writeRecord(table, "UpdateByExpr", "KEY TITLE REC_TIME", v,
               [&](char** p, int* n) { return table->UpdateByExpr(old.c_str(), p, n, &count); }))
      return 1;
    log("\tUpdate record");
    return 0;
  }
  int count = 0;
  if (oldTable->DeleteByExpr(old.c_str(), &count) != 0) {
    log(engineFailure("DeleteByExpr", oldTable));
    return 1;
  }
  return 2;
}

const char* verb(int action) {
  switch (action) {
    case kChangeAdded:
      return "add";
    case kChangeRemoved:
      return "rem";
    case kChangeModified:
      return "mod";
    case kChangeRenamedNew:
      return "ren";
    default:
      return nullptr;
  }
}

// The sweep of former records when the threads give none: every record of
// the expression whose KEY the predicate calls stale is deleted.
int sweepRecords(TS_TableSet& tables, int volumeId, int tableId, const std::string& expr, const std::string& field,
                 const std::function<bool(const std::string&)>& stale) {
  TS_Manager* table = tables.GetTable(volumeId, tableId);
  if (table == nullptr) return 1;
  std::vector<int> ids;
  int filled = 0, total = 0;
  if (table->SelectAll(ids, &filled, &total, 0, 0, expr.c_str(), "") != 0) return 1;
  if (table->BindField(field.c_str()) != 0) return 1;
  for (int id : ids) {
    if (endRequested()) return -1;
    char* values[1] = {nullptr};
    int lengths[1] = {0};
    if (table->GetByID(id, values, lengths) != 0) continue;
    std::string key(values[0] != nullptr ? values[0] : "", values[0] != nullptr ? static_cast<size_t>(lengths[0]) : 0);
    if (stale(key)) table->DeleteByID(id);
  }
  return 0;
}

bool qualifies(const std::string& key) {
  std::string ext = getUpperExtension(key);
  return hooks().folderIncluded(key) && !hooks().folderExcluded(key) && hooks().extIncluded(ext) &&
         !hooks().extExcluded(ext);
}

}  // namespace

FileIndexerHooks defaultFileIndexerHooks() {
  FileIndexerHooks h;
  h.folderCount = [] { return 0; };
  h.folderAt = [](int, std::string&) { return 1; };
  h.folderIncluded = [](const std::string&) { return false; };
  h.folderExcluded = [](const std::string&) { return false; };
  h.extIncluded = [](const std::string&) { return false; };
  h.extExcluded = [](const std::string&) { return false; };
  h.fileType = [](const std::string&) { return std::string("4"); };
  h.tableOfType = [](const std::string& code) {
    if (code == "0") return kTableDoc;
    if (code == "1" || code == "2" || code == "3") return kTableMul;
    return kTableEtc;
  };
  h.useFileIndex = [] { return true; };
  h.useChatIndex = [] { return false; };
  h.checkpoint = [] { return 0; };
  h.currentItem = [](const std::string&) {};
  h.deleteRecordsByExpr = sweepRecords;
  h.indexEmlFile = [](TS_TableSet&, const std::string&) { return 1; };
  h.indexChatLog = [](TS_TableSet&, const std::string&, int, int) { return 1; };
  h.mailCheckpoint = [] { return 0; };
  h.textSizeLimitKb = [] { return 100; };
  h.scanSettings = [] {
    ScanPipelineSettings s;
    s.converters = 1;
    s.batchDocuments = 1;
    s.batchMs = 0;
    return s;
  };
  h.mediaInfo = [](const std::string&, const std::string&, std::string&, int*, int*, int*, std::string&) {
    return -1;
  };
  return h;
}

void setFileIndexerHooks(const FileIndexerHooks& h) { hooks() = h; }
const FileIndexerHooks& fileIndexerHooks() { return hooks(); }

bool isArchiveOrDrawingExtension(const std::string& ext) {
  return ext == "ZIP" || ext == "TAR" || ext == "GZ" || ext == "DWG" || ext == "DWF" || ext == "DXF";
}

int32_t extensionInt(const std::string& ext) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4 && i < ext.size(); i++) v |= static_cast<uint32_t>(static_cast<unsigned char>(ext[i])) << (8 * i);
  if (v & 0x80000000u) v &= 0x00FFFFFFu;
  return static_cast<int32_t>(v);
}

std::string timeText(int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm tm;
  localtime_r(&t, &tm);
  char out[64];
  snprintf(out, sizeof out, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
           tm.tm_min, tm.tm_sec);
  return out;
}

std::string nameToCp949(const std::string& name) { return utf8ToCp949(name); }

void logFileChange(const char* path, int action, const char* oldPath, int mode) {
  const char* v = verb(action);
  if (v == nullptr || (mode != kIndexModeRealTime && mode != kIndexModeBulk)) return;
  std::string line = mode == kIndexModeRealTime ? "T " : "B ";
  line += v;
  line += ": ";
  if (action == kChangeRenamedNew) line += std::string(oldPath != nullptr ? oldPath : "") + " -> ";
  line += path;
  log(line);
}

int indexFileItem(TS_TableSet& tables, const char* pathText, int action, const char* oldPathText, int mode) {
  std::string path = pathText, oldPath = oldPathText != nullptr ? oldPathText : "";
  hooks().currentItem(path);
  logFileChange(pathText, action, oldPathText, mode);
  if (endRequested()) return -1;
  bool exists = pathExists(path);
  if (!exists) {
    action = kChangeRemoved;
  } else if (action == kChangeRemoved) {
    action = kChangeAdded;
  }
  std::string ext = getUpperExtension(path);
  if (ext == "EML") return hooks().useFileIndex() ? hooks().indexEmlFile(tables, path) : 1;
  if (ext == "XML") {
    char err[HWZI_ERRBUF_SIZE] = "";
    int kind = 0;
    if (isMessengerChatLog(err, path.c_str(), &kind) != 0) {
      log(std::string("\tError: ") + err);
      return 1;
    }
    if (kind == 2 || kind == 3) return hooks().useChatIndex() ? hooks().indexChatLog(tables, path, 0, mode) : 1;
  }
  if (!hooks().useFileIndex()) return 1;
  std::string code = hooks().fileType(ext);
  int tableId = hooks().tableOfType(code);
  TS_Manager* table = tables.GetTable(kVolumeFile, tableId);
  if (table == nullptr) {
    log(std::string("\tError: cannot get table: ") + tables.GetErrorText());
    return 1;
  }
  switch (action) {
    case kChangeAdded:
    case kChangeModified:
      break;
    case kChangeRemoved: {
      int count = 0;
      if (table->DeleteByExpr(keyExpression(path.c_str()).c_str(), &count) != 0) {
        log(engineFailure("Delete", table));
        return 1;
      }
      log("\tDelete record");
      return 0;
    }
    case kChangeRenamedNew: {
      int r = rename(tables, table, path, oldPath, ext);
      if (r != 2) return r;
      break;
    }
    default:
      return 1;
  }
  return indexContent(table, tableId, path, ext, code);
}

namespace {

// The gate before a path is looked at: 0 when the path is not indexed (its extension, or hidden),
// 1 for a folder, -1 to go on.
int entryGate(const std::string& path, const std::string& ext) {
  if (!hooks().extIncluded(ext) || hooks().extExcluded(ext)) return 0;
  if (isHiddenFile(path)) {
    log(">>>>33\t\t" + path + " : hidden\n");
    return 0;
  }
  if (isFolderPath(path)) return 1;
  return -1;
}

}  // namespace

int indexFileConditional(TS_TableSet& tables, const char* pathText, int action, const char* oldPath, int mode) {
  std::string path = pathText;
  if (mode == kIndexModeRealTime && !(hooks().folderIncluded(path) && !hooks().folderExcluded(path))) return 0;
  std::string ext = getUpperExtension(path);
  int settled = entryGate(path, ext);
  if (settled >= 0) return settled;
  // Counted only on the full scan's own thread (ix-scan-progress.h), and
  // only a regular file: a FIFO or a link is not read, and fails nothing.
  struct stat st;
  if (scanProgressCounting() && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) scanProgressFound();
  std::unique_lock<std::timed_mutex> lock(indexWriteMutex, std::defer_lock);
  try {
    lock.lock();
  } catch (const std::system_error& e) {
    log("\tError: cannot lock in indexFileConditional()\n\terror code is " + std::to_string(e.code().value()));
    scanProgressResult(false);
    return 1;
  }
  int r = indexFileItem(tables, pathText, action, oldPath, mode);
  if (r != -1) scanProgressResult(r == 0);
  // Still under the lock: a paused full scan holds every writer here.
  bool end = r == -1 || endRequested();
  return end ? -1 : 0;
}

namespace {

// One entry of the full scan's walk. A file whose record the decision
// finds up to date is settled here; one to read goes to the pipeline. EML
// files and chat logs go the way of a real-time change (their own
// transactions, written by other indexers). 0, 1 or -1 as
// indexFileConditional.
int bulkEntry(TS_TableSet& tables, ScanPipeline& pipeline, const std::string& path) {
  std::string ext = getUpperExtension(path);
  // A chat log, or an XML file that cannot be read to tell, goes the
  // synchronous way, which says why; any other XML file is a document.
  bool chatLog = false;
  if (ext == "XML") {
    char err[HWZI_ERRBUF_SIZE] = "";
    int kind = 0;
    chatLog = isMessengerChatLog(err, path.c_str(), &kind) != 0 || kind == 2 || kind == 3;
  }
  if (ext == "EML" || chatLog) return indexFileConditional(tables, path.c_str(), kChangeAdded, "", kIndexModeBulk);
  int settled = entryGate(path, ext);
  if (settled >= 0) return settled;
  struct stat st;
  if (!(lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))) return 0;
  scanProgressFound();
  hooks().currentItem(path);
  // The file's lines stay together in the log: those of the walk, and of
  // its reading on a converting thread.
  LogBlock block;
  logFileChange(path.c_str(), kChangeAdded, "", kIndexModeBulk);
  if (!hooks().useFileIndex()) {
    scanProgressResult(false);
    return 0;
  }
  FileWork w;
  w.path = path;
  w.ext = ext;
  w.code = hooks().fileType(ext);
  w.tableId = hooks().tableOfType(w.code);
  TS_Manager* table = tableOrLog(tables, kVolumeFile, w.tableId);
  int decided = table != nullptr ? decideFile(table, w) : 1;
  if (decided != 2) {
    scanProgressResult(decided == 0);
    return 0;
  }
  // Settled by the thread that writes it (or finds it cannot).
  scanProgressHandedOver();
  w.logged = block.take();
  if (!pipeline.submit(std::move(w))) return -1;
  return 0;
}

}  // namespace

int deleteFormerFileRecords(TS_TableSet& tables, const std::string& start) {
  // Records written in the pass's first second may belong to files that
  // went in that second; the stale test keeps the live ones.
  std::string e = "REC_TIME <= " + start;
  log("Deleting former files...");
  for (int tableId : {kTableDoc, kTableMul, kTableEtc}) {
    if (hooks().deleteRecordsByExpr(tables, kVolumeFile, tableId, e, "KEY", isFileRecordStale) == -1) return -1;
  }
  std::string m = "REC_TIME < " + start + " AND M_TYPE = 'L' AND TYPE = '0'";
  log("Deleting former eml attachments...");
  // An attachment is judged by its message's key (A_MAIL_KEY): its own
  // KEY may hold a further backslash from the attachment's name.
  if (hooks().deleteRecordsByExpr(tables, kVolumeMail, kTableMail, "A_MAIL_KEY in MAIL.{KEY|<" + m + ">}",
                                  "A_MAIL_KEY", isEmlRecordStale) == -1)
    return -1;
  log("Deleting former eml files...");
  if (hooks().deleteRecordsByExpr(tables, kVolumeMail, kTableMail, m, "KEY", isEmlRecordStale) == -1) return -1;
  return 0;
}

int indexFileBulk() {
  log("indexFileBulk() start");
  scanProgressBegin();
  TS_TableSet tables;
  std::string start = nowText();
  int result = 0;
  ScanPipeline pipeline(hooks().scanSettings());
  for (int i = 0; i < hooks().folderCount() && result == 0; i++) {
    std::string folder;
    // The list shrank during the pass: go on from its second folder.
    if (hooks().folderAt(i, folder) != 0) {
      if (i == 0 || hooks().folderAt(1, folder) != 0) break;
      i = 1;
    }
    DirectoryWalker walker;
    if (walker.Open(folder.c_str(), true, true) != 0) {
      log("\tError: cannot open directory '" + folder + "'\n\t\t" + strerror(errno));
      continue;
    }
    if (isHiddenFile(folder)) {
      log(">>>>11\t\t" + folder + " : hidden\n");
      continue;
    }
    std::string entry;
    while (walker.Next(entry) == 0) {
      if (endRequested()) {
        result = -1;
        break;
      }
      try {
        if (isHiddenFile(entry)) {
          log(">>>>22\t\t" + entry + " : hidden\n");
          continue;
        }
        if (hooks().folderExcluded(entry)) {
          walker.SkipPending();
          continue;
        }
        if (bulkEntry(tables, pipeline, entry) == -1 || endRequested()) {
          result = -1;
          break;
        }
      } catch (const std::exception& e) {
        logBulkFault(e, entry);
      }
    }
    walker.Close();
  }
  // What was handed over is written before the sweep, which must not take
  // a file read in this pass for one of a former pass.
  pipeline.finish(result == -1);
  if (pipeline.stopped()) {
    // The disk is full: no sweep, and no new pass until one is asked for.
    result = 1;
  } else if (result == 0) {
    result = deleteFormerFileRecords(tables, start) == -1 || endRequested() ? -1 : 0;
  }
  tables.CloseAll();
  scanProgressEnd(result == 0);
  log("indexFileBulk() end");
  return result;
}

void bindFileIndexer(IndexSources& sources) {
  sources.fileBulk = indexFileBulk;
  sources.fileConditional = [](TS_TableSet& tables, const std::string& path, int action, const std::string& oldPath,
                               int mode) {
    return indexFileConditional(tables, path.c_str(), action, oldPath.c_str(), mode);
  };
}

bool isFileRecordStale(const std::string& key) { return !(qualifies(key) && pathExists(key)); }

bool isEmlRecordStale(const std::string& key) {
  return !hooks().folderIncluded(key) || hooks().folderExcluded(key) || !pathExists(key);
}
