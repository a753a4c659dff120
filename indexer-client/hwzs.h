/* hwzs: the indexing engine's interface carried over TCP to the socket
 * server inside the indexing engine's process (127.0.0.1, port I30).
 *
 * Every function has the parameters of the in-process function of the same
 * name, with an HwzsHandle for the handle. It returns 0, or 1 with a text
 * in errbuf; errbuf holds HWZ_ERRBUF_SIZE bytes, and every text copied
 * into it is cut to that size. Results copied into the caller's arrays and
 * buffers never pass the sizes given: a reply that would (more hits than
 * p12, more values than fields) fails with "check packet buffer length!",
 * and texts are cut to their buffer (the status value to
 * HWZ_STATUS_VALUE_SIZE, a script answer to HWZ_SCRIPT_ANSWER_SIZE, the
 * highlight terms to p10). Texts and arrays returned by pointer live in the
 * handle's answer memory until its next call that returns such memory.
 *
 * A handle keeps one connection to the server open and sends its requests
 * on it; a kept connection that fails before any byte of a reply came is
 * reopened once. Calls without a handle use one connection each. Connects
 * wait at most a few seconds, sends and receives at most 180 s a wait.
 * One handle serves one call at a time.
 *
 * Calls that ask nothing of each other's answers can travel together in a
 * batch (HWZS_BeginBatch, HWZS_EndBatch): one write of their requests and
 * their replies read in order, instead of a round trip each.
 */
#ifndef INDEXER_CLIENT_HWZS_H
#define INDEXER_CLIENT_HWZS_H

/* The volume and table ids the calls take are the indexing engine's own. */
#include "indexer/hwzi-ids.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The library is built with hidden symbols; these are its exports. */
#define HWZS_EXPORT __attribute__((visibility("default")))

/* The results of every call: 0, or 1 with a text in errbuf. */
#define HWZS_OK 0
#define HWZS_FAIL 1

#define HWZ_ERRBUF_SIZE 1024
#define HWZ_STATUS_VALUE_SIZE 1024
#define HWZ_SCRIPT_ANSWER_SIZE 65536
/* The server's text for a handle value it does not hold (a handle of an
 * earlier server, or one it destroyed after its idle time). */
#define HWZS_WRONG_HANDLE_TEXT "wrong handle(server)"

typedef struct HwzsHandle HwzsHandle;

/* The field conditions of HWZS_SubmitQuery2: 3 texts for volumes 0 and 2,
 * 5 for volume 1; null entries send as empty texts. */
typedef struct HwzsFieldConditions {
  const char* text[5];
} HwzsFieldConditions;

HWZS_EXPORT int HWZS_Initialize(char* errbuf, const char* unused);
HWZS_EXPORT int HWZS_Finalize(char* errbuf);

HWZS_EXPORT int HWZS_RunScript(char* errbuf, char* answer, const char* script);
HWZS_EXPORT int HWZS_CreateHandle(char* errbuf, HwzsHandle** handle);
HWZS_EXPORT int HWZS_DestroyHandle(char* errbuf, HwzsHandle* handle);
HWZS_EXPORT int HWZS_GetStatus(char* errbuf, HwzsHandle* handle, const char* name, char* value);
HWZS_EXPORT int HWZS_UpdateItemByKey(char* errbuf, HwzsHandle* handle, int vol, int table, const char* key, const char* fields,
                         const char** values, const int* lengths);
HWZS_EXPORT int HWZS_UpdateItemByID(char* errbuf, HwzsHandle* handle, int vol, int table, int id, const char* fields,
                        const char** values, const int* lengths);
HWZS_EXPORT int HWZS_SetItemByKey(char* errbuf, HwzsHandle* handle, int vol, int table, const char* key, const char* fields,
                      const char** values, const int* lengths);
HWZS_EXPORT int HWZS_GetByKey(char* errbuf, HwzsHandle* handle, int vol, int table, const char* key, const char* fields,
                  const char** values, int* lengths);
HWZS_EXPORT int HWZS_GetByID(char* errbuf, HwzsHandle* handle, int vol, int table, int id, const char* fields,
                 const char** values, int* lengths);
/* The fields of count items (at most HWZ_MAX_READ_IDS) in one request,
 * each read as HWZS_GetByID reads it: item i's k values (k the names of
 * fields) in values[i*k .. i*k+k-1] with their lengths, or, when its read
 * failed, its failure text in failures[i] (null for an item read); one
 * item's failure fails none of the others. *answered is how many items,
 * from the first, the reply holds: fewer than count when the rest would
 * pass the reply's size limit (at least one always). The texts live in
 * answer memory. */
#define HWZ_MAX_READ_IDS 256
HWZS_EXPORT int HWZS_GetByIDs(char* errbuf, HwzsHandle* handle, int vol, int table, int count, const int* ids,
                              const char* fields, const char** values, int* lengths, const char** failures,
                              int* answered);
HWZS_EXPORT int HWZS_GetFieldColumnByIDs(char* errbuf, HwzsHandle* handle, int vol, int table, int count, const int* ids,
                             const char* field, const char** values);
HWZS_EXPORT int HWZS_SubmitQuery(char* errbuf, HwzsHandle* handle, int vol, int table, int* ids, unsigned* ranks, int* filled,
                     int* total, char* highlight, int capacity, int start, int count, const char* where,
                     const char* order);
HWZS_EXPORT int HWZS_SubmitQuery2(char* errbuf, HwzsHandle* handle, int vol, int table, int* ids, unsigned* ranks, int* filled,
                      int* total, char* highlight, int capacity, int start, int count, int reserved,
                      unsigned char titleOnly, const char* fileType, const char* extensions, const char* folders,
                      const char* dateFrom, const char* dateTo, const HwzsFieldConditions* conditions,
                      const char* orderField, unsigned char descending, const char* groupField, const char* words,
                      const char* excluded);
/* How many matches of the query HWZS_SubmitQuery2 would run with these
 * filters hold each value of field, cut to prefixLength bytes (0: whole);
 * every match counts, not one page. values and counts (groups entries,
 * values in byte order) live in the handle's answer memory; total is the
 * number of matches. */
HWZS_EXPORT int HWZS_CountFieldValues(char* errbuf, HwzsHandle* handle, int vol, int table, unsigned char titleOnly,
                                      const char* fileType, const char* extensions, const char* folders,
                                      const char* dateFrom, const char* dateTo, const HwzsFieldConditions* conditions,
                                      const char* words, const char* excluded, const char* field, int prefixLength,
                                      int* groups, const char*** values, const int** counts, int* total);
/* The same for fieldCount fields (1..HWZ_MAX_GROUP_FIELDS) over one search
 * of the matches: field i cut to prefixLengths[i], its groups[i] values in
 * values[i] and counts in counts[i] (each array fieldCount entries). */
#define HWZ_MAX_GROUP_FIELDS 8
HWZS_EXPORT int HWZS_CountFieldGroups(char* errbuf, HwzsHandle* handle, int vol, int table, unsigned char titleOnly,
                                      const char* fileType, const char* extensions, const char* folders,
                                      const char* dateFrom, const char* dateTo, const HwzsFieldConditions* conditions,
                                      const char* words, const char* excluded, int fieldCount,
                                      const char* const* fields, const int* prefixLengths, int* groups,
                                      const char*** values, const int** counts, int* total);
HWZS_EXPORT int HWZS_GetItemCount(char* errbuf, HwzsHandle* handle, int vol, int table, int* count);
HWZS_EXPORT int HWZS_LabelItemByID(char* errbuf, HwzsHandle* handle, int vol, int table, int id, const char* label,
                       unsigned char on);
HWZS_EXPORT int HWZS_LabelItemByKey(char* errbuf, HwzsHandle* handle, int vol, int table, const char* key, const char* label,
                        unsigned char on);
HWZS_EXPORT int HWZS_GetLabelList(char* errbuf, HwzsHandle* handle, int* count, const char*** names,
                      const char*** descriptions, const char*** third);
HWZS_EXPORT int HWZS_GetLabelByLabelNO(char* errbuf, HwzsHandle* handle, int number, const char** name,
                           const char** description, const char** third);
HWZS_EXPORT int HWZS_SetLabel(char* errbuf, HwzsHandle* handle, const char* name, const char* description);
HWZS_EXPORT int HWZS_DeleteLabel(char* errbuf, HwzsHandle* handle, const char* name);
HWZS_EXPORT int HWZS_GetOfficeOutlookMailFolder(char* errbuf, HwzsHandle* handle, int* count, int** ids, int** parents,
                                    const char*** names);
HWZS_EXPORT int HWZS_GetOutlookExpressMailFolder(char* errbuf, HwzsHandle* handle, int* count, int** ids, int** parents,
                                     const char*** names);
HWZS_EXPORT int HWZS_AttachFileToMailByKey(char* errbuf, HwzsHandle* handle, int vol, int table, const char* key);
HWZS_EXPORT int HWZS_AttachFileToMailByID(char* errbuf, HwzsHandle* handle, int vol, int table, int id);
HWZS_EXPORT int HWZS_OpenItemByKey(char* errbuf, HwzsHandle* handle, int vol, int table, const char* key);
HWZS_EXPORT int HWZS_OpenItemByID(char* errbuf, HwzsHandle* handle, int vol, int table, int id);
HWZS_EXPORT int HWZS_OpenUpperFolderByKey(char* errbuf, HwzsHandle* handle, int vol, int table, const char* key);
HWZS_EXPORT int HWZS_OpenUpperFolderByID(char* errbuf, HwzsHandle* handle, int vol, int table, int id);
HWZS_EXPORT int HWZS_SaveItemAsFileByKey(char* errbuf, HwzsHandle* handle, int vol, int table, const char* key,
                             const char* path);
HWZS_EXPORT int HWZS_SaveItemAsFileByID(char* errbuf, HwzsHandle* handle, int vol, int table, int id, const char* path);
HWZS_EXPORT int HWZS_SetHighlightSchemeKeyword(char* errbuf, HwzsHandle* handle, int vol, int table, const char* words,
                                   const char* startMarker, const char* endMarker);
HWZS_EXPORT int HWZS_SetHighlightSchemeField(char* errbuf, HwzsHandle* handle, int vol, int table, const char* fields,
                                 const int* sizes);
HWZS_EXPORT int HWZS_UnsetHighlightScheme(char* errbuf, HwzsHandle* handle, int vol, int table);
HWZS_EXPORT int HWZS_ConfigureEnvironment(char* errbuf, HwzsHandle* handle);

/* A batch of a handle's calls. After HWZS_BeginBatch each call on the
 * handle checks its arguments and keeps its request: it returns 0, or 1
 * for a request refused before it was kept (nothing is sent for it), and
 * fills none of its results yet. HWZS_EndBatch writes the kept requests
 * together on the handle's connection and reads their replies in order
 * (the server answers a connection's requests one after the other), each
 * filling its call's results as the call alone would: every pointer a
 * kept call was given must stay valid until then. The answer memory of
 * all of them lives until the handle's next call after the batch. It
 * returns 0 when every kept call succeeded; else 1 with the first
 * failure's text, *failedAt (when not null) that call's place from 0, and
 * the results of the calls that succeeded filled. With kept connections
 * off the requests go one a connection. The label and mail folder calls
 * and HWZS_DestroyHandle are no calls of a batch: while one is open they
 * fail. */
HWZS_EXPORT int HWZS_BeginBatch(char* errbuf, HwzsHandle* handle);
HWZS_EXPORT int HWZS_EndBatch(char* errbuf, HwzsHandle* handle, int* failedAt);
HWZS_EXPORT int HWZS_Ping(char* errbuf);

/* Calls that the server does not carry: they log and return 0. */
HWZS_EXPORT int HWZS_StartFullScanIndexing(char* errbuf, HwzsHandle* handle);
HWZS_EXPORT int HWZS_ResumeFullScanIndexing(char* errbuf, HwzsHandle* handle);
HWZS_EXPORT int HWZS_PauseFullScanIndexing(char* errbuf, HwzsHandle* handle);
HWZS_EXPORT int HWZS_DeleteItemByKey(char* errbuf, HwzsHandle* handle, int vol, int table, const char* key);
HWZS_EXPORT int HWZS_DeleteItemByID(char* errbuf, HwzsHandle* handle, int vol, int table, int id);
HWZS_EXPORT int HWZS_DeleteItemSelection(char* errbuf, HwzsHandle* handle, int vol, int table, const char* where,
                             const char* unused);
HWZS_EXPORT int HWZS_UpdateItemSelection(char* errbuf, HwzsHandle* handle, int vol, int table, const char* where,
                             const char* fields, const char** values, const int* lengths);
HWZS_EXPORT int HWZS_CreateVolume(char* errbuf);
HWZS_EXPORT int HWZS_PauseRealTimeIndexing(char* errbuf, HwzsHandle* handle);
HWZS_EXPORT int HWZS_ResumeRealTimeIndexing(char* errbuf, HwzsHandle* handle);

#ifdef __cplusplus
}
#endif

#endif
