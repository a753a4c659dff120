// The B-tree of an inverted file: it orders the keywords of one index and
// gives each a dense key number. Leaves hold only 32-bit key numbers in
// keyword order; the text and per-key data of a number live in the key
// directory (ts-kdir.h). Node pages hold separator keys and child page ids
// (ts-btrpage.h has the page formats). The root page id never changes: a root
// split moves the root's entries into two new pages and the root grows one
// level.
//
// One caller at a time per index: the posting code holds the inverted file's
// index lock around every call. Pages are fixed through the buffer cache:
// shared for reading, exclusive for every page that changes; a descent holds
// at most a parent and its child, a split at most the split page, the new
// page and one neighbour.
//
// A leaf search compares by the key prefix memo (ts-btrpfx.h) where the
// prefixes differ and reads the stored texts otherwise, so a key is found
// only after its text was compared; it keeps the key directory's array
// pages fixed from one probe to the next, and finds an entry's page through
// the directory's page map, fixing neither the array's header nor its
// directory page once the map knows the page. A search that leaves the leaf as
// it is reads the prefixes from the memo's copy for that leaf image, in
// slot order, and fills it in as it learns them.
//
// Every operation takes the calling session's number first; failure texts go
// to that session's message buffer. 0 success, 1 where stated (key absent,
// key already present, end of a walk), negative failure.
#ifndef SRC_TS_TS_BTR_H
#define SRC_TS_TS_BTR_H

#include <stdint.h>
#include <stdio.h>

#include "src-ts/ts-btrcode.h"
#include "src-ts/ts-btrpage.h"

struct C_KEY_CACHE;
struct C_KEY_PREFIXES;
struct T_PARR_MAP;

// One per open index storage file, owned by the open storage-file object.
struct C_BTREE {
  int32_t file_no;
  int32_t root;          // root page id
  int32_t kdir_header;   // header page of the key-directory page array
  int32_t text_dir;      // the page that lists the keyword text pages
  C_KEY_CACHE* key_cache;  // attached only during bulk loading
  int32_t volume_id;
  C_KEY_PREFIXES* prefixes;  // the key prefix memo (ts-btrpfx.h); null without memory
  T_PARR_MAP* kdir_map;      // the key directory's page map (ts-parr.h); null without memory
};

// A descent path: one page id per level (1..19); -2 no recorded page, -1 a
// level to skip.
#define BTR_PATH_NONE (-2)
#define BTR_PATH_SKIP (-1)
struct T_BTREE_PATH {
  int32_t level[BTR_MAX_LEVEL + 1];
};

// Creates the key directory, the text directory, the first leaf and the
// root, and returns their page ids for the file's directory entry.
int btr_create(int session, int volume_id, int file_no, int32_t* kdir_header, int32_t* text_dir,
               int32_t* root);

// Fills a zeroed record and makes its key prefix memo and the key
// directory's page map; no page is read. Always 0.
int btr_open(int session, C_BTREE* t, int volume_id, int file_no, int32_t root,
             int32_t kdir_header, int32_t text_dir);
// Frees the key prefix memo and the page map; the owner frees the record.
// 0.
int btr_close(int session, C_BTREE* t);

// 0 with the key number, 1 when the key is absent.
int btr_lookup(int session, C_BTREE* t, const char* key, int32_t* key_no);

// Inserts a keyword with words 0-3 of its key data (word 4 starts at 0).
// 0 with the new key number, 1 with the existing one when the key is
// present; leaf_page and slot (may be null) receive where the key number
// stands. "cannot insert a null keyword (%d)." and "key too long (%d)."
// (above BTR_MAX_KEY_LEN bytes) change nothing.
int btr_insert(int session, C_BTREE* t, const char* key, int len, int32_t w0, int32_t w1,
               int32_t c1, int32_t c2, int32_t* key_no, int32_t* leaf_page, int* slot);

// Removes a key from the tree (its key number and directory entry stay).
// 0, or -1 when the key is absent or the tree is inconsistent.
int btr_delete(int session, C_BTREE* t, const char* key);

// Diagnostics on standard output: a node page (all slots, or the first and
// last n), and the root as on disk and as cached.
void btr_print_page(const uint8_t* page, int n);
int btr_dump_root(int session, C_BTREE* t);

// ---- for the cursors and the key directory ----

// Descends by traversal code to stop_level and fixes the page reached
// there in mode (0 shared, 1 exclusive); records the path. Resumes from the
// recorded path when resume is set. 0 with *page fixed, negative on failure.
int btr_descend(int session, C_BTREE* t, const char* key, int code, int stop_level, int mode,
                T_BTREE_PATH* path, int resume, uint8_t** page);

// Fixes a page of the tree in mode and checks it: a leaf for level 1, a
// node of that level otherwise (0: any node). 0, or negative ("corrupt").
int btr_fix_page(int session, C_BTREE* t, int32_t page_id, int mode, int level, uint8_t** page);

// The leaf search: binary search over the key numbers of a fixed leaf by
// their texts, comparing whole keys (n < 0) or only the first n bytes.
// 0 with *found and *pos (the equal key, or the number of keys below),
// negative on failure.
int btr_leaf_search(int session, C_BTREE* t, const uint8_t* leaf, const char* key, int n,
                    int* found, int* pos);

#endif
