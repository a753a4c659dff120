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

#include "indexer/hwzi.h"

#define TXF_ERRBUF_SIZE HWZI_ERRBUF_SIZE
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
/* The documents a daemon this handle starts later converts at once (its
 * serving processes, "--workers N" on its command line when N > 1). */
TXF_EXPORT int TXF_SetDaemonWorkers(char* errbuf, TxfHandle* handle, int workers);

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
/* The requests below are part of the interface, but TQV-F does not serve
 * them: it answers each with "unknown client request %d (C5831)". */
typedef struct TxfImageInfo {
  int has_exif;
  char* camera_make;
  char* camera_model;
  char* date_time;
  int height;
  int width;
  int flash_used;
  float focal_length;
  int focal_length_35mm;
  float digital_zoom_ratio;
  float exposure_time;
  float aperture_f_number;
  float distance;
  float ccd_width;
  int iso_equivalent;
  int white_balance;
  int metering_mode;
  int exposure_program;
  int exposure_mode;
  int light_source;
  char* comments;
} TxfImageInfo;

/* The reply text of a text (up to its first NUL and size bytes) or a
 * file, with the limit passed on. */
TXF_EXPORT int TXF_GetText2TextEuckrFromMemory(char* errbuf, TxfHandle* handle, char** text, int* text_length,
                                               const char* data, int size, int limit);
TXF_EXPORT int TXF_GetText2TextEuckrFromFile(char* errbuf, TxfHandle* handle, char** text, int* text_length,
                                             const char* path, int limit);
/* A page's Title and Body. */
TXF_EXPORT int TXF_GetHtml2TextFromMemory(char* errbuf, TxfHandle* handle, char** title, char** body,
                                          const char* data, int length);
TXF_EXPORT int TXF_GetHtml2TextFromFile(char* errbuf, TxfHandle* handle, char** title, char** body,
                                        const char* path);
/* Format 1, 2 or 3 sets that flag to 1. */
TXF_EXPORT int TXF_GetMediaInfoFromFile(char* errbuf, TxfHandle* handle, int* flag1, int* flag2, int* flag3,
                                        char** title, int* width, int* height, int* length, char** artist,
                                        char** album, char** record_date, char** genre, char** comments,
                                        const char* path);
TXF_EXPORT int TXF_GetUrl(char* errbuf, TxfHandle* handle, char** page, int* page_length, int* result_code,
                          int* content_type, int* routed, char** final_url, const char* url, int max_size,
                          int download);
typedef struct TxfAddress {
  char* name;
  char* email;
} TxfAddress;

/* data is length bytes and a NUL. */
typedef struct TxfAttachment {
  char* file_name;
  char* data;
  int length;
} TxfAttachment;

typedef struct TxfEmail {
  char* subject;
  int received_time;
  TxfAddress* from;
  TxfAddress** to;
  TxfAddress** cc;
  int to_count;
  int cc_count;
  char* body;
  int body_length;
  TxfAttachment** attachments;
  int attachment_count;
} TxfEmail;

/* A message record in the handle's message pool; the attachments' names
 * and data are copies there. An EMAIL_M call on the data of an attachment
 * an earlier call returned keeps the earlier records valid. */
TXF_EXPORT int TXF_GetEmailFromMemory(char* errbuf, TxfHandle* handle, TxfEmail** email, const char* data,
                                      int length);
TXF_EXPORT int TXF_GetEmailFromFile(char* errbuf, TxfHandle* handle, TxfEmail** email, const char* path);
/* One attachment, its name and data pointing into the reply. */
TXF_EXPORT int TXF_GetEmailAttachFromMemory(char* errbuf, TxfHandle* handle, TxfAttachment** attachment,
                                            const char* data, int size, const char* name);
TXF_EXPORT int TXF_GetEmailAttachFromFile(char* errbuf, TxfHandle* handle, TxfAttachment** attachment,
                                          const char* path, const char* name);

/* The record lives in the handle's call pool. */
TXF_EXPORT int TXF_GetImageInfoFromFile(char* errbuf, TxfHandle* handle, TxfImageInfo** info, const char* path);

/* No request: the handle is checked and 0 returned. */
TXF_EXPORT int TXF_GetMediaType(char* errbuf, TxfHandle* handle, void* unused1, void* unused2);
TXF_EXPORT int TXF_GetAudioInfoFromFile(char* errbuf, TxfHandle* handle, void* unused1, void* unused2);
TXF_EXPORT int TXF_GetVideoInfoFromFile(char* errbuf, TxfHandle* handle, void* unused1, void* unused2);

#ifdef __cplusplus
}
#endif

#endif
