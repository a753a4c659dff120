// The indexing operations the socket server serves, as one table of
// function pointers: the engine binds the in-process interface into it,
// tests bind fakes. A handle is the interface's own object, opaque here.
//
// Every operation takes an error buffer of HS_ERROR_SIZE bytes, returns 0
// or 1 with a text there, and has the in-process interface's parameters in
// its order. Pointers handed back (values, label texts) belong to the
// handle and are only read until the next operation on it. A null entry is
// answered as a request the server does not serve.
//
// The item operations (open, open the folder, attach, save) and the mail
// folder lists are this engine's own (iz-item-open.h, iz-mail-folders.h);
// the table gives them only the index they read, through ItemRecordsFor.
#ifndef INDEXER_HS_OPS_H
#define INDEXER_HS_OPS_H

#include <memory>

#include "indexer/hwzi.h"
#include "indexer/iz-item-open.h"

#define HS_ERROR_SIZE HWZI_ERRBUF_SIZE

struct HsIndexOps {
  int (*CreateHandle)(char* err, void** handle);
  int (*DestroyHandle)(char* err, void* handle);
  int (*GetStatus)(char* err, void* handle, const char* name, char* value);
  int (*UpdateItemByKey)(char* err, void* handle, int vol, int table, const char* key, const char* fields,
                         const char** values, const int* lengths);
  int (*UpdateItemByID)(char* err, void* handle, int vol, int table, int id, const char* fields,
                        const char** values, const int* lengths);
  int (*SetItemByKey)(char* err, void* handle, int vol, int table, const char* key, const char* fields,
                      const char** values, const int* lengths);
  int (*GetByKey)(char* err, void* handle, int vol, int table, const char* key, const char* fields,
                  const char** values, int* lengths);
  int (*GetByID)(char* err, void* handle, int vol, int table, int id, const char* fields, const char** values,
                 int* lengths);
  int (*SubmitQuery)(char* err, void* handle, int vol, int table, int* ids, unsigned* ranks, int* filled,
                     int* total, char* highlight, int capacity, int start, int count, const char* where,
                     const char* order);
  // conditions: null when absent, else conditionCount texts in record order.
  int (*SubmitQuery2)(char* err, void* handle, int vol, int table, int* ids, unsigned* ranks, int* filled,
                      int* total, char* highlight, int capacity, int start, int count, int reserved,
                      bool titleOnly, const char* fileType, const char* extensions, const char* folders,
                      const char* dateFrom, const char* dateTo, const char* const* conditions,
                      int conditionCount, const char* orderField, bool descending, const char* groupField,
                      const char* words, const char* excluded);
  int (*SetHighlightSchemeKeyword)(char* err, void* handle, int vol, int table, const char* words,
                                   const char* startMarker, const char* endMarker);
  int (*SetHighlightSchemeField)(char* err, void* handle, int vol, int table, const char* fields,
                                 const int* sizes);
  int (*UnsetHighlightScheme)(char* err, void* handle, int vol, int table);
  int (*ConfigureEnvironment)(char* err, void* handle);
  int (*GetFieldColumnByIDs)(char* err, void* handle, int vol, int table, int count, const int* ids,
                             const char* field, const char** values);
  int (*GetItemCount)(char* err, void* handle, int vol, int table, int* count);
  // conditions as for SubmitQuery2; values and counts belong to the handle.
  int (*CountFieldValues)(char* err, void* handle, int vol, int table, bool titleOnly, const char* fileType,
                          const char* extensions, const char* folders, const char* dateFrom, const char* dateTo,
                          const char* const* conditions, int conditionCount, const char* words,
                          const char* excluded, const char* field, int prefixLength, int* groups,
                          const char*** values, const int** counts, int* total);
  // The same for fieldCount fields over one search: groups, values and
  // counts hold fieldCount entries.
  int (*CountFieldGroups)(char* err, void* handle, int vol, int table, bool titleOnly, const char* fileType,
                          const char* extensions, const char* folders, const char* dateFrom, const char* dateTo,
                          const char* const* conditions, int conditionCount, const char* words,
                          const char* excluded, int fieldCount, const char* const* fields,
                          const int* prefixLengths, int* groups, const char*** values, const int** counts,
                          int* total);
  // The marks of a connection's run of requests: before each request,
  // whether the whole of the next one already waits and is a search (code
  // 21, the one request a count's matches can serve); and the run's end.
  // Either may be null.
  void (*RequestStarts)(bool nextIsSearch);
  void (*RunEnds)();
  // answer: null when none is wanted, else HS_SCRIPT_ANSWER_SIZE bytes.
  int (*RunScript)(char* err, char* answer, const char* script);
  int (*LabelItemByID)(char* err, void* handle, int vol, int table, int id, const char* label, bool on);
  int (*LabelItemByKey)(char* err, void* handle, int vol, int table, const char* key, const char* label, bool on);
  int (*GetLabelList)(char* err, void* handle, int* count, const char*** names, const char*** descriptions,
                      const char*** numbers);
  int (*GetLabelByLabelNO)(char* err, void* handle, int number, const char** name, const char** description,
                           const char** third);
  int (*SetLabel)(char* err, void* handle, const char* name, const char* description);
  int (*DeleteLabel)(char* err, void* handle, const char* name);
  // The index as the item operations of the request on `handle` read it,
  // for that one request; null with a text in err when it cannot be had.
  std::unique_ptr<ItemRecords> (*ItemRecordsFor)(char* err, void* handle);
};

#endif
