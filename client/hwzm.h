/* The public interface of the engine client library, libhwzm.so: the VRXC_
   functions through which a program drives the search engine.

   Every call works on a chain of four handles: a link (one per engine
   context, made by VRXC_Initialize), sessions connected on the link,
   volumes opened in a session and tables opened in a volume. Handles are
   opaque pointers that the library made and frees in the matching close;
   closing a parent does not close its children, so callers close tables,
   then volumes, then sessions, then the link.

   Conventions of every export:
   - the result is 0 for success; a non-negative result of the engine is
     passed on unchanged (1: nothing found, or the end of a list or walk);
     VRXC_INVALID_HANDLE (-99) answers a null, closed or wrong-kind handle;
     VRXC_FAILURE (-1) is a failure found by the library itself; any other
     negative value is the engine's own code;
   - link-level calls take the caller's error buffer first (null: the
     library's default buffer); calls on a session, volume or table write
     their message into the buffer bound to the session with
     VRXC_BindMessage (the default buffer until then). Every error buffer
     holds at least VRXC_ERROR_BUFFER_SIZE bytes; a message longer than
     that is cut;
   - a failed call writes "<API name>() <message>" to the engine's trace
     file;
   - one session, with its volumes and tables, is used by one thread at a
     time; different sessions may be used from different threads.

   Texts and arrays handed back by pointer belong to the library: the
   session keeps one pool per call kind, so the names of VRXC_ListTables
   stay valid until the session's next VRXC_ListTables (whatever tables are
   described meanwhile) and the texts of VRXC_DescribeTable until its next
   VRXC_DescribeTable; all of them until the session is closed. Record
   values belong to the engine's table handle until the table's next
   read. */
#ifndef CLIENT_HWZM_H
#define CLIENT_HWZM_H

#ifdef __cplusplus
#define HWZM_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define HWZM_EXPORT __attribute__((visibility("default")))
#endif

/* The room of every error buffer, terminator included. */
#define VRXC_ERROR_BUFFER_SIZE 256

/* Result codes. */
#define VRXC_OK 0
#define VRXC_NOT_FOUND 1
#define VRXC_FAILURE (-1)
#define VRXC_INVALID_HANDLE (-99)

/* The largest field value a record operation accepts, in bytes. */
#define VRXC_MAX_VALUE_LENGTH 33554432
/* The largest request a remote link sends to an engine daemon, in bytes:
   a bulk write of more records must be split. */
#define VRXC_MAX_REQUEST_SIZE 268435456
/* The most values (records times bound fields) one bulk insert or update
   sends to an engine daemon: a larger bulk write must be split too. */
#define VRXC_MAX_BULK_VALUES 131072

typedef struct T_VRXC_LINK T_VRXC_LINK;
typedef struct T_VRXC_SESSION T_VRXC_SESSION;
typedef struct T_VRXC_VOLUME T_VRXC_VOLUME;
typedef struct T_VRXC_TABLE T_VRXC_TABLE;

/* The callback of VRXC_Query: the caller's tag unchanged, the current
   volume, one statement's output and its length; clearing *more stops the
   paging of the statement. */
typedef void (*VRXC_QUERY_CALLBACK)(const char* tag, const char* volume, const char* output, int length, int* more,
                                    void* user);

/* ---- Links and the process ---- */
/* link_text names a readable engine configuration file (the engine then
   runs in this process), or an engine daemon as "host:port" ("" for
   127.0.0.1 on port 6176). A daemon is reached only on this machine
   (127.0.0.0/8) and only when it runs as the same user. */
HWZM_EXPORT int VRXC_Initialize(char* err, const char* client_name, const char* link_text, T_VRXC_LINK** link);
HWZM_EXPORT int VRXC_Finalize(char* err, T_VRXC_LINK* link);
/* A link over the workspace of an engine that the process already runs. */
HWZM_EXPORT int _VRXC_Initialize(char* err, void* workspace, T_VRXC_LINK** link);
HWZM_EXPORT int _VRXC_Finalize(char* err, T_VRXC_LINK* link);
/* Runs statement text one statement at a time; volume (at least 64 bytes)
   holds the current volume name in and out. */
HWZM_EXPORT int VRXC_Query(char* err, T_VRXC_LINK* link, const char* tag, char* volume, const char* text,
                           VRXC_QUERY_CALLBACK callback, void* user);
HWZM_EXPORT int VRXC_PutLog(T_VRXC_LINK* link, const char* format, ...) __attribute__((format(printf, 2, 3)));
HWZM_EXPORT int VRXC_PutLogWithTime(T_VRXC_LINK* link, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
/* mode 0 marks every session of the link aborted, any other clears. */
HWZM_EXPORT int VRXC_AbortTask(T_VRXC_LINK* link, int mode);
/* "VOLUME VERSION", "COMPATIBLE VOLUME VERSION", "BUILD TIME", "PACKAGE
   VERSION", "FORCE COUNT" (the kernel's forces to stable storage since its
   process started), "FORCE CAUSES" (the same by what asked for them:
   "<commits> <write-backs of evicted pages> <others>") into out (256
   bytes). */
HWZM_EXPORT int _VRXC_GetSysInfo(char* err, T_VRXC_LINK* link, const char* item, char* out);
HWZM_EXPORT int VRXC_ConfigureRLimit(char* err, T_VRXC_LINK* link, const char* item, int value);
/* host receives at most 512 bytes; an empty text and port 0 for a local
   link without listener. */
HWZM_EXPORT int VRXC_GetLinkInfo(void* unused, T_VRXC_LINK* link, int* link_id, char* host, int* port);
HWZM_EXPORT int VRXC_Ping(char* err, const char* host, int port, int connect_time_out_ms);
HWZM_EXPORT const char* VRXC_GetVersion(void);
HWZM_EXPORT void VRXC_SetThreadName(const char* name);
HWZM_EXPORT void _VRXC_SetPeerWaitTime(int microseconds);
HWZM_EXPORT int _VRXC_RegisterDaemonModuleFunc(char* err, const char* module_name, void* context,
                                               int (*func)(char*, void*, void*));
HWZM_EXPORT T_VRXC_LINK* VRXC_GetLinkHandleOfTable(T_VRXC_TABLE* table);
HWZM_EXPORT T_VRXC_SESSION* VRXC_FindSessionOfTable(T_VRXC_TABLE* table);
HWZM_EXPORT T_VRXC_SESSION* VRXC_FindSessionOfVolume(T_VRXC_VOLUME* volume);

/* ---- Sessions ---- */
HWZM_EXPORT int VRXC_Connect(char* err, T_VRXC_LINK* link, T_VRXC_SESSION** session);
HWZM_EXPORT int _VRXC_Connect(char* err, T_VRXC_LINK* link, T_VRXC_SESSION** session);
HWZM_EXPORT int VRXC_Disconnect(T_VRXC_SESSION* session);
/* Binds the caller's buffer (VRXC_ERROR_BUFFER_SIZE bytes, outliving the
   session) for the session's messages: 1 for a valid session, else 0. */
HWZM_EXPORT int VRXC_BindMessage(T_VRXC_SESSION* session, char* buffer);
HWZM_EXPORT int VRXC_OpenVolume(T_VRXC_SESSION* session, const char* volume_name, int open_mode,
                                T_VRXC_VOLUME** volume);
HWZM_EXPORT int VRXC_CookUserQuery(T_VRXC_SESSION* session, char* keyword_text, int* keyword_length,
                                   const char* query, int keyword_size, int language, int charset,
                                   int compound_level);
HWZM_EXPORT int VRXC_CookUserQuery2(T_VRXC_SESSION* session, char* keyword_text, int* keyword_length,
                                    const char* query, int keyword_size, int mode, int language, int charset,
                                    int compound_level);
HWZM_EXPORT int VRXC_SummarizeText(T_VRXC_SESSION* session, const char* keywords, const char* text, int text_length,
                                   const char* mark_before, const char* mark_after, char* summary, int capacity,
                                   int* summary_length);
HWZM_EXPORT int VRXC_GetTermAssociate(T_VRXC_SESSION* session, char* out, int out_size, int* out_count,
                                      const char* term, const char* text, int number, int language, int charset);
HWZM_EXPORT int VRXC_GetTermAliases(T_VRXC_SESSION* session, const char* term, int term_length, int language,
                                    int charset, char* buffer, int size, char** aliases, int* lengths, int max,
                                    int* count);

/* ---- Volumes ---- */
HWZM_EXPORT int VRXC_CloseVolume(T_VRXC_VOLUME* volume);
HWZM_EXPORT int VRXC_ListTables(T_VRXC_VOLUME* volume, char*** names, int* count);
HWZM_EXPORT int VRXC_OpenTable(T_VRXC_VOLUME* volume, const char* table_name, T_VRXC_TABLE** table);
/* A transaction that spans many record operations on the tables opened
   through this volume handle (on a local link only: "transactions of a
   remote link are not supported." otherwise). Between Begin and End each
   table operation runs inside it instead of in one of its own, and a
   failed operation leaves the transaction open for the caller to roll
   back (what the operation changed is not undone on its own). write 1
   takes the volume's write lock for the whole span; the changes become
   visible to other sessions' ordinary reads at End, and a rollback, a
   close of the volume or the death of the process takes them all back.
   Opening a table or another volume handle of the same volume from the
   holder's own thread meanwhile waits for itself: the holder uses this
   handle alone. A second Begin on the handle fails with the kernel's text;
   End and Rollback without a Begin fail too. */
HWZM_EXPORT int VRXC_BeginTransaction(T_VRXC_VOLUME* volume, int write);
/* Commits; on failure the transaction is still open and must be rolled
   back. */
HWZM_EXPORT int VRXC_EndTransaction(T_VRXC_VOLUME* volume);
HWZM_EXPORT int VRXC_RollbackTransaction(T_VRXC_VOLUME* volume);

/* ---- Tables: schema and records ----
   values and lengths hold one value pointer and its byte length per field
   (the table's field count: the declared fields, or the bound ones after
   VRXC_BindField); a null value of length 0 is an empty field. */
HWZM_EXPORT int VRXC_CloseTable(T_VRXC_TABLE* table);
/* Each array is filled only when not null and must hold the matching
   count's entries. */
HWZM_EXPORT int VRXC_DescribeTable(T_VRXC_TABLE* table, int* record_count, int* record_count_hwm, int* field_count,
                                   char** field_names, char** field_types, char** field_stats, int* constraint_count,
                                   char** constraint_names, char** constraint_texts, int* index_count,
                                   char** index_names, char** index_fields, int* gateway_count,
                                   char** gateway_names, char** gateway_texts);
HWZM_EXPORT int VRXC_BindField(T_VRXC_TABLE* table, const char* field_list);
HWZM_EXPORT int VRXC_Insert(T_VRXC_TABLE* table, char** values, int* lengths, int language, int charset);
HWZM_EXPORT int VRXC_BulkInsert(T_VRXC_TABLE* table, char** values, int* lengths, int record_count, int language,
                                int charset);
HWZM_EXPORT int VRXC_Update(T_VRXC_TABLE* table, char** values, int* lengths, int language, int charset);
HWZM_EXPORT int VRXC_UpdateByKey(T_VRXC_TABLE* table, char** keys, int key_count, char** values, int* lengths,
                                 int language, int charset);
HWZM_EXPORT int VRXC_UpdateByID(T_VRXC_TABLE* table, int row_id, char** values, int* lengths, int language,
                                int charset);
HWZM_EXPORT int VRXC_UpdateSelection(T_VRXC_TABLE* table, const char* condition, char** values, int* lengths,
                                     int language, int charset, int* count);
HWZM_EXPORT int VRXC_DeleteByKey(T_VRXC_TABLE* table, char** keys, int key_count, int to_trash);
HWZM_EXPORT int VRXC_DeleteByID(T_VRXC_TABLE* table, int row_id, int to_trash);
HWZM_EXPORT int VRXC_DeleteByIDs(T_VRXC_TABLE* table, int* row_ids, int count, int to_trash);
HWZM_EXPORT int VRXC_DeleteSelection(T_VRXC_TABLE* table, const char* condition, int language, int charset,
                                     int to_trash, int* count);
HWZM_EXPORT int VRXC_AgeTable(T_VRXC_TABLE* table);
HWZM_EXPORT int _VRXC_StoreForBulkInsert(T_VRXC_TABLE* table, char** values, int* lengths, int language,
                                         int charset);
HWZM_EXPORT int _VRXC_BuildIndexForBulkInsert(T_VRXC_TABLE* table);

/* ---- Tables: reads ---- */
HWZM_EXPORT int VRXC_GetByID(T_VRXC_TABLE* table, int row_id, char** values, int* lengths);
HWZM_EXPORT int VRXC_Get(T_VRXC_TABLE* table, char** keys, int key_count, char** values, int* lengths,
                         int* row_id);
HWZM_EXPORT int VRXC_GetROWID(T_VRXC_TABLE* table, char** keys, int key_count, int* row_id);
HWZM_EXPORT int VRXC_GetLastROWID(T_VRXC_TABLE* table, int* row_id);
HWZM_EXPORT int VRXC_GetRecordCount(T_VRXC_TABLE* table, int* count);
HWZM_EXPORT int VRXC_GetDocumentFrequency(T_VRXC_TABLE* table, const char* index_name, const char* keyword,
                                          int* posts, int* occurrences);
/* The walk in key order of a field's index; 1 after the last key. Local
   links only. */
HWZM_EXPORT int VRXC_GetFirstRecord(T_VRXC_TABLE* table, const char* field_name, char** values, int* lengths);
HWZM_EXPORT int VRXC_GetNextRecord(T_VRXC_TABLE* table, char** values, int* lengths);
HWZM_EXPORT int VRXC_LoadPageRankField(T_VRXC_TABLE* table, const char* field_name);
HWZM_EXPORT int VRXC_LoadMetaField(T_VRXC_TABLE* table, const char* field_name);
HWZM_EXPORT int VRXC_ReadMetaField(T_VRXC_TABLE* table, const char* field_name, int first_record, int record_count,
                                   void* buffer, int buffer_size, int* bytes, int* width);
/* text holds 24 bytes. */
HWZM_EXPORT int VRXC_PrintMetaValue(T_VRXC_TABLE* table, const char* field_name, void* value, char* text);

/* ---- Tables: search ---- */
HWZM_EXPORT int VRXC_Select(T_VRXC_TABLE* table, int* ids, int* returned, int* total, int start, int count,
                            const char* where_text, const char* clause_text, int language, int charset);
HWZM_EXPORT int VRXC_Retrieve(T_VRXC_TABLE* table, int* ids, unsigned int* ranks, int* returned, int* total,
                              int start, int count, const char* where_text, const char* clause_text, int language,
                              int charset);
HWZM_EXPORT int VRXC_Search(T_VRXC_TABLE* table, int* ids, unsigned int* ranks, int start, int count, int* returned,
                            int* total, char* keyword_text, int* keyword_length, int keyword_size);
HWZM_EXPORT int VRXC_QXSearch(T_VRXC_TABLE* table, int* ids, unsigned int* ranks, int* match_numbers, int* returned,
                              int* total, int start, int count, int keyword_limit, char** keywords,
                              int* keyword_lengths, int* keyword_count, int keyword_size);
HWZM_EXPORT int VRXC_QXRetrieve(T_VRXC_TABLE* table, int* ids, unsigned int* ranks, int* match_numbers,
                                int* returned, int* total, int start, int count, int keyword_limit, char** keywords,
                                int* keyword_lengths, int* keyword_count, int keyword_size, const char* where_text,
                                const char* clause_text, int language, int charset);
HWZM_EXPORT int VRXC_SelectEntry(T_VRXC_TABLE* table, int max_keys, int max_records, int key_size, char** keys,
                                 int** record_lists, int* key_count, int* record_counts, int descending);
HWZM_EXPORT int VRXC_AddSearchQuery(T_VRXC_TABLE* table, const char* index_name, const char* value,
                                    const char* value2, int method, int verbatim, int verbatim2, int language,
                                    int charset);
HWZM_EXPORT int VRXC_AddSearchQuery2(T_VRXC_TABLE* table, const char* index_name, const char* value,
                                     const char* value2, int method, int rank_option, int verbatim, int verbatim2,
                                     int language, int charset);
HWZM_EXPORT int VRXC_AddSelectQuery(T_VRXC_TABLE* table, const char* select_text, const char* exclusion_text);
HWZM_EXPORT int VRXC_AddSearchQueryByDocID(T_VRXC_TABLE* table, const char* index_name, const char* field_name,
                                           int record_no, int unused, int language, int charset);
HWZM_EXPORT int VRXC_AddSearchQueryByDocValue(T_VRXC_TABLE* table, const char* index_name, const char* field_name,
                                              const char* value, int length, int language, int charset);
HWZM_EXPORT int VRXC_SetSearchCondition(T_VRXC_TABLE* table, int condition);
HWZM_EXPORT int VRXC_SetSearchCondition2(T_VRXC_TABLE* table, int type, int value);
HWZM_EXPORT int VRXC_ClusterRecord(T_VRXC_TABLE* table, int* out1, char** out2, int** out3, int* out4, int* ids,
                                   int id_count, char** in1, int in2, char** field_names, int field_count,
                                   const char* in3, int in4, int in5, int in6, int in7, int language, int charset);
HWZM_EXPORT int _VRXC_ControlRelevance(T_VRXC_TABLE* table, int* values, int count);
HWZM_EXPORT int _VRXC_ControlRelevantKeywordCount(T_VRXC_TABLE* table, int* values, int count, int which);

#endif
