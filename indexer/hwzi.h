/* The indexing engine's exports (libhwzi.so): start and stop the engine,
   make its volumes and run engine scripts, and, through a handle, read,
   write, search and label the items of the index.

   Every call takes the caller's error buffer first (HWZI_ERRBUF_SIZE bytes;
   a text is always cut to fit and NUL-terminated) and returns HWZI_OK, or
   HWZI_FAIL with one English text in the buffer. HWZI_SetVolumeSize alone
   takes no buffer. No call throws.

   Answers handed back by pointer stay owned by the library: item values
   until the next HWZI_GetByKey/HWZI_GetByID on the same handle, column
   values, grouped counts and label lists until the next
   HWZI_GetFieldColumnByIDs, HWZI_CountFieldValues, HWZI_CountFieldGroups or
   HWZI_GetLabelList on it, label texts of HWZI_GetLabelByLabelNO until the
   next read of the label table through it; all of them until the handle is
   destroyed. A handle is used by one thread at a time; different handles
   may be used on different threads at once.

   Ids: the volumes and tables below; table ids 0..63. A field list is names separated by blanks and tabs, at
   most HWZI_MAX_FIELDS names (one fewer for HWZI_SetItemByKey, which adds
   KEY). Counts of hits or rows are 0..HWZI_MAX_COUNT, a highlight buffer's
   capacity 0..HWZI_MAX_HIGHLIGHT, a highlight field size 0..HWZI_MAX_FIELD_SIZE
   (0: the value's length * 5 / 4 + 1024); anything else is refused before
   anything is allocated. Flags are read from their low byte. */
#ifndef INDEXER_HWZI_H
#define INDEXER_HWZI_H

#ifdef __cplusplus
extern "C" {
#endif

#define HWZI_EXPORT __attribute__((visibility("default")))

#define HWZI_ERRBUF_SIZE 1024
#define HWZI_OK 0
#define HWZI_FAIL 1

/* The volume and table ids. */
#include "indexer/hwzi-ids.h"

#define HWZI_MAX_FIELDS 64
#define HWZI_MAX_COUNT 10000
#define HWZI_MAX_HIGHLIGHT 65536
#define HWZI_MAX_FIELD_SIZE 1048576
/* The most fields one HWZI_CountFieldGroups counts. */
#define HWZI_MAX_GROUP_FIELDS 8
/* The answer buffer of HWZI_RunScript, when given, holds this many bytes. */
#define HWZI_SCRIPT_ANSWER_SIZE 65536
/* The value buffer of HWZI_GetStatus holds at least this many bytes. */
#define HWZI_STATUS_SIZE 256

typedef struct HwziHandle HwziHandle;

/* The per-volume filter texts of HWZI_SubmitQuery2; a null or empty text
   sets no condition. Volume 0: TYPE, chat partner, label name. Volume 1:
   TYPE, sender words, recipient words, label name, mail kind (one letter;
   "E" also matches "L", "O" also "S"). Volume 2: TYPE, URL, label name. */
typedef struct QueryFieldConditions {
  const char* value[5];
} QueryFieldConditions;

/* How many of the filter texts above a volume reads; 0 for an unknown
   volume. */
static inline int hwziConditionCount(int volumeId) {
  if (volumeId == HWZI_VOLUME_MAIL) return 5;
  return volumeId == HWZI_VOLUME_FILE || volumeId == HWZI_VOLUME_HIST ? 3 : 0;
}

/* Lifecycle. */
HWZI_EXPORT int HWZI_Initialize(char* err, const char* callerText);
HWZI_EXPORT int HWZI_Finalize(char* err);
/* Callable before HWZI_Initialize, like HWZI_RunScript. Calls of the two are
   serialised within the process. */
HWZI_EXPORT int HWZI_CreateVolume(char* err);
/* answer may be null; else it holds HWZI_SCRIPT_ANSWER_SIZE bytes. script is
   a script text or "CREATE_VOLUME_FILE", "CREATE_VOLUME_MAIL",
   "CREATE_VOLUME_HIST". */
HWZI_EXPORT int HWZI_RunScript(char* err, char* answer, const char* script);
HWZI_EXPORT int HWZI_Ping(char* err);

/* Handles and status. */
HWZI_EXPORT int HWZI_CreateHandle(char* err, HwziHandle** handle);
HWZI_EXPORT int HWZI_DestroyHandle(char* err, HwziHandle* handle);
HWZI_EXPORT int HWZI_StartFullScanIndexing(char* err, HwziHandle* handle);
HWZI_EXPORT int HWZI_ResumeFullScanIndexing(char* err, HwziHandle* handle);
HWZI_EXPORT int HWZI_PauseFullScanIndexing(char* err, HwziHandle* handle);
HWZI_EXPORT int HWZI_PauseRealTimeIndexing(char* err, HwziHandle* handle);
HWZI_EXPORT int HWZI_ResumeRealTimeIndexing(char* err, HwziHandle* handle);
/* value holds HWZI_STATUS_SIZE bytes. "FULL_SCAN_PROGRESS_FILE" answers the
   file pass's counts (indexer/ix-scan-progress.h) as "<passes completed>
   <files found> <indexed> <failed> <1 while a pass runs, else 0>";
   "INDEX_REBUILT" one line per index volume this process found not whole
   and made anew, newest first and as many as fit, "<YYYY-MM-DD
   HH:MM:SS>\t<volume>\t<folder of the old files>", empty when none
   (indexer/hz-volume-rebuild.h). */
HWZI_EXPORT int HWZI_GetStatus(char* err, HwziHandle* handle, const char* name, char* value);

/* Items. */
HWZI_EXPORT int HWZI_DeleteItemByKey(char* err, HwziHandle* handle, int volumeId, int tableId, const char* key);
HWZI_EXPORT int HWZI_DeleteItemByID(char* err, HwziHandle* handle, int volumeId, int tableId, int rowId);
HWZI_EXPORT int HWZI_DeleteItemSelection(char* err, HwziHandle* handle, int volumeId, int tableId,
                                         const char* where, int* count);
HWZI_EXPORT int HWZI_UpdateItemByKey(char* err, HwziHandle* handle, int volumeId, int tableId, const char* key,
                                     const char* fields, char** values, int* lengths);
HWZI_EXPORT int HWZI_UpdateItemByID(char* err, HwziHandle* handle, int volumeId, int tableId, int rowId,
                                    const char* fields, char** values, int* lengths);
HWZI_EXPORT int HWZI_UpdateItemSelection(char* err, HwziHandle* handle, int volumeId, int tableId,
                                         const char* where, const char* fields, char** values, int* lengths,
                                         int* count);
HWZI_EXPORT int HWZI_SetItemByKey(char* err, HwziHandle* handle, int volumeId, int tableId, const char* key,
                                  const char* fields, char** values, int* lengths);
/* values and lengths have one entry per name of the field list. */
HWZI_EXPORT int HWZI_GetByKey(char* err, HwziHandle* handle, int volumeId, int tableId, const char* key,
                              const char* fields, char** values, int* lengths);
HWZI_EXPORT int HWZI_GetByID(char* err, HwziHandle* handle, int volumeId, int tableId, int rowId,
                             const char* fields, char** values, int* lengths);
HWZI_EXPORT int HWZI_GetFieldColumnByIDs(char* err, HwziHandle* handle, int volumeId, int tableId, int count,
                                         const int* rowIds, const char* field, char** values);

/* Queries. rowIds and ranks hold count entries, highlight capacity bytes. */
HWZI_EXPORT int HWZI_SubmitQuery(char* err, HwziHandle* handle, int volumeId, int tableId, int* rowIds,
                                 unsigned int* ranks, int* filled, int* total, char* highlight, int capacity,
                                 int start, int count, const char* where, const char* order);
HWZI_EXPORT int HWZI_SubmitQuery2(char* err, HwziHandle* handle, int volumeId, int tableId, int* rowIds,
                                  unsigned int* ranks, int* filled, int* total, char* highlight, int capacity,
                                  int start, int count, int reserved, int titleOnly, const char* fileType,
                                  const char* extensions, const char* folders, const char* dateFrom,
                                  const char* dateTo, const QueryFieldConditions* conditions,
                                  const char* orderField, int descending, const char* groupField,
                                  const char* words, const char* excludedWords);

/* How many matches of the query HWZI_SubmitQuery2 composes from the same
   words and filters hold each value of one field: every match is counted,
   however many there are (no page, no order), and only the groups come back.
   A value is cut to its first prefixLength bytes (0: whole), so TIME cut to
   6 counts by month. values (ascending byte order) and counts have groups
   entries; total is the number of matches. They live in the handle's
   answer memory, as column values do. */
HWZI_EXPORT int HWZI_CountFieldValues(char* err, HwziHandle* handle, int volumeId, int tableId, int titleOnly,
                                      const char* fileType, const char* extensions, const char* folders,
                                      const char* dateFrom, const char* dateTo,
                                      const QueryFieldConditions* conditions, const char* words,
                                      const char* excludedWords, const char* field, int prefixLength, int* groups,
                                      char*** values, int** counts, int* total);
/* The same for fieldCount fields (1..HWZI_MAX_GROUP_FIELDS) over one search
   of the matches: field i cut to prefixLengths[i], its groups[i] values
   in values[i] and counts in counts[i] (each array fieldCount entries). */
HWZI_EXPORT int HWZI_CountFieldGroups(char* err, HwziHandle* handle, int volumeId, int tableId, int titleOnly,
                                      const char* fileType, const char* extensions, const char* folders,
                                      const char* dateFrom, const char* dateTo,
                                      const QueryFieldConditions* conditions, const char* words,
                                      const char* excludedWords, int fieldCount, const char* const* fields,
                                      const int* prefixLengths, int* groups, char*** values, int** counts,
                                      int* total);

/* Item count and labels. */
HWZI_EXPORT int HWZI_GetItemCount(char* err, HwziHandle* handle, int volumeId, int tableId, int* count);
HWZI_EXPORT int HWZI_LabelItemByID(char* err, HwziHandle* handle, int volumeId, int tableId, int rowId,
                                   const char* label, int remove);
HWZI_EXPORT int HWZI_LabelItemByKey(char* err, HwziHandle* handle, int volumeId, int tableId, const char* key,
                                    const char* label, int remove);
HWZI_EXPORT int HWZI_GetLabelList(char* err, HwziHandle* handle, int* count, char*** names, char*** times,
                                  char*** descriptions);
/* Each out argument may be null. */
HWZI_EXPORT int HWZI_GetLabelByLabelNO(char* err, HwziHandle* handle, int number, char** name, char** time,
                                       char** description);
HWZI_EXPORT int HWZI_SetLabel(char* err, HwziHandle* handle, const char* label, const char* description);
HWZI_EXPORT int HWZI_DeleteLabel(char* err, HwziHandle* handle, const char* label);

/* Highlight schemes (per handle and table id; the volume id is not used).
   sizes has one entry per name of the field list. */
HWZI_EXPORT int HWZI_SetHighlightSchemeKeyword(char* err, HwziHandle* handle, int volumeId, int tableId,
                                               const char* words, const char* startMarker,
                                               const char* endMarker);
HWZI_EXPORT int HWZI_SetHighlightSchemeField(char* err, HwziHandle* handle, int volumeId, int tableId,
                                             const char* fields, const int* sizes);
HWZI_EXPORT int HWZI_UnsetHighlightScheme(char* err, HwziHandle* handle, int volumeId, int tableId);

/* One indexed item (a file, a mail or attachment, a visited page) by its
   key or row id: open it with the desktop's opener, open the folder that
   holds it, attach it to a new mail, or save a copy of it at newPath. A
   copy is only ever a new file: newPath is absolute without a ".." part,
   and is created with O_CREAT | O_EXCL | O_NOFOLLOW and mode 0600, never
   over an existing file or through a link. */
HWZI_EXPORT int HWZI_OpenItemByKey(char* err, HwziHandle* handle, int volumeId, int tableId, const char* key);
HWZI_EXPORT int HWZI_OpenItemByID(char* err, HwziHandle* handle, int volumeId, int tableId, int rowId);
HWZI_EXPORT int HWZI_OpenUpperFolderByKey(char* err, HwziHandle* handle, int volumeId, int tableId, const char* key);
HWZI_EXPORT int HWZI_OpenUpperFolderByID(char* err, HwziHandle* handle, int volumeId, int tableId, int rowId);
HWZI_EXPORT int HWZI_AttachFileToMailByKey(char* err, HwziHandle* handle, int volumeId, int tableId, const char* key);
HWZI_EXPORT int HWZI_AttachFileToMailByID(char* err, HwziHandle* handle, int volumeId, int tableId, int rowId);
HWZI_EXPORT int HWZI_SaveItemAsFileByKey(char* err, HwziHandle* handle, int volumeId, int tableId, const char* key,
                                         const char* newPath);
HWZI_EXPORT int HWZI_SaveItemAsFileByID(char* err, HwziHandle* handle, int volumeId, int tableId, int rowId,
                                        const char* newPath);
/* The mail folders of a mail source as a tree in pre-order: count entries
   of ids, parent ids (0 at the top) and names, held by the handle until its
   next folder list. The Outlook Express list is the mail boxes of
   Folders.dbx in the store folder (count 0 when start-up found none); no
   Outlook data file is read on this system yet: its list answers count 0. */
HWZI_EXPORT int HWZI_GetOutlookExpressMailFolder(char* err, HwziHandle* handle, int* count, int** ids,
                                                 int** parentIds, char*** names);
HWZI_EXPORT int HWZI_GetOfficeOutlookMailFolder(char* err, HwziHandle* handle, int* count, int** ids,
                                                int** parentIds, char*** names);

/* Settings and shared information. */
HWZI_EXPORT int HWZI_ConfigureEnvironment(char* err, int reserved);
HWZI_EXPORT int HWZI_UpdateSharedInfo(char* err, HwziHandle* handle, const char* key, const char* shared);
HWZI_EXPORT int HWZI_SetVolumeSize(float size);

#ifdef __cplusplus
}
#endif

#endif
