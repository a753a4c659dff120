// Page-store log lines. The kernel log takes these over when it is part of
// the tree; until then the lines go nowhere.
#include "src-ts/ts-wsp-log.h"

void pg_log_line(int level, const char* format, ...) {
  (void)level;
  (void)format;
}

void pg_log_error_text(const char* text) { (void)text; }
