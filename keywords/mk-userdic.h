// The user (coined-word) dictionary: a trie of title words over character
// codes whose nodes carry packed entry records. It belongs to one data
// object; the forward lookup of that object searches it before the system
// dictionary.
//
// Node arrays are sorted by code, without duplicates, and are C run-time
// allocations of exactly their count; entry records are packed into a block
// list. A title's first entry wins.
//
// Packed entry (at most 1023 bytes): flag byte (1: a match counts as a
// whole word), morpheme count, then per morpheme: code count n, n codes as
// 32-bit little-endian words, fine tag.
//
// Searches only read the trie; loading replaces it and must not overlap any
// search on the same data object.
#ifndef KEYWORDS_MK_USERDIC_H
#define KEYWORDS_MK_USERDIC_H

#include <stdint.h>

#include "sys/sy-buf-mbl.h"

struct mardok_user_node;

struct mardok_user_array {
  mardok_user_node* items;
  int32_t capacity;
  int32_t count;
};

struct mardok_user_node {
  uint32_t code;
  mardok_user_array* child;
  uint8_t* entry;
};

struct mardok_user_dic {
  mardok_user_array root;
  C_MBL entries;
  int loaded;
};

struct mardok_lookup_result;

// Makes the dictionary empty (freeing what it held). 0, or the block
// list's code with "failed to load user dictionary (lack of memory).".
int mardok_load_user_dic(mardok_user_dic* d, char* msg);
void mardok_user_dic_free(mardok_user_dic* d);
// Stores a title. 0 (also when it had an entry already), -8.
int mardok_user_dic_insert(mardok_user_dic* d, const uint32_t* title, int len, uint8_t* entry);
// Adds a match for every title that starts at s within the word, decodes
// them longest first (stopping after a whole-word one) and gives the match
// count. 0, or -8.
int mardok_search_user_dic(const mardok_user_dic* d, mardok_lookup_result* result, const uint32_t* word, int n,
                           int s, int* n_matches);

// Loads a user dictionary text file in place of the current entries. 0, -5
// (no name, cannot open) or the first failing line's code.
int mardok_read_text_file(mardok_user_dic* d, char* msg, const char* path);
// One line; 0 stored or blank, -1 with the message.
int mardok_add_user_line(mardok_user_dic* d, char* msg, const char* path, int line_no, const char* line);

#endif
