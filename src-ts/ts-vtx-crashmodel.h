// The model of the crash check: what the killed writer has committed, kept
// in memory shared between the writer and the checking parent, and the
// byte patterns that let a check tell a valid page or record of a given
// version from a broken one.
//
// The state has two halves. The writer works on a copy of half cur, writes
// the copy into the other half before it commits, sets pending while the
// commit runs and switches cur by one store when the commit returned; so
// the parent accepts either half while pending is set.
//
// A state holds:
//   pages      CRASH_PAGES pages of the owner file page_file (a number taken
//              from the volume's file table, so that no storage file gets
//              it), each (page id, version, pattern); allocated once,
//              rewritten in place; page 0 by every commit, so that the two
//              halves always differ in what the verdict reads
//   spares     CRASH_SPARES slots that are allocated to page_file, rewritten
//              and given back again (page id or -1, and the last page given
//              back from the slot, which page_file must no longer own unless
//              another of its pages lies in the same extent)
//   records    CRASH_RECORDS CLOB records of one storage file, inserted,
//              updated (moving, some longer than a page) and deleted
//   side file  a storage file that is created, holds one record and is
//              dropped again (file number or -1, and the last one dropped)
//   keys       CRASH_KEYS keyword-only keys of the index file's B-tree
//   postings   CRASH_WORDS keywords of the same index, each with the set of its
//              rowids (1 .. CRASH_ROWIDS - 1) and whether its key exists
#ifndef SRC_TS_TS_VTX_CRASHMODEL_H
#define SRC_TS_TS_VTX_CRASHMODEL_H

#include <stdint.h>

#include <string>

#define CRASH_PAGES 96
#define CRASH_SPARES 24
#define CRASH_RECORDS 40
#define CRASH_KEYS 600
#define CRASH_WORDS 32
#define CRASH_ROWIDS 512

struct T_CRASH_STATE {
  int32_t page_version[CRASH_PAGES];
  int32_t spare_page[CRASH_SPARES];
  int32_t spare_version[CRASH_SPARES];
  int32_t spare_freed[CRASH_SPARES];
  int32_t record_version[CRASH_RECORDS];
  int32_t record_page[CRASH_RECORDS];  // -1: deleted
  int32_t record_slot[CRASH_RECORDS];
  int32_t side_file;
  int32_t side_dropped;
  int32_t side_version;
  int32_t side_page;
  int32_t side_slot;
  uint8_t key[CRASH_KEYS];
  uint8_t word[CRASH_WORDS];
  uint8_t posting[CRASH_WORDS][CRASH_ROWIDS / 8];
};

struct T_CRASH_SHARED {
  int cur;      // written with __atomic stores
  int pending;
  int ready;    // the writer has attached and is about to begin
  int32_t page_file;
  int32_t page_id[CRASH_PAGES];
  int32_t record_file;
  int32_t index_file;
  T_CRASH_STATE s[2];
};

// The words of a page and of a record of a version.
void crash_fill_page(uint8_t* page, int32_t pid, int32_t version);
// 1 valid with *version, 0 corrupt.
int crash_decode_page(const uint8_t* page, int32_t pid, int32_t* version);
// Record i of version v: 8 to 6007 bytes, so some span two pages.
//   0 int32 index  4 int32 version  8.. pattern of both
std::string crash_record_bytes(int i, int32_t v);
// 1 valid with *version, 0 corrupt.
int crash_decode_record(const uint8_t* data, int length, int i, int32_t* version);

// The texts of key k and keyword w.
std::string crash_key_text(int k);
std::string crash_word_text(int w);

struct T_CRASH_RESULT;

// The writer: attaches the volume of conf and runs transactions on the
// model (all parts with workload, else pages and record updates) until it
// is killed; exits with a code above 1 and the reason on standard error
// when a step fails.
[[noreturn]] void crash_writer_run(int session, const char* conf, T_CRASH_SHARED* sh, unsigned seed, int workload);

// Attaches the volume of conf (recovering it), counts every difference
// from the committed state into out, adopts the state found and detaches.
// -1 with the message when the volume cannot be attached or read at all.
int crash_verify(char* msg, int session, const char* conf, T_CRASH_SHARED* sh, int workload, T_CRASH_RESULT* out);

// Creates the volume of conf and the model's first committed state.
int crash_create(char* msg, int session, const char* conf, T_CRASH_SHARED* sh);

inline bool crash_has_rowid(const T_CRASH_STATE& s, int w, int r) { return (s.posting[w][r >> 3] >> (r & 7)) & 1; }
inline void crash_set_rowid(T_CRASH_STATE* s, int w, int r, bool on) {
  if (on)
    s->posting[w][r >> 3] |= (uint8_t)(1u << (r & 7));
  else
    s->posting[w][r >> 3] &= (uint8_t)~(1u << (r & 7));
}

#endif
