/* The volumes and tables of the index by id: the numbers every call of the
   indexing engine takes, in process (hwzi.h) or over its socket (hwzs.h),
   and the numbers its volumes store. Plain C, so that both interfaces and
   their C callers can name them.

   Invariants: the ids are part of the stored volumes and of the socket
   protocol and never change; table ids lie in 0..63. */
#ifndef INDEXER_HWZI_IDS_H
#define INDEXER_HWZI_IDS_H

/* The volumes of the index, by id. */
#define HWZI_VOLUME_FILE 0
#define HWZI_VOLUME_MAIL 1
#define HWZI_VOLUME_HIST 2
#define HWZI_VOLUME_COUNT 3

/* The tables of the index, by id. */
#define HWZI_TABLE_DOC 0
#define HWZI_TABLE_ETC 1
#define HWZI_TABLE_MUL 2
#define HWZI_TABLE_MAIL 3
#define HWZI_TABLE_HIST 4
#define HWZI_TABLE_CHAT 5
#define HWZI_TABLE_HIST_HTML 6
#define HWZI_TABLE_UPDATE 7
#define HWZI_TABLE_LABEL 8

#endif
