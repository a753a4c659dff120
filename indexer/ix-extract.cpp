#include "indexer/ix-extract.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "indexer/iz-log.h"
#include "indexer/iz-path.h"
#include "indexer/ix-chat.h"
#include "indexer/ix-html.h"
#include "indexer/ix-read.h"
#include "indexer/txf-client.h"
#include "indexer/txf-handle.h"

namespace {

TxfHandle* txfHandle = nullptr;
std::string moduleName;
std::map<std::string, int> documentKindTable;
std::atomic<int> bodyLimit{EXTRACT_DEFAULT_BODY_LIMIT};
std::atomic<int> readCount{0};
// Daemons stopped or killed since the start, counted in the log's lines
// (restarts due, and those after a request that failed under way).
int restartCount = 0;
std::mutex filterLock;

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

// Caller holds filterLock.
void restartLocked() {
  int n = readCount.fetch_add(1, std::memory_order_relaxed) + 1;
  if (n % EXTRACT_RESTART_PERIOD != 0 || txfHandle == nullptr) return;
  char e[TXF_ERRBUF_SIZE];
  txf_stop_daemon(e, txfHandle);
  writeLog("\tTXF killed (restart " + std::to_string(++restartCount) + ")", true, true);
}

// After a failed request, caller holding filterLock: a daemon that did not
// answer, or went away during the exchange, was killed by the client, and
// the next request starts another.
void noteFailedRequest(const char* e) {
  if (e[0] != '\0' && strncmp(e, "filter time out", 15) != 0) return;
  writeLog(std::string("\tTXF killed after a failed request (") + (e[0] != '\0' ? e : "no answer") + ") (restart " +
               std::to_string(++restartCount) + ")",
           true, true);
}

// The body request of a document, cut to the body limit; caller holds
// filterLock. 0, or -1 with the client's message in e.
int fetchBody(char* e, DocumentText& d, const FilterSource& s) {
  char* text = nullptr;
  int length = 0;
  int body = s.path != nullptr ? TXF_GetBodyFromFile(e, txfHandle, &text, &length, s.path, limitNow(), 0)
                               : TXF_GetBodyFromMemory(e, txfHandle, &text, &length, s.data, s.length, limitNow(), 0);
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
  std::lock_guard<std::mutex> lock(filterLock);
  char e[TXF_ERRBUF_SIZE] = "";
  char* v[7];
  int n[7];
  int summary = s.path != nullptr
                    ? TXF_GetSummaryFromFile(e, txfHandle, &v[0], &n[0], &v[1], &n[1], &v[2], &n[2], &v[3], &n[3],
                                             &v[4], &n[4], &v[5], &n[5], &v[6], &n[6], s.path)
                    : TXF_GetSummaryFromMemory(e, txfHandle, &v[0], &n[0], &v[1], &n[1], &v[2], &n[2], &v[3],
                                               &n[3], &v[4], &n[4], &v[5], &n[5], &v[6], &n[6], s.data, s.length);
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
  restartLocked();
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
  std::lock_guard<std::mutex> lock(filterLock);
  restartLocked();
  char e[TXF_ERRBUF_SIZE] = "";
  char** names = nullptr;
  int count = 0;
  int list = s.path != nullptr ? TXF_GetArchiveListFromFile(e, txfHandle, &names, &count, s.path)
                               : TXF_GetArchiveListFromMemory(e, txfHandle, &names, &count, s.data, s.length);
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

// Steps 1 to 3 shared by both forms: the kind, or -1 after the result is
// settled in *result.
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
  if (TXF_SetTimeout(e, txfHandle, 10) != 0) {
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
    std::lock_guard<std::mutex> lock(filterLock);
    if (txfHandle != nullptr) TXF_DestroyHandle(errbuf, txfHandle);
    txfHandle = nullptr;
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
  char e[256];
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

void restartFilterIfDue() {
  std::lock_guard<std::mutex> lock(filterLock);
  restartLocked();
}

int filterReadCount() { return readCount.load(std::memory_order_relaxed); }
void setFilterReadCount(int count) { readCount.store(count, std::memory_order_relaxed); }
std::string filterModuleName() { return moduleName; }
