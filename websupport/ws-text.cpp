/*
 * Provides byte-wise text helpers, file readers and small web server helpers that work on plain C
 * strings and malloc blocks. CopyTextN makes the copies for SubText, SplitText and ReadTextLines;
 * the last two gather their pieces in a vector first and allocate the array once the number is
 * known. ReadFile relies on FileSizeOrZero for the size of its block. The functions share no
 * state, so what matters between calls is who owns which block.
 */
#include "websupport/ws-text.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <string>
#include <vector>

// realloc may move the block, so after a success only the returned pointer is valid, and tail must
// not point into text. "ab" and "cd" need 2 + 2 + 1 bytes; copying b + 1 bytes brings the NUL
// along.
char* AppendText(char* text, const char* tail) {
  if (text == nullptr || tail == nullptr) return text;
  size_t a = strlen(text);
  size_t b = strlen(tail);
  char* grown = static_cast<char*>(realloc(text, a + b + 1));
  if (grown == nullptr) return nullptr;
  memcpy(grown + a, tail, b + 1);
  return grown;
}

char* ReplaceText(char* block, const char* text) {
  if (text == nullptr) return block;
  size_t n = strlen(text);
  char* grown = static_cast<char*>(realloc(block, n + 1));
  // A failed realloc leaves the old block intact, so the caller still holds a block it can free,
  // with its old content.
  if (grown == nullptr) return block;
  memcpy(grown, text, n + 1);
  return grown;
}

// Copies exactly n bytes without looking for a NUL, so at least n bytes must be readable at text.
char* CopyTextN(const char* text, size_t n) {
  if (text == nullptr) return nullptr;
  char* out = static_cast<char*>(malloc(n + 1));
  if (out == nullptr) return nullptr;
  memcpy(out, text, n);
  out[n] = '\0';
  return out;
}

char* SubText(const char* text, int first, int last) {
  if (text == nullptr || first < 0 || last < first) return nullptr;
  int length = static_cast<int>(strlen(text));
  if (first >= length) return nullptr;
  // For "hello" with first 1 and last 99, last becomes 4 and the copy is the 4 bytes "ello". An
  // empty text has already given none, since first is then never below the length.
  if (last >= length) last = length - 1;
  return CopyTextN(text + first, static_cast<size_t>(last - first + 1));
}

char** SplitText(const char* text, const char* separator, int* count) {
  *count = 0;
  if (text == nullptr || separator == nullptr || *separator == '\0') return nullptr;
  size_t step = strlen(separator);
  std::vector<char*> pieces;
  const char* p = text;
  for (;;) {
    const char* hit = strstr(p, separator);
    size_t n = hit != nullptr ? static_cast<size_t>(hit - p) : strlen(p);
    // "a,,b" split at "," has pieces of 1, 0 and 1 bytes; the empty one is skipped and the count
    // is 2.
    if (n > 0) pieces.push_back(CopyTextN(p, n));
    if (hit == nullptr) break;
    p = hit + step;
  }
  if (pieces.empty()) return nullptr;
  char** array = static_cast<char**>(malloc(pieces.size() * sizeof(char*)));
  if (array == nullptr) {
    for (char* s : pieces) free(s);
    return nullptr;
  }
  for (size_t i = 0; i < pieces.size(); i++) array[i] = pieces[i];
  *count = static_cast<int>(pieces.size());
  return array;
}

void FreeTextArray(char** array, int count) {
  if (array == nullptr) return;
  // free accepts null, so entries that are absent need no test.
  for (int i = 0; i < count; i++) free(array[i]);
  free(array);
}

int EndsWith(const char* text, const char* tail) {
  if (text == nullptr || tail == nullptr) return 0;
  size_t a = strlen(text);
  size_t b = strlen(tail);
  if (b > a) return 0;
  // An empty tail compares 0 bytes and therefore matches every text.
  return memcmp(text + a - b, tail, b) == 0 ? 1 : 0;
}

void ToUpperAscii(char* text) {
  for (; text != nullptr && *text; text++) {
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
  }
}

void ToLowerAscii(char* text) {
  for (; text != nullptr && *text; text++) {
    if (*text >= 'A' && *text <= 'Z') *text = static_cast<char>(*text - 'A' + 'a');
  }
}

int IsSpaceChar(int byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r';
}

int IsBlankText(const char* text) {
  if (text == nullptr) return 1;
  for (; *text; text++) {
    if (!IsSpaceChar(static_cast<unsigned char>(*text))) return 0;
  }
  return 1;
}

void TrimText(char* text) {
  if (text == nullptr || IsBlankText(text)) return;
  size_t n = strlen(text);
  while (n > 0 && IsSpaceChar(static_cast<unsigned char>(text[n - 1]))) n--;
  size_t lead = 0;
  while (lead < n && IsSpaceChar(static_cast<unsigned char>(text[lead]))) lead++;
  // The areas overlap, which memmove allows and memcpy does not. For " ab " the end is cut to n =
  // 3 and lead is 1, so 2 bytes move and the NUL goes to index 2.
  memmove(text, text + lead, n - lead);
  text[n - lead] = '\0';
}

// start must lie between 0 and the text's length, and neither text nor index may be null.
// Searching for byte 0 gives -1, because the loop ends at the NUL before comparing it.
int FindCharFrom(const char* text, int start, int* index, int byte) {
  int i = start;
  for (; text[i] != '\0'; i++) {
    if (static_cast<unsigned char>(text[i]) == static_cast<unsigned char>(byte)) {
      *index = i;
      return 0;
    }
  }
  *index = i;
  return -1;
}

// Only end stops the search, not a NUL, so the range may hold binary data. A null from gives none.
const char* FindCharInRange(const char* from, const char* end, int byte) {
  for (const char* p = from; p != nullptr && p < end; p++) {
    if (static_cast<unsigned char>(*p) == static_cast<unsigned char>(byte)) return p;
  }
  return nullptr;
}

// qsort passes the addresses of the array's slots, so each argument is dereferenced once to reach
// its text.
int CompareTexts(const void* a, const void* b) {
  const unsigned char* x = *static_cast<const unsigned char* const*>(a);
  const unsigned char* y = *static_cast<const unsigned char* const*>(b);
  int r = strcmp(reinterpret_cast<const char*>(x), reinterpret_cast<const char*>(y));
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// The destination must already hold a terminated text and have room for both texts and the NUL.
void AppendIfSet(char* destination, const char* text) {
  if (destination != nullptr && text != nullptr) strcat(destination, text);
}

void CopyBytesAt(char* destination, size_t offset, const void* bytes, size_t count) {
  if (destination != nullptr && bytes != nullptr) memcpy(destination + offset, bytes, count);
}

void FreeIfSet(void* block) {
  if (block != nullptr) free(block);
}

char* ReadFile(const char* path, size_t* length) {
  *length = 0;
  if (path == nullptr) {
    fprintf(stderr, "\tpFileName is NULL in ReadFile\n");
    return nullptr;
  }
  long long size = FileSizeOrZero(path);
  if (size <= 0) {
    fprintf(stderr, "\tfile size is 0 : %s\n", path);
    return nullptr;
  }
  FILE* f = fopen(path, "rb");
  if (f == nullptr) {
    fprintf(stderr, "\tfopen error : %s (%s)\n", path, strerror(errno));
    return nullptr;
  }
  // The extra zeroed byte is the NUL after the data. The size was taken before the file was
  // opened, so a file that shrank in between ends as a short read and gives none.
  char* block = static_cast<char*>(calloc(static_cast<size_t>(size) + 1, 1));
  if (block == nullptr) {
    fprintf(stderr, "\tcalloc error in ReadFile : (%s)\n", strerror(errno));
    fclose(f);
    return nullptr;
  }
  size_t got = fread(block, 1, static_cast<size_t>(size), f);
  if (got != static_cast<size_t>(size)) {
    fprintf(stderr, "\tfread error : %s (%s)\n", path, strerror(errno));
    fclose(f);
    free(block);
    return nullptr;
  }
  fclose(f);
  *length = got;
  return block;
}

long long FileSizeOrZero(const char* path) {
  struct stat st;
  if (path == nullptr || stat(path, &st) != 0) return 0;
  return static_cast<long long>(st.st_size);
}

char** ReadTextLines(const char* path, int* count) {
  *count = 0;
  if (path == nullptr) return nullptr;
  FILE* f = fopen(path, "rb");
  if (f == nullptr) {
    fprintf(stderr, "\tError : fopen %s (%s)\n", path, strerror(errno));
    return nullptr;
  }
  std::vector<std::string> lines;
  std::string line;
  int c;
  bool any = false;
  // Removes one carriage return before testing for emptiness, so a blank line ending in CR LF is
  // left out as well. "a\r\n#x\n\nb" keeps "a" and "b".
  auto keep = [&] {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] != '#') lines.push_back(line);
    line.clear();
  };
  while ((c = fgetc(f)) != EOF) {
    any = true;
    if (c == '\n') {
      keep();
    } else {
      line += static_cast<char>(c);
    }
  }
  // Takes a last line without a line feed; after a final line feed the line is empty and nothing
  // is added.
  if (any) keep();
  fclose(f);
  if (lines.empty()) return nullptr;
  char** array = static_cast<char**>(malloc(lines.size() * sizeof(char*)));
  if (array == nullptr) return nullptr;
  for (size_t i = 0; i < lines.size(); i++) array[i] = CopyTextN(lines[i].data(), lines[i].size());
  *count = static_cast<int>(lines.size());
  return array;
}

int MakingDirectory(const char* path) {
  if (path != nullptr && mkdir(path, 0700) == 0) return 0;
  // Saved at once, because stat and fprintf below may change errno before it is tested and
  // printed.
  int e = errno;
  struct stat st;
  // EEXIST is also reported for an ordinary file of that name, which must still fail, hence the
  // directory test.
  if (path != nullptr && e == EEXIST && stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
    fprintf(stderr, "Directory already exists : %s\n", path);
    return 0;
  }
  fprintf(stderr, "Error in MakingDirectory : %s (%s)\n", path != nullptr ? path : "(null)", strerror(e));
  return -1;
}

// Takes the day and month names from its own tables, so the locale cannot change them. The buffer
// must have HTTP_DATE_SIZE bytes; tm_year counts from 1900, so 94 prints as 1994.
void FormatHttpDate(char* buffer) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t now = time(nullptr);
  struct tm t;
  gmtime_r(&now, &t);
  snprintf(buffer, HTTP_DATE_SIZE, "%s, %d %s %d %02d:%02d:%02d GMT", kDays[t.tm_wday], t.tm_mday,
           kMonths[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
}

int CheckStaticPath(const char* path) {
  if (path == nullptr) return -1;
  // The closing slash is part of each prefix: "/js/a.js" passes, "/js" does not.
  static const char* const kFolders[] = {"/icon/", "/js/", "/skin/", "/cgi-bin/"};
  for (const char* f : kFolders) {
    if (strncmp(path, f, strlen(f)) == 0) return 0;
  }
  return strcmp(path, "/") == 0 ? 0 : -1;
}

int CheckConnection(const char*, int) { return 0; }

int FindBytes(const void* data, int length, const void* pattern, int count) {
  if (data == nullptr || pattern == nullptr || count <= 0 || length <= 0 || count >= length) return -1;
  const unsigned char* d = static_cast<const unsigned char*>(data);
  const unsigned char* p = static_cast<const unsigned char*>(pattern);
  // failure[i]: the length of the longest proper border of p[0..i-1], with
  // -1 for the empty prefix, as the search steps back by it.
  std::vector<int> failure(static_cast<size_t>(count) + 1);
  failure[0] = -1;
  // For the pattern "abab" the table becomes -1, 0, 0, 1, 2.
  for (int i = 0, k = -1; i < count;) {
    while (k >= 0 && p[k] != p[i]) k = failure[static_cast<size_t>(k)];
    failure[static_cast<size_t>(++i)] = ++k;
  }
  // i never moves back; only k does. Searching "abaabab" for "abab" fails at i = 3 with k = 3,
  // steps k to 1 and then 0, matches there, and completes at i = 6, giving offset 6 - 4 + 1 = 3.
  for (int i = 0, k = 0; i < length; i++) {
    while (k >= 0 && p[k] != d[i]) k = failure[static_cast<size_t>(k)];
    if (++k == count) return i - count + 1;
  }
  return -1;
}
