// The analysis model (k1llf.dat): the statistics that choose one analysis
// per word over a text run. k1llf-format.md beside this file shows the
// bytes.
//
// The file is read whole into one allocation, and every count, range start,
// pool offset, encoded analysis and score in it is checked once when it is
// loaded: counts above 0 and within the file, range starts within their
// target section and never decreasing, pool offsets inside their pool, pools
// ending in a 0 byte (so every text in them is terminated), encoded analyses
// inside pool 2, scores finite. A file that fails any check is refused as
// corrupt, so the searches read the sections without further bound tests.
//
// Ranges: entry i of a section that owns ranges in another owns entries
// start(i) .. start(i + 1) - 1 there; the section's last entry only closes
// the range before it and owns none, so no search reads past a section.
//
// Read-only once loaded: any number of extractors search it at once.
#ifndef KEYWORDS_MK_MODEL_H
#define KEYWORDS_MK_MODEL_H

#include <stdint.h>

#define MARDOK_MODEL_HEADER 172
#define MARDOK_MODEL_TRAILER 29
// Head classes index section E directly: 0-23 and the end of a run.
#define MARDOK_HEAD_CLASS_END 36
#define MARDOK_TAIL_CLASS_START 35
#define MARDOK_MODEL_MIN_HEAD_CLASSES 38

// The sections in file order; pools follow the eleven sections.
enum mardok_model_section {
  MARDOK_SEC_A, MARDOK_SEC_B, MARDOK_SEC_C, MARDOK_SEC_D, MARDOK_SEC_E, MARDOK_SEC_F,
  MARDOK_SEC_G, MARDOK_SEC_H, MARDOK_SEC_I, MARDOK_SEC_J, MARDOK_SEC_K, MARDOK_SECTIONS
};
enum { MARDOK_POOLS = 4 };

// Entry sizes in bytes, by section.
extern const int32_t mardok_model_entry_size[MARDOK_SECTIONS];

struct mardok_model_part {
  const uint8_t* at;
  int32_t count;  // entries of a section, bytes of a pool
};

struct mardok_analysis_model {
  uint32_t kept;  // the header value at offset 80, not interpreted
  float w1;       // added when a head key is not modelled
  float w2;
  float w12;      // w1 + w2: a head class that is not modelled
  int32_t loaded;
  mardok_model_part sec[MARDOK_SECTIONS];
  mardok_model_part pool[MARDOK_POOLS];
  uint8_t* file;  // the whole file; every pointer above points into it
  int64_t file_size;
};

// "<data path>/k1llf.dat" into path (1024 bytes). 0 when it can be read,
// -5 else; -1 when the name does not fit.
int mardok_analysis_model_path(char* path, const char* data_path);

// Loads the model of a data path. 0, or below 0 with a message and the
// model left freed: -5 "cannot find '%s' (C06841).", "cannot open file '%s'
// (C06842).", "'%s' may be corrupted (C06843)." (short header), (C06844)
// (length field); -9 (C06845) (trailer), (C06846) (check value), "'%s' may
// be corrupted." (a section or pool empty, short or inconsistent); -8 "not
// enough memory.".
int mardok_load_analysis_model(mardok_analysis_model* m, char* msg, const char* data_path);
// The checks and binding of a file held in memory (the loader's own step,
// open to tests and the fuzz target). The model keeps the buffer (malloc'd)
// on success only.
int mardok_parse_analysis_model(mardok_analysis_model* m, char* msg, const char* path, uint8_t* file, int64_t size);
// Frees what is loaded; safe on a model freed, zeroed or partly loaded.
int mardok_free_analysis_model(mardok_analysis_model* m);

// Entry i of a section (no bound test: callers stay below the count).
static inline const uint8_t* mardok_model_entry(const mardok_analysis_model* m, int s, int32_t i) {
  return m->sec[s].at + (int64_t)i * mardok_model_entry_size[s];
}

// The range entry i of section s owns in section `target` (A: B or C;
// B: D; E: F or H; F: G): [*lo, *hi).
void mardok_model_range(const mardok_analysis_model* m, int s, int32_t i, int target, int32_t* lo, int32_t* hi);

// A entry whose word text equals text (byte for byte), or -1.
int32_t mardok_find_model_word(const mardok_analysis_model* m, const char* text);
// B entry of word w whose key equals the preceding word's A entry number
// (0 for the first word of a run), or -1.
int32_t mardok_find_word_pair(const mardok_analysis_model* m, int32_t key, int32_t w);
// B entry of word w whose key, read as a pool-1 offset, names the preceding
// word's text; -1 when none (a key outside pool 1 names nothing).
int32_t mardok_find_word_pair_text(const mardok_analysis_model* m, const char* text, int32_t w);
// Default score of an A or B entry.
float mardok_model_default(const mardok_analysis_model* m, int s, int32_t i);
// The encoded analysis of C or D entry i (in pool 2) and its score.
const uint8_t* mardok_model_encoded(const mardok_analysis_model* m, int s, int32_t i);
float mardok_model_score(const mardok_analysis_model* m, int s, int32_t i);

// G score of tail class t in head key f's range, or f's default.
float mardok_head_given_tail(const mardok_analysis_model* m, int32_t f, int t);
// H score of tail class t in head class e's range, or E[e]'s default.
float mardok_class_given_tail(const mardok_analysis_model* m, int e, int t);
// Whether head class e has transitions at all (an empty H range: e is not
// modelled).
bool mardok_head_class_modelled(const mardok_analysis_model* m, int e);
// F entry of head class e whose key equals text, or -1.
int32_t mardok_find_head_key(const mardok_analysis_model* m, int e, const char* text);
// Class of the text in section I, J or K, or -1.
int16_t mardok_find_class(const mardok_analysis_model* m, int s, const char* text);

#endif
