#include "indexer/ix-extract.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "indexer/hwzi.h"
#include "indexer/iz-log.h"
#include "indexer/iz-path.h"
#include "indexer/ix-chat.h"
#include "indexer/ix-html.h"
#include "indexer/ix-read.h"
#include "indexer/txf-client.h"
#include "indexer/txf-handle.h"
#include "websupport/sd-msg.h"

namespace {

// How long a filter request may go unanswered before its daemon is killed.
constexpr int kFilterTimeoutSeconds = 10;
// The tests' seam for it: a system test of damaged documents on a loaded
// machine sets it out of reach, so that a slow conversion is not taken
// for a hung one (the workers' processor limit still ends one that spins).
constexpr const char* kFilterTimeoutVariable = "TQV_FILTER_TIMEOUT";
constexpr long kFilterTimeoutMaxSeconds = 86400;

int filterTimeoutSeconds() {
  const char* v = getenv(kFilterTimeoutVariable);
  long seconds = v != nullptr && *v != '\0' ? strtol(v, nullptr, 10) : 0;
  return seconds >= 1 && seconds <= kFilterTimeoutMaxSeconds ? static_cast<int>(seconds) : kFilterTimeoutSeconds;
}

TxfHandle* txfHandle = nullptr;
std::string moduleName;
std::map<std::string, int> documentKindTable;
std::atomic<int> bodyLimit{EXTRACT_DEFAULT_BODY_LIMIT};
std::atomic<int> readCount{0};
// Daemons stopped or killed since the start, counted in the log's lines
// (restarts due, and those after a request that failed under way).
std::atomic<int> restartCount{0};

// The gate of the filter daemon: any number of requests at once, each on
// its thread's own handle of the daemon, or one change of the daemon
// itself (its start, its restart, its kill) with no request under way. A
// change asked for waits for the requests under way and lets no new one
// in, so that a steady stream of requests never keeps it waiting.
class FilterGate {
 public:
  void enterRequest() {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [&] { return !changing_ && changesWanted_ == 0; });
    requests_++;
  }
  void leaveRequest() {
    std::lock_guard<std::mutex> l(m_);
    if (--requests_ == 0) cv_.notify_all();
  }
  void enterChange() {
    std::unique_lock<std::mutex> l(m_);
    changesWanted_++;
    cv_.wait(l, [&] { return !changing_ && requests_ == 0; });
    changesWanted_--;
    changing_ = true;
  }
  void leaveChange() {
    std::lock_guard<std::mutex> l(m_);
    changing_ = false;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int requests_ = 0;
  int changesWanted_ = 0;
  bool changing_ = false;
};

FilterGate filterGate;
struct ChangeHold {
  ChangeHold() { filterGate.enterChange(); }
  ~ChangeHold() { filterGate.leaveChange(); }
};
struct RequestHold {
  RequestHold() { filterGate.enterRequest(); }
  ~RequestHold() { filterGate.leaveRequest(); }
};
// Whether the owner's daemon answered since it was last stopped or
// killed, and how many daemons were stopped or killed: a request that
// failed under one daemon never kills the next. Changed in a change hold.
std::atomic<bool> daemonUp{false};
std::atomic<uint64_t> daemonGeneration{0};
std::atomic<int> daemonWorkers{1};

// The calling thread's own handle of the owner's daemon.
struct ThreadHandle {
  TxfHandle* h = nullptr;
  ~ThreadHandle() {
    char e[TXF_ERRBUF_SIZE];
    if (h != nullptr) TXF_DestroyHandle(e, h);
  }
};
thread_local ThreadHandle threadHandle;

// The calling thread's result buffers.
struct ResultBuffers {
  std::string title, subject, author, keywords, comments, body, archiveList;
  std::unique_ptr<ChatLogResult> chat;
};
thread_local ResultBuffers buffers;

void buildDocumentKindTable() {
  static const struct {
    const char* ext;
    int kind;
  } kRows[] = {
      {"TXT", KIND_TEXT},     {"HTM", KIND_HTML},     {"HTML", KIND_HTML},    {"SMI", KIND_HTML},
      {"SMIL", KIND_HTML},    {"CHM", KIND_OFFICE},   {"DOC", KIND_OFFICE},   {"DOCX", KIND_OFFICE},
      {"GUL", KIND_OFFICE},   {"HWD", KIND_OFFICE},   {"HWP", KIND_OFFICE},   {"HWPX", KIND_OFFICE},
      {"MHT", KIND_OFFICE},   {"MHTML", KIND_OFFICE}, {"ODP", KIND_OFFICE},   {"ODS", KIND_OFFICE},
      {"ODT", KIND_OFFICE},   {"PDF", KIND_OFFICE},   {"PPT", KIND_OFFICE},   {"PPTX", KIND_OFFICE},
      {"RTF", KIND_OFFICE},   {"XLS", KIND_OFFICE},   {"XLSX", KIND_OFFICE},  {"GZ", KIND_ARCHIVE},
      {"TAR", KIND_ARCHIVE},  {"ZIP", KIND_ARCHIVE},  {"BMP", KIND_PICTURE},  {"GIF", KIND_PICTURE},
      {"ICO", KIND_PICTURE},  {"IFF", KIND_PICTURE},  {"JFIF", KIND_PICTURE}, {"JPE", KIND_PICTURE},
      {"JPEG", KIND_PICTURE}, {"JPG", KIND_PICTURE},  {"PCX", KIND_PICTURE},  {"PNG", KIND_PICTURE},
      {"PNM", KIND_PICTURE},  {"PBM", KIND_PICTURE},  {"PGM", KIND_PICTURE},  {"PSD", KIND_PICTURE},
      {"RAS", KIND_PICTURE},  {"TGA", KIND_PICTURE},  {"SWF", KIND_FLASH},    {"EML", KIND_EMAIL},
      {"XML", KIND_XML},      {"DWF", KIND_DRAWING},  {"DWG", KIND_DRAWING},  {"DXF", KIND_DRAWING},
  };
  documentKindTable.clear();
  for (const auto& row : kRows) documentKindTable.emplace(row.ext, row.kind);
}

void setError(char* errbuf, const char* text) { snprintf(errbuf, EXTRACT_ERRBUF_SIZE, "%s", text); }

// "what\n\t" and the client's message, cut to the error buffer.
void failWith(char* errbuf, const char* what, const char* message) {
  setError(errbuf, (std::string(what) + "\n\t" + message).c_str());
}

// A failure after which another try may succeed: the daemon did not answer
// in time, went away during the exchange (the client then leaves the
// message empty), or could not be started. A document the daemon answered
// for with a status is final.
bool transientFilterFailure(const char* message) {
  return message[0] == '\0' || strncmp(message, "filter time out", 15) == 0 ||
         strstr(message, "filter daemon not answering") != nullptr ||
         strstr(message, "cannot spawn filter module") != nullptr ||
         strstr(message, "cannot create a child process") != nullptr;
}

void resetDocumentText(DocumentText& d) {
  int chatKind = d.chatKind;
  d = DocumentText();
  d.chatKind = chatKind;
  buffers.chat.reset();
}

void pointAtBody(DocumentText& d) {
  d.body = buffers.body.c_str();
  d.bodyLength = static_cast<uint32_t>(buffers.body.size());
}

int limitNow() { return bodyLimit.load(std::memory_order_relaxed); }

int readText(char* errbuf, DocumentText& d, const char* data, int length) {
  if (decodeTextHwzi(errbuf, data, length, limitNow(), buffers.body) != 0) return 1;
  if (static_cast<int>(buffers.body.size()) > limitNow()) buffers.body.resize(static_cast<size_t>(limitNow()));
  pointAtBody(d);
  return 0;
}

int readHtml(char* errbuf, DocumentText& d, const char* data, int length) {
  if (HTML2TEXT(errbuf, data, length, buffers.title, 256, buffers.body, limitNow()) != 0) return 1;
  d.title = buffers.title.c_str();
  pointAtBody(d);
  return 0;
}

int readXml(char* errbuf, DocumentText& d, const char* data, int length, int first) {
  int kind = XMLChatReader(errbuf, data, length, limitNow(), first, buffers.chat);
  if (kind < 1 || kind > 4) return 1;
  d.chatKind = kind;
  if (kind == 1) {
    if (buffers.chat && !buffers.chat->texts.empty()) {
      d.body = buffers.chat->texts[0].c_str();
      d.bodyLength = static_cast<uint32_t>(buffers.chat->texts[0].size());
    }
    return 0;
  }
  if (kind == 4) {
    setError(errbuf, "not supported type");
    return 1;
  }
  for (const ChatSession& s : buffers.chat->sessions) {
    d.sessionIds.push_back(s.sessionId);
    d.sessionTexts.push_back(s.text.c_str());
    d.sessionTextLengths.push_back(s.textLength);
    d.sessionParticipants.push_back(s.participants.c_str());
    d.sessionStartTimes.push_back(s.startTime.c_str());
    d.sessionEndTimes.push_back(s.endTime.c_str());
  }
  return 0;
}

// Where a filter request reads its document from.
struct FilterSource {
  const char* path;  // null for memory
  const char* data;
  int length;
};

// Counts one office or archive read and, at every period, stops the
// daemon once the requests under way are answered.
void restartIfDue() {
  int n = readCount.fetch_add(1, std::memory_order_relaxed) + 1;
  if (n % EXTRACT_RESTART_PERIOD != 0 || txfHandle == nullptr) return;
  ChangeHold hold;
  char e[TXF_ERRBUF_SIZE];
  txf_stop_daemon(e, txfHandle);
  daemonUp = false;
  daemonGeneration++;
  writeLog("\tTXF killed (restart " + std::to_string(++restartCount) + ")", true, true);
}

// Starts the owner's daemon unless it answered since its last stop; 0, or
// -1 with the client's message.
int ensureDaemon(char* e) {
  if (daemonUp.load()) return 0;
  ChangeHold hold;
  if (daemonUp.load()) return 0;
  if (txfHandle == nullptr) return sd_msg(e, "filter client not initialized");
  TXF_SetDaemonWorkers(e, txfHandle, daemonWorkers.load());
  if (txf_ensure_daemon(e, txfHandle) != 0) return -1;
  daemonUp = true;
  return 0;
}

// One filter request, call(error buffer, handle), on the calling thread's
// own handle of the daemon, so that the daemon's serving processes convert
// as many documents at once as threads ask. A request the daemon did not
// answer (its time-out, or it went away) kills that daemon, unless another
// was started since, and the next request starts a new one; one that found
// the daemon gone before it answered anything is asked once more of the
// new daemon, a time-out is not (the document is what hangs).
template <class Call>
int filterRequest(char* e, Call call) {
  for (int attempt = 0;; attempt++) {
    if (ensureDaemon(e) != 0) return -1;
    uint64_t generation = 0;
    int r = 0;
    {
      RequestHold hold;
      generation = daemonGeneration.load();
      if (threadHandle.h == nullptr) {
        if (TXF_CreateHandle(e, &threadHandle.h) != 0) return -1;
      }
      txf_attach(threadHandle.h, txfHandle->port, txfHandle->timeout_ms);
      if (!daemonUp.load()) {
        r = -1;
        snprintf(e, TXF_ERRBUF_SIZE, "filter daemon not answering");
      } else {
        r = call(e, threadHandle.h);
      }
    }
    bool timedOut = r != 0 && strncmp(e, "filter time out", 15) == 0;
    bool gone = r != 0 && strstr(e, "filter daemon not answering") != nullptr;
    if (!timedOut && !gone) return r;
    {
      ChangeHold hold;
      if (generation == daemonGeneration.load()) {
        char k[TXF_ERRBUF_SIZE];
        txf_kill_daemon(k, txfHandle);
        daemonUp = false;
        daemonGeneration++;
      }
    }
    if (timedOut || attempt >= 1) return r;
  }
}

// After a failed request: a daemon that did not answer in time was killed
// (filterRequest), and the next request starts another.
void noteFailedRequest(const char* e) {
  if (e[0] != '\0' && strncmp(e, "filter time out", 15) != 0) return;
  writeLog(std::string("\tTXF killed after a failed request (") + (e[0] != '\0' ? e : "no answer") + ") (restart " +
               std::to_string(++restartCount) + ")",
           true, true);
}

// The body request of a document, cut to the body limit. 0, or -1 with the
// client's message in e.
int fetchBody(char* e, DocumentText& d, const FilterSource& s) {
  char* text = nullptr;
  int length = 0;
  int body = filterRequest(e, [&](char* err, TxfHandle* h) {
    return s.path != nullptr ? TXF_GetBodyFromFile(err, h, &text, &length, s.path, limitNow(), 0)
                             : TXF_GetBodyFromMemory(err, h, &text, &length, s.data, s.length, limitNow(), 0);
  });
  if (body == 0) {
    buffers.body.assign(text, static_cast<size_t>(std::max(length, 0)));
    pointAtBody(d);
  } else if (transientFilterFailure(e)) {
    d.incomplete = true;
    noteFailedRequest(e);
  }
  return body;
}

int readOffice(char* errbuf, DocumentText& d, const FilterSource& s) {
  char e[TXF_ERRBUF_SIZE] = "";
  char* v[7];
  int n[7];
  int summary = filterRequest(e, [&](char* err, TxfHandle* h) {
    return s.path != nullptr
               ? TXF_GetSummaryFromFile(err, h, &v[0], &n[0], &v[1], &n[1], &v[2], &n[2], &v[3], &n[3], &v[4],
                                        &n[4], &v[5], &n[5], &v[6], &n[6], s.path)
               : TXF_GetSummaryFromMemory(err, h, &v[0], &n[0], &v[1], &n[1], &v[2], &n[2], &v[3], &n[3], &v[4],
                                          &n[4], &v[5], &n[5], &v[6], &n[6], s.data, s.length);
  });
  if (summary == 0) {
    std::string* out[5] = {&buffers.title, &buffers.subject, &buffers.author, &buffers.keywords, &buffers.comments};
    for (int i = 0; i < 5; i++) out[i]->assign(v[i + 2], static_cast<size_t>(std::max(n[i + 2], 0)));
    d.title = buffers.title.c_str();
    d.subject = buffers.subject.c_str();
    d.author = buffers.author.c_str();
    d.keywords = buffers.keywords.c_str();
    d.comments = buffers.comments.c_str();
  } else if (transientFilterFailure(e)) {
    d.incomplete = true;
    noteFailedRequest(e);
  }
  restartIfDue();
  int body = fetchBody(e, d, s);
  // The summary alone keeps the record's properties; the text's status is
  // still the document's, and goes into the log.
  if (summary == 0 && body != 0) writeLog(std::string("\tError: ") + (e[0] != '\0' ? e : "filter failure"), true, true);
  if (summary != 0 && body != 0) {
    setError(errbuf, e[0] != '\0' ? e : "filter failure");
    return 1;
  }
  return 0;
}

int readArchive(char* errbuf, DocumentText& d, const FilterSource& s) {
  restartIfDue();
  char e[TXF_ERRBUF_SIZE] = "";
  char** names = nullptr;
  int count = 0;
  int list = filterRequest(e, [&](char* err, TxfHandle* h) {
    return s.path != nullptr ? TXF_GetArchiveListFromFile(err, h, &names, &count, s.path)
                             : TXF_GetArchiveListFromMemory(err, h, &names, &count, s.data, s.length);
  });
  if (list == 0) {
    buffers.archiveList.clear();
    for (int i = 0; i < count; i++) {
      buffers.archiveList += names[i];
      buffers.archiveList += '|';
    }
    d.archiveList = buffers.archiveList.c_str();
  } else if (transientFilterFailure(e)) {
    d.incomplete = true;
    noteFailedRequest(e);
  }
  int body = fetchBody(e, d, s);
  if (body != 0) writeLog(std::string("\tError: ") + e, true, true);
  if (list != 0 && body != 0) {
    setError(errbuf, e[0] != '\0' ? e : "filter failure");
    return 1;
  }
  return 0;
}

// The size gate of a document sent to the daemon, by path or in memory.
int checkSizeOf(char* errbuf, int64_t size, int64_t max) {
  if (size > max) {
    snprintf(errbuf, EXTRACT_ERRBUF_SIZE, "too much size(%lld bytes)", static_cast<long long>(size));
    return 1;
  }
  return 0;
}

int checkSize(char* errbuf, const char* path, int64_t max) {
  int64_t size = getFileSize(path);
  if (size < 0) {
    setError(errbuf, "doesnot exist");
    return 1;
  }
  return checkSizeOf(errbuf, size, max);
}

// The start shared by the file and the memory form: the extension's kind,
// or -1 after the result is settled in *result (an unknown extension and the
// kinds without text fail, mail succeeds empty: it is read as mail).
int prepare(char* errbuf, DocumentText& d, const char* extension, int* result) {
  int kind = 0;
  if (classifyExtension(errbuf, extension, &kind) != 0) {
    *result = 1;
    return -1;
  }
  resetDocumentText(d);
  if (kind == KIND_PICTURE || kind == KIND_RESERVED || kind == KIND_FLASH) {
    *result = 1;
    return -1;
  }
  if (kind == KIND_EMAIL) {
    *result = 0;
    return -1;
  }
  return kind;
}

int readMemoryKind(char* errbuf, DocumentText& d, int kind, const char* data, int length, int first) {
  switch (kind) {
    case KIND_TEXT:
      return readText(errbuf, d, data, length);
    case KIND_HTML:
      return readHtml(errbuf, d, data, length);
    case KIND_XML:
      return readXml(errbuf, d, data, length, first);
    case KIND_ARCHIVE:
      return readArchive(errbuf, d, FilterSource{nullptr, data, length});
    default:
      return readOffice(errbuf, d, FilterSource{nullptr, data, length});
  }
}

}  // namespace

int initTxf(char* errbuf) {
  char e[TXF_ERRBUF_SIZE] = "";
  if (TXF_CreateHandle(e, &txfHandle) != 0) {
    failWith(errbuf, "cannot initialize txf handle", e);
    return 1;
  }
  // By absolute path: nothing in the indexer changes the current folder,
  // and nothing may depend on it either.
  std::string program = joinPath(programFolder(), "TQV-F");
  moduleName = fileExists(program) ? program : joinPath(programFolder(), "fltd.bin");
  if (TXF_SetModuleName(e, txfHandle, moduleName.c_str()) != 0) {
    failWith(errbuf, "cannot set txf module name", e);
    return 1;
  }
  if (TXF_SetTimeout(e, txfHandle, filterTimeoutSeconds()) != 0) {
    failWith(errbuf, "cannot set txf timeout value", e);
    return 1;
  }
  if (TXF_SetDaemonIdleTime(e, txfHandle, 3600) != 0) {
    failWith(errbuf, "cannot set txf idle time value", e);
    return 1;
  }
  buildDocumentKindTable();
  return 0;
}

int finalizeTxf(char* errbuf) {
  {
    ChangeHold hold;
    if (txfHandle != nullptr) TXF_DestroyHandle(errbuf, txfHandle);
    txfHandle = nullptr;
    daemonUp = false;
    daemonGeneration++;
  }
  buffers.chat.reset();
  errbuf[0] = '\0';
  return 0;
}

void setBodyLimit(int bytes) {
  // No setting (0) must not turn into "uncut", which is what 0 means to the
  // filter client.
  if (bytes > 0) bodyLimit.store(bytes, std::memory_order_relaxed);
}
int getBodyLimit() { return limitNow(); }

int classifyExtension(char* errbuf, const char* extension, int* kind) {
  auto it = documentKindTable.find(extension == nullptr ? "" : extension);
  if (it == documentKindTable.end()) {
    setError(errbuf, "wrong ext");
    return 1;
  }
  *kind = it->second;
  return 0;
}

int readDocumentBody(char* errbuf, DocumentText& out, const char* path, const char* extension,
                     const int* firstSession) {
  int result = 0;
  int kind = prepare(errbuf, out, extension, &result);
  if (kind < 0) return result;
  int first = firstSession != nullptr ? *firstSession : 0;
  if (kind == KIND_OFFICE || kind == KIND_DRAWING) {
    if (checkSize(errbuf, path, EXTRACT_OFFICE_MAX) != 0) return 1;
    return readOffice(errbuf, out, FilterSource{path, nullptr, 0});
  }
  if (kind == KIND_ARCHIVE) {
    if (checkSize(errbuf, path, EXTRACT_ARCHIVE_MAX) != 0) return 1;
    return readArchive(errbuf, out, FilterSource{path, nullptr, 0});
  }
  std::string data;
  char e[HWZI_ERRBUF_SIZE];
  if (readRegularFileHead(e, path, kind == KIND_XML ? EXTRACT_XML_MAX : EXTRACT_TEXT_MAX, data) != 0) {
    setError(errbuf, "can't read file");
    return 1;
  }
  return readMemoryKind(errbuf, out, kind, data.data(), static_cast<int>(data.size()), first);
}

int readMemoryDocumentBody(char* errbuf, DocumentText& out, const char* data, int length, const char* extension,
                           const int* firstSession) {
  int result = 0;
  int kind = prepare(errbuf, out, extension, &result);
  if (kind < 0) return result;
  if (data == nullptr) length = 0;
  // The gates of a read by path: office and archive documents above their
  // caps are refused, texts are read up to theirs.
  if ((kind == KIND_OFFICE || kind == KIND_DRAWING) && checkSizeOf(errbuf, length, EXTRACT_OFFICE_MAX) != 0) return 1;
  if (kind == KIND_ARCHIVE && checkSizeOf(errbuf, length, EXTRACT_ARCHIVE_MAX) != 0) return 1;
  if (kind == KIND_TEXT || kind == KIND_HTML || kind == KIND_XML)
    length = std::min(length, kind == KIND_XML ? EXTRACT_XML_MAX : EXTRACT_TEXT_MAX);
  return readMemoryKind(errbuf, out, kind, data == nullptr ? "" : data, std::max(length, 0),
                        firstSession != nullptr ? *firstSession : 0);
}

void restartFilterIfDue() { restartIfDue(); }

void setFilterWorkers(int workers) { daemonWorkers.store(workers < 1 ? 1 : workers); }

int filterReadCount() { return readCount.load(std::memory_order_relaxed); }
void setFilterReadCount(int count) { readCount.store(count, std::memory_order_relaxed); }
std::string filterModuleName() { return moduleName; }
