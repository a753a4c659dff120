// The trace file: when tracing started and how long it ran.
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "src-ts/ts-log.h"
#include "sys/sy-date.h"

namespace {
// Meant for the host's start and end only; no lock.
FILE* g_trace_file = nullptr;
char g_trace_path[512];
bool g_tracing = false;
}  // namespace

FILE* trace_file(void) { return g_trace_file; }

int ts_start_trace(const char* path, int, int) {
  // A trace file still open is forgotten, not closed, as before.
  g_trace_file = nullptr;
  g_trace_path[0] = '\0';
  g_tracing = false;
  if (!path || !path[0]) return 0;
  snprintf(g_trace_path, sizeof g_trace_path, "%s", path);
  g_trace_file = fopen(g_trace_path, "ae");
  if (!g_trace_file) {
    fprintf(stderr, "Warning: cannot open trace file '%s'.\n", g_trace_path);
    return -1;
  }
  g_tracing = true;
  time_t now = time(nullptr);
  char text[64];
  ctime_r(&now, text);
  fprintf(g_trace_file, "TRACE STARTED AT %s\n", text);
  sy_wall_watch_start(0);
  sy_wall_watch_start(1);
  sy_cpu_watch_start(0);
  sy_cpu_watch_start(1);
  fflush(g_trace_file);
  return 0;
}

int ts_end_trace(void) {
  g_tracing = false;
  g_trace_path[0] = '\0';
  if (g_trace_file) {
    sy_wall_watch_stop(1);
    sy_wall_watch_stop(0);
    sy_cpu_watch_stop(1);
    sy_cpu_watch_stop(0);
    sy_wall_watch_report(g_trace_file);
    fflush(g_trace_file);
    fclose(g_trace_file);
    g_trace_file = nullptr;
  }
  return 0;
}
