// The page store's way into the kernel log: one place, so that the storage
// files log alike.
#ifndef SRC_TS_TS_WSP_LOG_H
#define SRC_TS_TS_WSP_LOG_H

#include <stdarg.h>

#define PG_LOG_INFO 2
#define PG_LOG_WARNING 4
#define PG_LOG_ERROR 8

// A line at the level, without prefix (the page store's INFO and WARNING lines).
void pg_log_line(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// An inner failure text, logged as an error line before it is replaced.
void pg_log_error_text(const char* text);

#endif
