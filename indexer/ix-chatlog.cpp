// The chat log indexer (see indexer/ix-chatlog.h).
#include "indexer/ix-chatlog.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <exception>
#include <mutex>

#include "indexer/hwzi.h"
#include "indexer/hz-locks.h"
#include "indexer/ix-control.h"
#include "indexer/ix-extract.h"
#include "indexer/ix-file-indexer.h"
#include "indexer/ix-record.h"
#include "indexer/ix-settings.h"
#include "indexer/ix-sources.h"
#include "indexer/ix-sweep.h"
#include "indexer/iz-folders.h"
#include "indexer/iz-log.h"
#include "indexer/iz-path.h"
#include "indexer/iz-registry.h"
#include "indexer/iz-walker.h"
#include "indexer/mail/ml-mime.h"
#include "indexer/ts-manager.h"
#include "platform/registry/reg-store.h"

namespace {

// Turns messenger chat logs into search records, one per session, in one table of the engine. A
// bulk pass walks the chat folders and hands each entry to the conditional step, which takes the
// write lock and lets indexChatLog compare, read and store the log. After a complete walk, a sweep
// removes records whose log has disappeared. A result of -1 travels up through these steps and
// means the pass must end, while a failure in one log does not stop the others.
const int kVolumeFile = HWZI_VOLUME_FILE;
const int kTableChat = HWZI_TABLE_CHAT;

void log(const std::string& text) { writeLog(text, true, true); }

// Blocks while the full scan is paused, then tells whether a stop or a chat restart was asked for.
// indexChatLog calls it in real-time mode too, so a pause also holds that route.
bool endRequested() { return chatIndexCheckpoint() != 0; }

std::string nowText() { return timeText(static_cast<int64_t>(time(nullptr))); }

// " 와의 대화" in code page 949.
const std::string& titleSuffix() {
  static const std::string s = utf8ToCp949(" \xEC\x99\x80\xEC\x9D\x98 \xEB\x8C\x80\xED\x99\x94");
  return s;
}

// The stored session with the largest number among the log's first
// CHAT_SESSION_ROOM: 0 with last set (0 when none), 1 on a failure.
int lastStoredSession(TS_Manager* table, const std::string& pattern, int* last) {
  *last = 0;
  // On the heap, because 60000 ints are a lot for a thread's stack.
  std::vector<int> ids(CHAT_SESSION_ROOM);
  int filled = 0, total = 0;
  if (table->Select(ids.data(), &filled, &total, 0, CHAT_SESSION_ROOM, pattern.c_str(), "") != 0) {
    log(std::string("\tError: TS_Manager Select failure\n") + table->GetErrorText());
    return 1;
  }
  // Binds KEY alone, so the one-element arrays below are enough. The caller must bind its own
  // fields again after this call.
  if (table->BindField("KEY") != 0) {
    log(engineFailure("Bind", table));
    return 1;
  }
  for (int i = 0; i < filled; i++) {
    char* v[1] = {nullptr};
    int n[1] = {0};
    if (table->GetByID(ids[static_cast<size_t>(i)], v, n) != 0) {
      log(std::string("\tError: TS_Manager GetByID failure\n") + table->GetErrorText());
      return 1;
    }
    // A null value or a length of 0 gives an empty key, which the missing separator then skips.
    std::string key(v[0] != nullptr ? v[0] : "", v[0] != nullptr && n[0] > 0 ? static_cast<size_t>(n[0]) : 0);
    size_t cut = key.rfind('\\');
    if (cut == std::string::npos) continue;
    // For a key ending in "a.xml\12" this gives 12. The numbers are compared as ints because as
    // text "9" would sort after "12".
    int number = atoi(key.c_str() + cut + 1);
    if (number > *last) *last = number;
  }
  return 0;
}

}  // namespace

std::string chatSessionPattern(const std::string& path) {
  std::string escaped;
  escapeQueryLiteral(path.c_str(), escaped);
  // In the finished text these are two backslashes, the star and the closing quote; the path was
  // escaped separately so that its own characters stay literal.
  return "KEY = '" + escaped + "\\\\*'";
}

int indexChatLog(TS_TableSet& tables, const char* pathText, int action, int mode) {
  std::string path = pathText;
  if (action == 3) log((mode == kIndexModeRealTime ? "T: " : "B: ") + path);
  if (endRequested()) return -1;
  TS_Manager* table = tableOrLog(tables, kVolumeFile, kTableChat);
  if (table == nullptr) return 1;
  int64_t mtime = getFileModifiedTime(path);
  if (mtime < 0) return 1;
  std::string modified = timeText(mtime);
  std::string pattern = chatSessionPattern(path);
  bool unchanged = false;
  // One session with this time is enough: older sessions are not rewritten when a log grows, so
  // they keep an earlier MOD_TIME.
  if (table->ExistsByExpr((pattern + " AND MOD_TIME = '" + modified + "'").c_str(), &unchanged) != 0) {
    log(engineFailure("ExistsByExpr", table));
    return 1;
  }
  if (unchanged) {
    log("\tPass");
    return 0;
  }
  int last = 0;
  if (lastStoredSession(table, pattern, &last) != 0) return 1;
  if (endRequested()) return -1;
  char err[EXTRACT_ERRBUF_SIZE] = "";
  DocumentText d;
  // last tells the reader which session to start from, so a grown log is not stored again from its
  // beginning.
  if (readDocumentBody(err, d, path.c_str(), "XML", &last) != 0) {
    log(std::string("\t\tError: filter failure\n\t\t") + err);
    return 1;
  }
  // Kind 1 is ordinary XML text without sessions, so there is nothing to store for it here.
  if (d.chatKind != 2 && d.chatKind != 3) {
    log("\t\tError: not chat type(" + std::to_string(d.chatKind) + ")\n");
    return 1;
  }
  std::string type = d.chatKind == 2 ? "0" : "1";
  // Taken once, so all sessions stored from this log in this call share one REC_TIME, which the
  // sweep compares with its start time.
  std::string recTime = nowText();
  std::string drive = path.substr(0, 1);
  toUpperAscii(drive);
  // The v.add calls below must follow this order exactly, since values are matched to fields by
  // position. TIME receives the session's end time, and CHATTER the participants.
  const std::string fields = "KEY TITLE BODY SIZE TIME TYPE REC_TIME CHATTER START_TIME MOD_TIME DRIVE";
  if (table->BindField(fields.c_str()) != 0) {
    log(engineFailure("Bind", table));
    return 1;
  }
  for (size_t i = 0; i < d.sessionIds.size(); i++) {
    int number = d.sessionIds[i];
    log("\tsession " + std::to_string(number));
    if (endRequested()) return -1;
    std::string key = path + "\\" + std::to_string(number);
    std::string participants = d.sessionParticipants[i] != nullptr ? d.sessionParticipants[i] : "";
    RecordValues v;
    v.add(key);
    v.add(participants + titleSuffix());
    // Built with an explicit length, where a negative one counts as 0; SIZE below uses the same
    // rule.
    v.add(std::string(d.sessionTexts[i] != nullptr ? d.sessionTexts[i] : "",
                      static_cast<size_t>(std::max(d.sessionTextLengths[i], 0))));
    v.add(std::to_string(std::max(d.sessionTextLengths[i], 0)));
    v.add(d.sessionEndTimes[i] != nullptr ? d.sessionEndTimes[i] : "");
    v.add(type);
    v.add(recTime);
    v.add(participants);
    v.add(d.sessionStartTimes[i] != nullptr ? d.sessionStartTimes[i] : "");
    v.add(modified);
    v.add(drive);
    // With last = 12 and sessions 12, 13 and 14 read, 12 is updated and the other two are
    // inserted.
    if (storeRecord(table, number == last, key, fields, v, "\t\t") != 0) return 1;
  }
  return 0;
}

int indexChatConditional(TS_TableSet& tables, const char* path, int mode) {
  if (getUpperExtension(path) != "XML") return 0;
  // Deferred so that the locking happens inside the try block, where a system_error can be caught
  // and logged.
  std::unique_lock<std::timed_mutex> lock(indexWriteMutex, std::defer_lock);
  try {
    lock.lock();
  } catch (const std::system_error& e) {
    log("\tError: cannot lock in indexChatConditional()\n\terror code is " + std::to_string(e.code().value()));
    return 1;
  }
  int r = indexChatLog(tables, path, 3, mode);
  // Still under the lock: a paused pass holds every writer here.
  bool end = r == -1 || endRequested();
  // A log that failed with 1 also gives 0 here, so the bulk walk goes on to the next file.
  return end ? -1 : 0;
}

int getMessengerLogFolders(char* err, std::vector<std::string>& out) {
  out.clear();
  std::string list;
  // A separate buffer: a missing registry value is no error for the caller, it only leads to the
  // default folder.
  char e[HWZI_ERRBUF_SIZE] = "";
  if (readRegistryPath(e, REG_HKLM, kIndexKey, CHAT_FOLDERS_VALUE, list) == 0) {
    for (std::string folder : splitPathList(list)) {
      // The size check keeps a lone "/" from becoming an empty name.
      if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
      out.push_back(folder);
    }
  }
  if (out.empty()) {
    std::string home;
    if (getUserProfilePath(err, home) != 0) {
      log(std::string("\tError: ") + err);
    } else {
      // "받은 파일": the messenger's folder of received files.
      out.push_back(home + "/My Documents/\xEB\xB0\x9B\xEC\x9D\x80 \xED\x8C\x8C\xEC\x9D\xBC");
    }
  }
  return 0;
}

int getOnMateLogFolders(char*, std::vector<std::string>& out) {
  out.clear();
  return 0;
}

int getChatFolders(char* err, std::vector<std::string>& out) {
  out.clear();
  getMessengerLogFolders(err, out);
  // Each getter clears its output first, so the second one needs its own list or it would wipe the
  // messenger folders.
  std::vector<std::string> more;
  getOnMateLogFolders(err, more);
  out.insert(out.end(), more.begin(), more.end());
  return 0;
}

bool isChatLogGone(const std::string& key) {
  size_t cut = key.rfind('\\');
  return !fileExists(cut == std::string::npos ? key : key.substr(0, cut));
}

int deleteFormerChatRecords(TS_TableSet& tables, const std::string& start) {
  log("Deleting former chat files...");
  int count = 0;
  // Unchanged logs were passed over and keep an old REC_TIME, so they match this too;
  // isChatLogGone is what spares them.
  std::string expr = "REC_TIME < " + start;
  return deleteRecordsByExpr(kPassChat, tables, kVolumeFile, kTableChat, expr.c_str(), &count, isChatLogGone) == -1
             ? -1
             : 0;
}

int indexChatBulk() {
  log("indexChatBulk() start");
  TS_TableSet tables;
  // Read before the walk, so records written during this pass are not older than it and stay out
  // of the sweep.
  std::string start = nowText();
  char err[HWZI_ERRBUF_SIZE] = "";
  std::vector<std::string> folders;
  getChatFolders(err, folders);
  log("chat dir");
  for (size_t i = 0; i < folders.size(); i++) log("\t" + std::to_string(i) + ": " + folders[i]);
  int result = 0;
  for (size_t i = 0; i < folders.size() && result == 0; i++) {
    DirectoryWalker walker;
    if (walker.Open(folders[i].c_str(), true, false) != 0) {
      log("\tError: cannot open directory '" + folders[i] + "'\n\t\t" + strerror(errno));
      continue;
    }
    std::string entry;
    while (walker.Next(entry) == 0) {
      try {
        // Entries that are not XML return before any checkpoint, so the second test lets a pause
        // or stop take effect among them as well.
        if (indexChatConditional(tables, entry.c_str(), kIndexModeBulk) == -1 || endRequested()) {
          result = -1;
          break;
        }
      } catch (const std::exception& e) {
        // A fault costs only this entry; the walk continues with the next.
        logBulkFault(e, entry);
      }
    }
    walker.Close();
  }
  // The sweep runs only after a walk that was not ended early. The extra checkpoint also reports a
  // stop that arrived during the sweep.
  if (result == 0) result = deleteFormerChatRecords(tables, start) == -1 || endRequested() ? -1 : 0;
  tables.CloseAll();
  log("indexChatBulk() end");
  return result;
}

// initializeIndexing copies the sources before it starts the threads, so a binding made later does
// not reach threads already running.
void bindChatIndexer(IndexSources& sources) {
  sources.chatBulk = indexChatBulk;
  sources.chatConditional = [](TS_TableSet& tables, const std::string& path, int mode) {
    return indexChatConditional(tables, path.c_str(), mode);
  };
  sources.chatFolders = getChatFolders;
}
