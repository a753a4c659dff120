/*
 * Takes paths and names apart, extends them and cuts them to fit, purely as text; nothing here
 * checks that a path exists. Only sy_print_path_parts asks the system anything, namely the current
 * folder for a relative command. sy_join_names builds its result by running sy_shorten_name on the
 * room left for each part.
 */
#include "sys/sy-file.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

const char* sy_path_base_name(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

int sy_path_add_separator(char* path, size_t size) {
  size_t length = strnlen(path, size);
  if (length > 0 && path[length - 1] == '/') return 0;
  // Room is needed for the slash and a new NUL: a path of 3 characters fits a buffer of 5 bytes
  // but not one of 4.
  if (length + 2 > size) return -1;
  path[length] = '/';
  path[length + 1] = '\0';
  return 0;
}

int sy_name_ends_with(const char* text, const char* suffix) {
  size_t text_length = strlen(text), suffix_length = strlen(suffix);
  if (suffix_length > text_length) return 0;
  return memcmp(text + text_length - suffix_length, suffix, suffix_length) == 0 ? 1 : 0;
}

// With n = 64 a long name keeps 30 leading characters, "...", and 30
// trailing ones; the head's last character and the tail's first two become
// the dots, and only when the part is long enough to spare them.
char* sy_shorten_name(char* buffer, size_t n, const char* name) {
  if (n == 0) return buffer;
  size_t length = strlen(name);
  if (length < n) {
    memcpy(buffer, name, length + 1);
    return buffer;
  }
  // For n = 64 the head is 31 and the tail 32, which with the NUL fill the buffer exactly. A tiny
  // buffer gets no dots: n = 4 turns "abcdef" into "aef".
  size_t head = (n - 1) / 2;
  size_t tail = n - head - 1;
  memcpy(buffer, name, head);
  memcpy(buffer + head, name + length - tail, tail);
  buffer[n - 1] = '\0';
  if (head > 2) buffer[head - 1] = '.';
  if (tail > 2) {
    buffer[head] = '.';
    buffer[head + 1] = '.';
  }
  return buffer;
}

char* sy_join_names(char* buffer, size_t n, const char* const* names, int count) {
  if (n == 0) return buffer;
  size_t length = 0;
  buffer[0] = '\0';
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      if (length + 2 > n) break;
      buffer[length++] = '.';
      buffer[length] = '\0';
    }
    // Keeps the size passed below at 1 or more, since sy_shorten_name writes nothing, not even a
    // NUL, for a size of 0.
    if (length + 1 >= n) break;
    sy_shorten_name(buffer + length, n - length - 1, names[i]);
    length += strlen(buffer + length);
  }
  buffer[length] = '\0';
  return buffer;
}

void sy_print_path_parts(const char* command) {
  std::string folder;
  if (command[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) != nullptr) {
      folder = cwd;
      if (folder.empty() || folder.back() != '/') folder += '/';
    }
  }
  const char* slash = strrchr(command, '/');
  const char* base = slash != nullptr ? slash + 1 : command;
  // Appends the command's own folder part with its slash: "bin/run" started in /home gives
  // "/home/bin/" and leaves "run" as the base.
  folder.append(command, (size_t)(base - command));
  printf("shname\t= '%s'\n", command);
  printf("\tdrv\t= %c\n", '/');
  printf("\tpath\t= %s\n", folder.c_str());
  printf("\tcmd\t= %s\n", base);
}
