// The compiled synonym dictionary file: its loader, its lookups and its
// writer.
//
//   0   magic 0x12345678          16  synonym pool size (bytes + 1)
//   4   symbol index offset (28)  20  word pool offset
//   8   word count n              24  word pool size
//   12  synonym pool offset
//   28  n x (word offset, list offset or -1), then 8 zero bytes
//   synonym pool: per headword a 16-bit count and that many 32-bit word
//   indexes; word pool: the words in ascending byte order, each with a
//   NUL; last 128 bytes: language (16), charset (16), 96 zero bytes.
// All integers are little-endian.
//
// The writer fills a temporary file made beside the output with mkstemp and
// renames it over the output once it is whole, so a failed compile leaves
// neither a partial dictionary nor a stray file, and compiles into the same
// folder never share a name.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "modules/thesaurus/syn.h"

int32_t syn_get_le32(const unsigned char* p) {
  return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 |
                   (uint32_t)p[3] << 24);
}

namespace {

void put_le32(unsigned char* p, int32_t v) {
  uint32_t u = (uint32_t)v;
  p[0] = (unsigned char)u;
  p[1] = (unsigned char)(u >> 8);
  p[2] = (unsigned char)(u >> 16);
  p[3] = (unsigned char)(u >> 24);
}

// Reads what the file holds of [offset, offset + size) into buf, which is
// zeroed: a pool cut short reads as zeros.
void read_range(FILE* f, int32_t offset, int32_t size, void* buf) {
  if (size <= 0 || fseek(f, offset, SEEK_SET) != 0) return;
  size_t got = fread(buf, 1, (size_t)size, f);
  (void)got;
}

int corrupted(char* msg, FILE* f, T_SYN_DICT* d, const char* path) {
  fclose(f);
  syn_dict_unload(d);
  return syn_msg_path(msg, "dictionay may be corrupted : %s", path);
}

}  // namespace

void syn_dict_unload(T_SYN_DICT* d) {
  free(d->symbols);
  free(d->synonym_pool);
  free(d->word_pool);
  *d = T_SYN_DICT{};
}

int syn_dict_load(char* msg, C_SYN_CONTEXT* c, const char* path) {
  T_SYN_DICT* d = &c->dict;
  if (d->loaded) return 0;
  if (!path || !path[0]) return syn_msg(msg, "file name is NULL");
  FILE* f = fopen(path, "rb");
  if (!f) return syn_msg_path(msg, "dictionary open failed : %s", path);
  unsigned char h[SYN_HEADER_SIZE];
  if (fread(h, 1, sizeof h, f) != sizeof h || syn_get_le32(h) != SYN_MAGIC)
    return corrupted(msg, f, d, path);
  long file_size = fseek(f, 0, SEEK_END) == 0 ? ftell(f) : -1;
  int32_t symbols_at = syn_get_le32(h + 4), n = syn_get_le32(h + 8);
  int32_t syn_at = syn_get_le32(h + 12), syn_size = syn_get_le32(h + 16);
  int32_t word_at = syn_get_le32(h + 20), word_size = syn_get_le32(h + 24);
  // Nothing the header says may ask for more than the file could hold.
  if (file_size < 0 || file_size > INT32_MAX || n < 0 || syn_size < 0 || word_size < 0 || symbols_at < 0 || syn_at < 0 ||
      word_at < 0 || (long long)n * 8 > file_size || syn_size > file_size ||
      word_size > file_size)
    return corrupted(msg, f, d, path);
  d->n = n;
  d->synonym_size = syn_size;
  d->word_size = word_size;
  if (n > 0 && !(d->symbols = static_cast<T_SYN_SYMBOL*>(calloc((size_t)n, sizeof(T_SYN_SYMBOL))))) {
    fclose(f);
    syn_dict_unload(d);
    return syn_msg(msg, "no memory for syntable");
  }
  if (!(d->word_pool = static_cast<char*>(calloc((size_t)word_size + 1, 1)))) {
    fclose(f);
    syn_dict_unload(d);
    return syn_msg(msg, "no memory for wordpool");
  }
  if (syn_size > 0 && !(d->synonym_pool = static_cast<char*>(calloc((size_t)syn_size, 1)))) {
    fclose(f);
    syn_dict_unload(d);
    return syn_msg(msg, "no memory for synmpool");
  }
  unsigned char* raw = static_cast<unsigned char*>(calloc((size_t)n + 1, 8));
  if (!raw) {
    fclose(f);
    syn_dict_unload(d);
    return syn_msg(msg, "no memory for syntable");
  }
  read_range(f, symbols_at, n * 8, raw);
  for (int32_t i = 0; i < n; i++) {
    d->symbols[i].word = syn_get_le32(raw + 8 * i);
    d->symbols[i].list = syn_get_le32(raw + 8 * i + 4);
  }
  free(raw);
  read_range(f, syn_at, syn_size, d->synonym_pool);
  read_range(f, word_at, word_size, d->word_pool);
  for (int32_t i = 0; i < n; i++)
    if (d->symbols[i].word < 0 || d->symbols[i].word >= word_size)
      return corrupted(msg, f, d, path);
  fclose(f);
  d->loaded = true;
  return 0;
}

const char* syn_dict_word(const T_SYN_DICT* d, int index) {
  return d->word_pool + d->symbols[index].word;
}

int syn_find_sorted(const void* words, int n, const char* (*word_at)(const void*, int),
                    const char* word) {
  int lo = 0, hi = n - 1;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    int cmp = strcmp(word_at(words, mid), word);
    if (cmp == 0) return mid;
    if (cmp < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

namespace {
const char* dict_word_at(const void* d, int i) {
  return syn_dict_word(static_cast<const T_SYN_DICT*>(d), i);
}
}  // namespace

int syn_dict_find(const T_SYN_DICT* d, const char* word) {
  return syn_find_sorted(d, d->n, dict_word_at, word);
}

int syn_dict_list(const T_SYN_DICT* d, int index, const unsigned char** indexes) {
  int32_t at = d->symbols[index].list;
  if (at < 0 || at >= d->synonym_size || d->synonym_size - at < 2) return 0;
  const unsigned char* p = (const unsigned char*)d->synonym_pool + at;
  int count = (int16_t)(uint16_t)(p[0] | p[1] << 8);
  if (count <= 0) return 0;
  int room = (d->synonym_size - at - 2) / 4;
  *indexes = p + 2;
  return count < room ? count : room;
}

namespace {

// The words of the word table in order, with their offsets in the pool.
struct T_WORDS {
  char** words;
  int32_t n;
};

const char* array_word_at(const void* w, int i) {
  return static_cast<const T_WORDS*>(w)->words[i];
}

int find_word(const T_WORDS* w, const char* text) {
  return syn_find_sorted(w, w->n, array_word_at, text);
}

// A list's count field holds at most 32,767 synonyms.
int list_count(const T_SYN_HEAD* h) {
  int n = 0;
  for (T_SYN_NODE* s = h->synonyms; s && n < 32767; s = s->next)
    if (s->text[0]) n++;
  return n;
}

bool put(FILE* f, const void* p, size_t n) { return fwrite(p, 1, n, f) == n; }

// The whole file in one sequential pass: every offset is known beforehand.
int write_all(char* msg, FILE* f, C_SYN_CONTEXT* c, const T_WORDS* w, T_SYN_SYMBOL* sym,
              const char* language, const char* charset) {
  int32_t syn_size = 0, word_size = 0;
  for (int b = 0; b < SYN_BUCKETS; b++)
    for (T_SYN_HEAD* h = c->heads[b]; h; h = h->next) {
      if (!h->text[0]) continue;
      int i = find_word(w, h->text);
      if (i < 0) return syn_msg(msg, "internal error : Cannot found [%.64s] in wordlist...", h->text);
      sym[i].list = syn_size;
      syn_size += 2 + 4 * list_count(h);
    }
  for (int32_t i = 0; i < w->n; i++) {
    sym[i].word = word_size;
    word_size += (int32_t)strlen(w->words[i]) + 1;
  }
  int32_t syn_at = SYN_HEADER_SIZE + 8 * w->n + 8;
  unsigned char head[SYN_HEADER_SIZE + 8] = {};
  put_le32(head, SYN_MAGIC);
  put_le32(head + 4, SYN_HEADER_SIZE);
  put_le32(head + 8, w->n);
  put_le32(head + 12, syn_at);
  put_le32(head + 16, syn_size + 1);
  put_le32(head + 20, syn_at + syn_size);
  put_le32(head + 24, word_size);
  bool ok = put(f, head, SYN_HEADER_SIZE);
  for (int32_t i = 0; i < w->n && ok; i++) {
    unsigned char e[8];
    put_le32(e, sym[i].word);
    put_le32(e + 4, sym[i].list);
    ok = put(f, e, 8);
  }
  ok = ok && put(f, head + SYN_HEADER_SIZE, 8);
  for (int b = 0; b < SYN_BUCKETS && ok; b++)
    for (T_SYN_HEAD* h = c->heads[b]; h && ok; h = h->next) {
      if (!h->text[0]) continue;
      int count = list_count(h);
      unsigned char cnt[2] = {(unsigned char)count, (unsigned char)(count >> 8)};
      ok = put(f, cnt, 2);
      int written = 0;
      for (T_SYN_NODE* s = h->synonyms; s && ok && written < count; s = s->next) {
        if (!s->text[0]) continue;
        int i = find_word(w, s->text);
        if (i < 0) return syn_msg(msg, "Cannot found [%.64s] in wordlist...", s->text);
        unsigned char e[4];
        put_le32(e, i);
        ok = put(f, e, 4);
        written++;
      }
    }
  for (int32_t i = 0; i < w->n && ok; i++) ok = put(f, w->words[i], strlen(w->words[i]) + 1);
  unsigned char trailer[SYN_TRAILER_SIZE] = {};
  snprintf((char*)trailer, SYN_LABEL_SIZE, "%.15s", language);
  snprintf((char*)trailer + SYN_LABEL_SIZE, SYN_LABEL_SIZE, "%.15s", charset);
  ok = ok && put(f, trailer, sizeof trailer);
  return ok ? 0 : 1;
}

}  // namespace

int syn_write_dictionary(char* msg, C_SYN_CONTEXT* c, const char* path, const char* language,
                         const char* charset) {
  T_WORDS w = {nullptr, 0};
  for (int b = 0; b < SYN_BUCKETS; b++)
    for (T_SYN_NODE* n = c->words[b]; n; n = n->next) w.n++;
  w.words = static_cast<char**>(calloc((size_t)w.n + 1, sizeof(char*)));
  if (!w.words) return syn_msg(msg, "No memory for wordarray");
  T_SYN_SYMBOL* sym = static_cast<T_SYN_SYMBOL*>(calloc((size_t)w.n + 1, sizeof(T_SYN_SYMBOL)));
  if (!sym) {
    free(w.words);
    return syn_msg(msg, "No memory for symidx(MakeBinarySearchDictionary).");
  }
  int32_t k = 0;
  for (int b = 0; b < SYN_BUCKETS; b++)
    for (T_SYN_NODE* n = c->words[b]; n; n = n->next) {
      w.words[k] = n->text;
      sym[k++] = {0, -1};
    }

  size_t plen = strlen(path);
  char* temp = static_cast<char*>(malloc(plen + 8));
  int fd = -1;
  if (temp) {
    memcpy(temp, path, plen);
    memcpy(temp + plen, ".XXXXXX", 8);
    fd = mkstemp(temp);
  }
  FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  int r;
  if (!f) {
    if (fd >= 0) {
      close(fd);
      unlink(temp);
    }
    r = syn_msg_path(msg, "file open failed : %s", path);
  } else {
    fchmod(fd, 0644);
    r = write_all(msg, f, c, &w, sym, language, charset);
    if (fclose(f) != 0 && r == 0) r = 1;
    if (r == 0 && rename(temp, path) != 0) r = 1;
    if (r != 0) {
      unlink(temp);
      if (r > 0) r = syn_msg_path(msg, "file write failed : %s", path);
    }
  }
  free(temp);
  free(sym);
  free(w.words);
  return r;
}
