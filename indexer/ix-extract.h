// Document kinds and text extraction: one document, by path or in memory,
// becomes the texts the indexers store (title, summary properties, a body of
// at most the body limit, an archive's member list, or a chat log's
// sessions). The extension chooses the reader: plain text, HTML and XML are
// read here; office documents, drawings and archives are asked of the
// filter daemon through the one filter client handle.
//
// Invariants:
// - The kind table is built by initTxf, before any indexing thread starts,
//   and only read afterwards.
// - One filter client handle owns the daemon (its start, restart and
//   kill); every thread asks its requests on a handle of its own attached
//   to that daemon, so several documents are converted at once (as many as
//   the daemon has serving processes, setFilterWorkers). A start, restart
//   or kill of the daemon waits until no request is under way and lets no
//   new one in meanwhile, so it never kills the daemon under another
//   thread's request; a request the daemon failed to answer kills it only
//   when no other daemon was started since.
// - The texts a DocumentText points to live in the calling thread's own
//   result buffers and stay valid until that thread's next read.
// - incomplete is set when a filter call failed for a reason that may pass
//   (time-out, the daemon gone or not started): the caller must not take the
//   text as final.
#ifndef INDEXER_IX_EXTRACT_H
#define INDEXER_IX_EXTRACT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "indexer/hwzi.h"

#define EXTRACT_ERRBUF_SIZE HWZI_ERRBUF_SIZE
// Caps on what one read holds in memory.
#define EXTRACT_TEXT_MAX 2097152
#define EXTRACT_XML_MAX 10485760
#define EXTRACT_OFFICE_MAX 31457280
#define EXTRACT_ARCHIVE_MAX 10485760
#define EXTRACT_RESTART_PERIOD 100
#define EXTRACT_DEFAULT_BODY_LIMIT 102400

enum DocumentKind {
  KIND_TEXT = 0,
  KIND_HTML = 1,
  KIND_OFFICE = 2,
  KIND_ARCHIVE = 3,
  KIND_PICTURE = 4,
  KIND_RESERVED = 5,
  KIND_FLASH = 6,
  KIND_EMAIL = 7,
  KIND_XML = 8,
  KIND_DRAWING = 9,
};

struct DocumentText {
  const char* title = "";
  const char* subject = "";
  const char* author = "";
  const char* keywords = "";
  const char* comments = "";
  const char* body = "";
  uint32_t bodyLength = 0;
  const char* archiveList = "";  // member names, each followed by "|"
  bool incomplete = false;
  int chatKind = 0;  // kept by the reset
  std::vector<int> sessionIds;
  std::vector<const char*> sessionTexts;
  std::vector<int> sessionTextLengths;
  std::vector<const char*> sessionParticipants;
  std::vector<const char*> sessionStartTimes;
  std::vector<const char*> sessionEndTimes;
};

// Creates the filter client handle (the daemon program is TQV-F in the
// program folder when there is one, else fltd.bin there), sets its time-out
// and idle time, and builds the kind table. 0, or 1 with the message.
int initTxf(char* errbuf);
int finalizeTxf(char* errbuf);
// A limit below 1 byte keeps the current one.
void setBodyLimit(int bytes);
int getBodyLimit();

// 0 with the kind of an upper-case extension without its dot, or 1 with
// "wrong ext".
int classifyExtension(char* errbuf, const char* extension, int* kind);

// 0 on success, 1 on failure with a message (picture, reserved and Flash
// kinds fail without one). firstSession matters for XML only (null: 0).
int readDocumentBody(char* errbuf, DocumentText& out, const char* path, const char* extension,
                     const int* firstSession);
int readMemoryDocumentBody(char* errbuf, DocumentText& out, const char* data, int length, const char* extension,
                           const int* firstSession);

// Counts one office or archive read, and at every EXTRACT_RESTART_PERIOD-th
// stops the daemon, which the client starts again at its next request.
void restartFilterIfDue();
// The serving processes of the next daemon started (FILTER_WORKERS).
void setFilterWorkers(int workers);
// Test seams: the read count, and the filter module's name.
int filterReadCount();
void setFilterReadCount(int count);
std::string filterModuleName();

#endif
