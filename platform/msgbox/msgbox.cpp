/*
 * Sends a captioned message to standard error, the system log or both, depending on which streams
 * are terminals.
 */
#include "platform/msgbox/msgbox.h"

#include <stdio.h>
#include <syslog.h>
#include <unistd.h>

void showMessageBox(const char* caption, const char* text) {
  if (isatty(STDERR_FILENO) || !isatty(STDIN_FILENO)) fprintf(stderr, "[%s] %s\n", caption, text);
  if (!isatty(STDERR_FILENO)) syslog(LOG_USER | LOG_WARNING, "[%s] %s", caption, text);
}
