// The system dictionary of a data object: both tries of k0llf.dat (or
// k0llb.dat), its syllable table, its data path and the user dictionary.
// k0llf-format.md beside this file shows the bytes.
//
// The file is read whole into one allocation and every count, offset,
// reference and span in it is checked once against its section when it is
// loaded; a file that fails any check is refused as corrupt, so the search
// code reads the sections without further bound tests.
//
// Read-only once loaded: any number of extractors may search it at once.
#ifndef KEYWORDS_MK_SYSDIC_H
#define KEYWORDS_MK_SYSDIC_H

#include <stdint.h>

#include "keywords/mk-class.h"
#include "keywords/mk-userdic.h"
#include "sys/sy-bytes.h"

struct mardok_dic_trie {
  const uint8_t* root;      // root_count little-endian int32 words
  const uint8_t* area;      // trie-and-entry area
  int32_t area_size;
  const uint8_t* morphs;    // morpheme records
  int32_t morph_size;
  const uint8_t* offsets;   // n_offsets little-endian uint16 record offsets
  int16_t root_count;
  int16_t n_offsets;
};

struct mardok_system_dic {
  mardok_dic_trie forward;
  mardok_dic_trie backward;
  mardok_syllable_table syllables;
  char data_path[1024];
  mardok_user_dic user;
  int fd;
  uint8_t* file;  // the whole file; every pointer above points into it
  int64_t file_size;
};

// Loads the system dictionary from the data path and makes the user
// dictionary empty. 0, or the first failure's code with everything undone.
int mardok_load_dictionaries(mardok_system_dic* d, char* msg, const char* data_path);
int mardok_free_dictionaries(mardok_system_dic* d);

// The data path with "/" appended unless it ends in one. -1 when it does not
// fit the 1024-byte buffer with a file name.
int mardok_set_data_path(mardok_system_dic* d, const char* data_path);
// k0llf.dat, else k0llb.dat, in the data path. 0, or -5 with "cannot find
// '%s'." naming the k0llf.dat path.
int mardok_find_system_dic(char* msg, char* path, const char* data_path);

// Checks and loads the bytes of a dictionary file held in memory (the
// loader's own step, open to the fuzz test). The dictionary keeps the
// buffer on success. 0, or -9 with "'%s' may be corrupted (C0173x).".
int mardok_parse_system_dic(mardok_system_dic* d, char* msg, const char* path, uint8_t* file, int64_t size);

// The root word of a code, or -1 when the code has no slot: ASCII at its
// own code, a two-byte code at its code less 0x8080. Inline: every search
// from every start of a word begins here.
static inline int32_t mardok_root_of(const mardok_dic_trie* t, uint32_t code) {
  int64_t slot;
  if (code < 0x80) slot = code;
  else if (code & 0xFF00) slot = (int64_t)code - 0x8080;
  else return -1;
  if (slot < 0 || slot >= t->root_count) return -1;
  return (int32_t)sy_get_le32(t->root + 4 * slot);
}

#endif
