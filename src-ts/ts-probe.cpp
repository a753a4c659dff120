// Probes of the process.
#include "src-ts/ts-probe.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <vector>

namespace {

constexpr int kOpenProbes = 10;
constexpr int kMostHolds = 8192;

void close_all(const std::vector<int>& fds) {
  for (int fd : fds) close(fd);
}

}  // namespace

int get_cpu_count(void) {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n < 1 ? 1 : (int)n;
}

// Holds up to ten descriptors of path at once, so that each open must take a new number, and works
// out the result from the last one. Failed opens are skipped; PROBE_NO_FILE is returned only when
// none succeeds.
int probe_open_file_count(const char* path) {
  std::vector<int> fds;
  for (int i = 0; i < kOpenProbes; i++) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) fds.push_back(fd);
  }
  if (fds.empty()) return PROBE_NO_FILE;
  // Each open takes the lowest free number, so gaps are filled first: with 0, 1, 2 and 5 in use,
  // ten opens end at 13 and the result is 3, one less than the four in use.
  int r = fds.back() - (int)fds.size();
  close_all(fds);
  return r;
}

int ts_sys_get_opened_file_count(const char* path) { return probe_open_file_count(path ? path : "."); }

// The buffer must hold PROBE_STAT_LINE_SIZE bytes; it is left as an empty string when stat fails.
char* format_file_stat_line(char* buffer, const char* path) {
  buffer[0] = 0;
  struct stat st;
  if (stat(path, &st) != 0) return buffer;
  char type = S_ISDIR(st.st_mode) ? 'd' : S_ISCHR(st.st_mode) ? 'c' : S_ISREG(st.st_mode) ? '-' : '?';
  char mode[5] = {type, (st.st_mode & S_IRUSR) ? 'r' : '-', (st.st_mode & S_IWUSR) ? 'w' : '-',
                  (st.st_mode & S_IXUSR) ? 'x' : '-', 0};
  struct tm tm;
  time_t t = st.st_mtime;
  localtime_r(&t, &tm);
  snprintf(buffer, PROBE_STAT_LINE_SIZE, "%s %s%04d-%02d-%02d %02d:%02d:%02d %lld", mode, "", tm.tm_year + 1900,
           tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, (long long)st.st_size);
  return buffer;
}

int probe_cpuinfo_count(const char* cpuinfo) {
  FILE* f = fopen(cpuinfo, "re");
  if (!f) return -1;
  int n = 0;
  char line[512];
  bool at_start = true;
  while (fgets(line, sizeof line, f)) {
    // A line longer than the buffer comes in pieces; only its first counts.
    if (at_start && strncasecmp(line, "processor", 9) == 0) n++;
    size_t len = strlen(line);
    at_start = len > 0 && line[len - 1] == '\n';
  }
  fclose(f);
  return n;
}

// Takes the lowest free descriptor less the three standard ones: with 0 to 4 in use, open gives 5
// and the result is 2. A failed open also gives 0.
int probe_data_file_descriptors(const char* data_location, const char* name) {
  char path[4096];
  snprintf(path, sizeof path, "%s/%s", data_location ? data_location : ".", name);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  close(fd);
  return fd - 3;
}

// Keeps every descriptor until the count is taken, so the descriptors the process has left also
// bound the result. A limit outside 1 to 8192 becomes 8192.
int probe_file_hold_count(const char* path, int limit) {
  if (limit <= 0 || limit > kMostHolds) limit = kMostHolds;
  std::vector<int> fds;
  for (int i = 0; i < limit; i++) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    fds.push_back(fd);
  }
  int n = (int)fds.size();
  close_all(fds);
  return n;
}
