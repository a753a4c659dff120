// The figures a benchmark reads off the machine about one side: the
// kilobytes of a field of this process's /proc/self/status ("VmRSS:",
// "VmHWM:"), and the bytes a folder's files take on the disk (allocated
// blocks, so that a sparse or preallocated file counts what it holds).
// Both read only; an unreadable status file or folder counts 0.
#ifndef BENCH_PROCESS_FIGURES_H
#define BENCH_PROCESS_FIGURES_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

inline int64_t status_kb(const char* field) {
  FILE* f = fopen("/proc/self/status", "r");
  if (f == nullptr) return 0;
  char line[256];
  int64_t kb = 0;
  const size_t n = strlen(field);
  while (fgets(line, sizeof line, f) != nullptr)
    if (strncmp(line, field, n) == 0) kb = atoll(line + n);
  fclose(f);
  return kb;
}

inline double allocated_bytes(const std::string& dir) {
  double sum = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec)) {
    struct stat st;
    if (e.is_regular_file() && stat(e.path().c_str(), &st) == 0) sum += (double)st.st_blocks * 512;
  }
  return sum;
}

#endif
