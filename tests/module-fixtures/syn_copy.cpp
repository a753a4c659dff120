// A synonym retrieval module for the adapter's tests: compiling copies the
// source's first line into the output; a dictionary is that line, the one
// synonym of every word. A line starting with '!' compiles but fails to
// load. It counts the dictionaries it holds, to show that every one the
// adapter drops is finalised, and keeps the last output path it was given.
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <string>

#define SYN_ENTRY extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<int> live{0};
char last_output[512] = "";

// The first line of a file, without its line end; false when unreadable.
bool first_line(const char* path, std::string* line) {
  FILE* f = path ? fopen(path, "r") : nullptr;
  if (!f) return false;
  char b[256] = "";
  if (!fgets(b, sizeof b, f)) b[0] = 0;
  fclose(f);
  b[strcspn(b, "\r\n")] = 0;
  *line = b;
  return true;
}

}  // namespace

SYN_ENTRY int syn_compile(char* msg, const char** sources, int count, const char**, int,
                          const char* output, const char*, const char*) {
  snprintf(last_output, sizeof last_output, "%s", output ? output : "");
  std::string line;
  if (count != 1 || !first_line(sources[0], &line)) {
    snprintf(msg, 256, "cannot read synonym source");
    return -1;
  }
  FILE* f = fopen(output, "w");
  if (!f) return -1;
  fprintf(f, "%s\n", line.c_str());
  fclose(f);
  return 0;
}

SYN_ENTRY int syn_initialize(char* msg, const char* path, void** handle) {
  std::string line;
  if (!first_line(path, &line) || line.empty() || line[0] == '!') return -1;
  (void)msg;
  *handle = new std::string(line);
  live++;
  return 0;
}

SYN_ENTRY int syn_finalize(char*, void* handle) {
  delete static_cast<std::string*>(handle);
  live--;
  return 0;
}

SYN_ENTRY int syn_search(char*, void* handle, const char*, int length, const char** words,
                         int* lengths, int max, int* count) {
  *count = 0;
  if (length <= 0 || max <= 0) return 0;
  const std::string* d = static_cast<std::string*>(handle);
  words[0] = d->c_str();
  lengths[0] = (int)d->size();
  *count = 1;
  return 0;
}

SYN_ENTRY int syn_probe(char*, const char*, char*, char*) { return 0; }

SYN_ENTRY int syn_copy_live(void) { return live.load(); }
SYN_ENTRY const char* syn_copy_last_output(void) { return last_output; }
