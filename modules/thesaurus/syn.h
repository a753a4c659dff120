// The thesaurus module's working context, shared by the compiler and by a
// loaded dictionary handle.
//
// Text is code page 949: a byte of 0x80 or more is taken with the byte
// after it. Words are kept in 65,536 buckets by their first character (a
// byte below 0x80 alone, else lead x 256 + trail), each bucket a sorted
// doubly linked list without duplicates, so that walking the buckets in
// order gives plain ascending unsigned byte order.
//
// A loaded dictionary keeps its three parts whole in memory. The loader
// checks the header against the file's size and every word offset against
// the word pool, and ends the word pool with a NUL of its own, so a search
// never reads outside what was loaded, whatever the file holds.
#ifndef MODULES_THESAURUS_SYN_H
#define MODULES_THESAURUS_SYN_H

#include <stdint.h>

#define SYN_ENTRY extern "C" __attribute__((visibility("default")))

#define SYN_BUCKETS 65536
#define SYN_MAGIC 0x12345678
#define SYN_HEADER_SIZE 28
#define SYN_TRAILER_SIZE 128
#define SYN_LABEL_SIZE 16
// Room of an error text written by the module.
#define SYN_MSG_SIZE 256
// A path in a message is cut so that the whole text fits in 64 bytes.
#define SYN_MSG_PATH_CUT 64

struct T_SYN_NODE {
  char* text;
  T_SYN_NODE* prev;
  T_SYN_NODE* next;
};

struct T_SYN_HEAD {
  char* text;
  T_SYN_NODE* synonyms;  // sorted
  T_SYN_HEAD* prev;
  T_SYN_HEAD* next;
};

// One symbol index entry: the word's offset in the word pool and its
// synonym list's offset in the synonym pool (-1: not a headword).
struct T_SYN_SYMBOL {
  int32_t word;
  int32_t list;
};

struct T_SYN_DICT {
  int32_t n;
  T_SYN_SYMBOL* symbols;
  char* synonym_pool;
  int32_t synonym_size;
  char* word_pool;  // word_size bytes and a NUL
  int32_t word_size;
  bool loaded;
};

struct C_SYN_CONTEXT {
  char* path;  // dictionary path of a handle; null for the compiler
  T_SYN_HEAD* heads[SYN_BUCKETS];
  T_SYN_NODE* words[SYN_BUCKETS];
  T_SYN_DICT dict;
  int line;
};

// Writes one error text; returns -1.
int syn_msg(char* msg, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same with the text cut to 64 bytes (messages naming a path).
int syn_msg_path(char* msg, const char* format, const char* path);

C_SYN_CONTEXT* syn_context_create(void);
void syn_context_free(C_SYN_CONTEXT* c);

int syn_bucket(const char* word);
// Blank here is a space, a tab, a carriage return or a newline.
bool syn_is_blank(unsigned char c);
// Blank-class and control bytes and ! " ' ` ~ (bytes below 0x80 only).
bool syn_is_ignorable(unsigned char c);
// The token with its ignorable bytes removed, into out (room strlen + 1).
void syn_key_form(const char* token, char* out);
// Cuts blanks from both ends in place; the start of what is left.
char* syn_trim(char* s);

// Adds the synonym text (split at ',', and at a first tab) to the headword,
// creating it in sorted position when missing: 0 or -1.
int syn_add_synonym(char* msg, C_SYN_CONTEXT* c, const char* headword, const char* text);
// Every headword and every synonym into the word table: 0 or -1.
int syn_update_words(char* msg, C_SYN_CONTEXT* c);

// One normalised source line, as a group or a directed entry: 0 or -1.
int syn_group_entry(char* msg, C_SYN_CONTEXT* c, const char* line);
int syn_directed_entry(char* msg, C_SYN_CONTEXT* c, const char* line);
// Reads a source file into the headword table: 0 or -1.
int syn_read_source(char* msg, C_SYN_CONTEXT* c, const char* path);

// Loads a compiled dictionary into the context's slot (nothing when one is
// loaded): 0 or -1.
int syn_dict_load(char* msg, C_SYN_CONTEXT* c, const char* path);
void syn_dict_unload(T_SYN_DICT* d);
// Binary search of n words in ascending byte order: the index, or -1.
int syn_find_sorted(const void* words, int n, const char* (*word_at)(const void*, int),
                    const char* word);
// The index of the word in the loaded dictionary, or -1.
int syn_dict_find(const T_SYN_DICT* d, const char* word);
// The word of an index (checked by the loader).
const char* syn_dict_word(const T_SYN_DICT* d, int index);
// The synonym list of an index: its count and where its indexes start, or
// 0 when the word has none or the list lies outside the pool; the count is
// cut to the indexes the pool holds.
int syn_dict_list(const T_SYN_DICT* d, int index, const unsigned char** indexes);
int32_t syn_get_le32(const unsigned char* p);

// Writes the compiled file of the context's tables to a temporary file
// beside path and renames it over path: 0 or -1 (no file left behind).
int syn_write_dictionary(char* msg, C_SYN_CONTEXT* c, const char* path, const char* language,
                         const char* charset);

SYN_ENTRY int syn_compile(char* msg, const char** sources, int source_count,
                          const char** dictionaries, int dictionary_count,
                          const char* output_path, const char* language, const char* charset);
SYN_ENTRY int syn_initialize(char* msg, const char* path, void** handle);
SYN_ENTRY int syn_finalize(char* msg, void* handle);
SYN_ENTRY int syn_search(char* msg, void* handle, const char* word, int word_length,
                         const char** words, int* lengths, int max, int* count);
SYN_ENTRY int syn_probe(char* msg, const char* path, char* language, char* charset);

#endif
