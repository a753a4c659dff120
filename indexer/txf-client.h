/* The filter client: hwzi's TXF_ exports, through which the indexing
 * engine asks the filter daemon TQV-F for the text, the summary properties
 * or the member list of a document.
 *
 * Conventions: C linkage; the caller's error buffer (TXF_ERRBUF_SIZE
 * bytes) first, then the handle; 0 on success with the error buffer
 * emptied, -1 on failure with one line in it. Every call but
 * TXF_CreateHandle first checks the handle ("invalid handle (C3921)").
 * Every output belongs to the handle: texts point into the last reply
 * (valid until the next request on this handle) or at the handle's empty
 * text, arrays live in its pools; callers copy what they keep. A handle
 * serves one call at a time.
 *
 * The handle owns the daemon it starts: it is started when a PING finds
 * none, with the command line "<module> <port> 1 <idle seconds> <time-out
 * ms>", its standard streams on /dev/null and the read end of a lifeline
 * pipe, whose write end the handle keeps, as descriptor 3; it is killed by
 * its pid (and reaped) after a failed exchange, and told to STOP when the
 * handle is destroyed. Only this handle's own daemon is ever killed. */
#ifndef INDEXER_TXF_CLIENT_H
#define INDEXER_TXF_CLIENT_H

#define TXF_ERRBUF_SIZE 1024
/* The attachment records an EMAIL call keeps for nested EMAIL_M calls. */
#define TXF_ATTACHMENT_REGISTRY 1024

#define TXF_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TxfHandle TxfHandle;

TXF_EXPORT int TXF_CreateHandle(char* errbuf, TxfHandle** handle);
TXF_EXPORT int TXF_DestroyHandle(char* errbuf, TxfHandle* handle);
TXF_EXPORT int TXF_SetTimeout(char* errbuf, TxfHandle* handle, int seconds);
TXF_EXPORT int TXF_SetDaemonIdleTime(char* errbuf, TxfHandle* handle, int seconds);
/* The daemon program: a name relative to the current folder, or a path. */
TXF_EXPORT int TXF_SetModuleName(char* errbuf, TxfHandle* handle, const char* name);
TXF_EXPORT int TXF_SetModulePort(char* errbuf, TxfHandle* handle, int port);

/* Format, Program, Title, Subject, Author, Keywords, Comments. */
TXF_EXPORT int TXF_GetSummaryFromFile(char* errbuf, TxfHandle* handle, char** format, int* format_length,
                                      char** program, int* program_length, char** title, int* title_length,
                                      char** subject, int* subject_length, char** author, int* author_length,
                                      char** keywords, int* keywords_length, char** comments,
                                      int* comments_length, const char* path);
TXF_EXPORT int TXF_GetSummaryFromMemory(char* errbuf, TxfHandle* handle, char** format, int* format_length,
                                        char** program, int* program_length, char** title, int* title_length,
                                        char** subject, int* subject_length, char** author, int* author_length,
                                        char** keywords, int* keywords_length, char** comments,
                                        int* comments_length, const char* data, int length);
/* The text, cut to limit bytes when limit > 0. */
TXF_EXPORT int TXF_GetBodyFromFile(char* errbuf, TxfHandle* handle, char** text, int* text_length,
                                   const char* path, int limit, int unused);
TXF_EXPORT int TXF_GetBodyFromMemory(char* errbuf, TxfHandle* handle, char** text, int* text_length,
                                     const char* data, int length, int limit, int unused);
/* The member names; no array for an empty list. */
TXF_EXPORT int TXF_GetArchiveListFromFile(char* errbuf, TxfHandle* handle, char*** names, int* count,
                                          const char* path);
TXF_EXPORT int TXF_GetArchiveListFromMemory(char* errbuf, TxfHandle* handle, char*** names, int* count,
                                            const char* data, int length);
/* The e-mail fields; attachments as parallel arrays of names, contents and
 * lengths. */
TXF_EXPORT int TXF_GetEmailInfoFromFile(char* errbuf, TxfHandle* handle, char** from, char** date, char** to,
                                        char** cc, char** subject, char** body, int* body_length,
                                        int* attachment_count, char*** names, char*** contents, int** lengths,
                                        const char* path);
TXF_EXPORT int TXF_GetEmailInfoFromMemory(char* errbuf, TxfHandle* handle, char** from, char** date, char** to,
                                          char** cc, char** subject, char** body, int* body_length,
                                          int* attachment_count, char*** names, char*** contents,
                                          int** lengths, const char* data, int length);
/* No request: the handle is checked and 0 returned. */
TXF_EXPORT int TXF_GetMediaType(char* errbuf, TxfHandle* handle, void* unused1, void* unused2);
TXF_EXPORT int TXF_GetAudioInfoFromFile(char* errbuf, TxfHandle* handle, void* unused1, void* unused2);
TXF_EXPORT int TXF_GetVideoInfoFromFile(char* errbuf, TxfHandle* handle, void* unused1, void* unused2);

#ifdef __cplusplus
}
#endif

#endif
