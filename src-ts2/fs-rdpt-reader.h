// C_POSTING_READER: reads the postings of a query's words and comparisons
// from a table's inverted files through its table handle, and hands them on
// as record lists: to a word leaf (T_WORD_NODE) or as plain arrays.
//
// The reader never touches an index file itself: it sets a key condition on
// the handle's field, walks the keys the condition selects, takes each
// key's two posting counters and reads the key's postings through the
// table layer, which leaves trashed records and rowids at or above the
// high-water mark out. What it adds is the choice of keys, the limits on
// how much is read, the merge of postings that several keys give one
// record, the per-record filters and the rank word.
//
// Rank word of a ranked word read (compared unsigned):
//   bits 28-31  query words matched: every single-word read gives 1
//               (RDPT_RANK_ONE_WORD); the evaluator's merges add these up
//   bits 12-14  post value (0..7)
//   bits 10-11  frequency class (0..3)
//   bits  8-9   occurrence class (0..3)
//   bits  0-7   255 - first location when that is below 256, else 0
// and the word's weight is added to the whole word (a large weight carries
// into the higher fields).
//
// Invariants:
// - every operation returns 0 (an unknown word, a key that does not exist,
//   a read answering "not exists" are success with an empty result) or -1
//   with the failure in the reader's message buffer;
// - arrays handed out come from the search layer's heap (wnode_alloc_array;
//   wnode_free_array and srch_heap_free both give them back) and belong to
//   the receiver; on failure nothing is handed out and a leaf's list is
//   empty;
// - record ids handed out are ascending and unique;
// - the reader keeps nothing from one read to the next but its select
//   condition, which every read resets first: no word weight, count or
//   array of one query reaches the next.
//
// One reader lives in each word-tree evaluator and runs on its search's
// thread; it takes no lock of its own (the inverted file's posting lock is
// taken inside each posting read, never held between keys).
#ifndef SRC_TS2_FS_RDPT_READER_H
#define SRC_TS2_FS_RDPT_READER_H

#include <stdint.h>

#include "src-ts/ts-fpst-locbuf.h"
#include "src-ts/ts-hnd.h"
#include "src-ts2/fd-or-wnode.h"
#include "src-ts2/ts2-misc-selcond.h"
#include "src-ts2/ts2-wm-buffer.h"
#include "sys/sy-term-data.h"

// The top four bits of one matched query word.
#define RDPT_RANK_ONE_WORD 0x10000000u
// KEYWORD_STOP_THRESHOLD when the configuration gives 0.
#define RDPT_DEFAULT_STOP_THRESHOLD 0x80000
// KEYWORD_STOP_ACTION: damp a frequent key, or read it as empty.
#define RDPT_STOP_DAMP 1
#define RDPT_STOP_EMPTY 2
// Id-only reads cut keys above this many postings by nine tenths of the
// excess.
#define RDPT_DAMP_LIMIT 500000
// Record ids a read over several keys gathers at most.
#define RDPT_MAX_WALK_IDS 0x200000
// Room of the merged location buffer of a several-key read.
#define RDPT_MERGED_LOCATIONS 40000000
// The time limit is tested after every this many keys of a walk.
#define RDPT_TIMEOUT_STEP 32
// A walk without a limit on its keys.
#define RDPT_ALL_KEYS (-1)
// Key texts of the key-walking readers.
#define RDPT_KEY_TEXT_SIZE 2048

// Search methods the readers tell apart.
#define RDPT_METHOD_NATURAL 0
#define RDPT_METHOD_BOOLEAN 9
#define RDPT_METHOD_SELECT 10
#define RDPT_METHOD_ALLWORDTHRUINDEX 12
#define RDPT_METHOD_NATURALTHRUINDEX 14
#define RDPT_METHOD_NATURAL1 30
#define RDPT_METHOD_NATURAL321 35

struct T_RDPT_KEYCOND;

struct C_POSTING_READER {
  char* msg;                // the session's message buffer
  C_TABLE_HANDLE* handle;   // the searched table
  C_SELECT_CONDITION cond;  // reset by every read that uses it
  int32_t stop_threshold;   // KEYWORD_STOP_THRESHOLD, or the default for 0
};

// ---- reader -------------------------------------------------------------------

// Binds the reader to the handle; the threshold comes from the
// configuration. 0.
int rdpt_init(C_POSTING_READER* r, char* msg, C_TABLE_HANDLE* h);
// Gives the select condition's memory back.
void rdpt_free(C_POSTING_READER* r);

// ---- rank parts -----------------------------------------------------------------

// 3 below 2000, 2 below 5000, 1 below 100000, else 0.
int rdpt_frequency_class(int64_t df);
// By the term-frequency scale (0..3) of the search context: 0 for 0 or 1
// locations, then up to the scale by one per further location.
int rdpt_occurrence_class(int location_count, int scale);
// Word n (from 0, in the order the evaluator reads leaves): bit n, and
// 0x8000 for the sixteenth word and every later one.
uint16_t rdpt_word_mask(int word_no);
// The rank word; first_location < 0 stands for a read without locations.
uint32_t rdpt_rank(int post_value, int frequency_class, int occurrence_class, int32_t weight, int first_location);
// The post count a key is read with after KEYWORD_STOP_ACTION (and, for the
// id-only reads, the damping of keys above RDPT_DAMP_LIMIT).
int32_t rdpt_stop_count(const C_POSTING_READER* r, int32_t posts);
int32_t rdpt_damp_count(int32_t posts);

// ---- readers of one word leaf ---------------------------------------------------

// One word of a ranked search, read as one exact key: ids, ranks, location
// counts and handles with their buffer (unless the method reads none), and
// for the THRUINDEX methods (12-14) the word's matched-word mask.
// With among given (namong ascending, unique ids), the leaf holds only the
// records of those ids, exactly as the whole read would give them (see
// rdpt_read_exact_postings): the read of the other word of an AND.
// key_no as rdpt_read_exact_postings takes it.
int rdpt_eval_word(C_POSTING_READER* r, T_WORD_NODE* leaf, int field_no, uint32_t field_flags, const char* word,
                   int32_t key_no, int method, int word_no, int word_class, int repeat, int language,
                   const int32_t* among, int32_t namong);

// ---- plain readers --------------------------------------------------------------

// The ids of the word's exact key, kept only where some location stands
// repeat times in a row when the search context's same-position filter is
// on and repeat > 1.
int rdpt_read_word_repeat(C_POSTING_READER* r, int field_no, const char* word, int repeat, int32_t** ids,
                          int* count);
// The ids of a value's exact key (EXACT): a UNIVERSAL field looks up the
// long form 0xFF 0xFF + the value in lower case. Every posting the key
// counts is read, without keyword stop or damping.
int rdpt_read_exact(C_POSTING_READER* r, int field_no, const char* value, int32_t** ids, int* count);
// Every live record id of the table, ascending.
int rdpt_list_live_records(C_POSTING_READER* r, int32_t** ids, int* count);

// ---- readers of an operator and a value -------------------------------------------
//
// Operator codes are those of the select condition (QOP_, ts2-misc-qtext.h);
// charset 4 (UTF-8) makes a byte with its top bit set start a character of
// three bytes. An empty value selects nothing.

// A BOOLEAN word ("=", method 9; with truncation it may select many keys)
// on a field that is not UNIVERSAL: rdpt_read_word_keys_by_condition.
int rdpt_read_word_keys(C_POSTING_READER* r, const char* word, int field_no, T_WORD_NODE* leaf, int language,
                        int charset);
// The ids of every key of the word under the operator (method 9).
int rdpt_read_word_ids(C_POSTING_READER* r, int field_no, int op, const char* word, int charset, int32_t** ids,
                       int* count);
// ALLWORDNORANK and ANYWORDNORANK: rdpt_read_word_repeat with a repeat
// count above 1, else rdpt_read_word_ids with "=".
int rdpt_read_norank(C_POSTING_READER* r, int field_no, int op, const char* word, int repeat, int charset,
                     int32_t** ids, int* count);
// rdpt_read_key_select_by_condition of the word under the operator.
int rdpt_read_key_select(C_POSTING_READER* r, int field_no, int op, const char* word, uint32_t base_rank,
                         int rank_mode, int language, int charset, int32_t** ids, uint32_t** ranks, int* count);
// SELECT on a field that is neither text, image nor audio: one or two
// bounds (method 10), the ids of every key they select, ascending.
int rdpt_read_range(C_POSTING_READER* r, int field_no, int op1, const char* v1, int op2, const char* v2,
                    int charset, int32_t** ids, int* count);
// The keys a select condition selects on the field, forward or backward,
// at most key_limit: each key's text into keys[k] (text_limit bytes, cut
// with a NUL at the last byte when it does not fit) and at most id_limit of
// its ids into id_lists[k], their number into id_counts[k]; the keyword
// stop applies. *key_count the keys listed.
int rdpt_list_keys(C_POSTING_READER* r, int field_no, int key_limit, int id_limit, int text_limit, char** keys,
                   int32_t** id_lists, int* key_count, int32_t* id_counts, int backward,
                   const C_SELECT_CONDITION* cond);
// The ids of the list whose field value satisfies both bounds (method 9),
// read from the records themselves, into kept (4 bytes an id, its length
// set); a walk cut short by the time limit keeps what it found.
int rdpt_filter_by_range(C_POSTING_READER* r, const int32_t* ids, int count, int field_no, int op1, const char* v1,
                         int op2, const char* v2, int charset, C_WORK_BUFFER* kept, int* kept_count);

// ---- readers of UNIVERSAL-field words ---------------------------------------------

// A word of a BOOLEAN expression on a UNIVERSAL field (0x10000000): the
// compound match for a both-sides truncated word, else the pattern keys.
int rdpt_read_universal_word(C_POSTING_READER* r, T_WORD_NODE* leaf, int field_no, const char* word, int language,
                             int charset);
// The word with its truncation over every key it selects, in its short
// form, or in the long form (0xFF 0xFF + the word) when it has more
// characters than the language's NGRAM_LEVEL; no keyword stop, no damping,
// no post values; merged per record; ranks 0, second count the keys'
// summed second counters, no masks.
int rdpt_read_pattern_keys(C_POSTING_READER* r, T_WORD_NODE* leaf, int field_no, const char* word, int language,
                           int charset);
// A word of a BOOLEAN expression in both-sides truncation (*word*) on a
// UNIVERSAL field: the word without its '*' is cut into keywords by the
// UNIVERSAL language module (code 5, compound level 0); a record stays
// where every keyword stands at one location (within 1 when the query's
// language has USE_SYLLABLE_BASED_WORD_NO), with the last keyword's
// matching locations. Ranks 0, second count = count, no masks.
int rdpt_match_compound(C_POSTING_READER* r, T_WORD_NODE* leaf, int field_no, const char* word, int language,
                        int charset);
// One exact key with its locations and no ranks, every posting it counts
// (no keyword stop). The arrays and the buffer are the caller's.
int rdpt_read_word_locations(C_POSTING_READER* r, int32_t* count, int32_t** ids, uint8_t** counts,
                             int32_t** handles, C_LOCATION_BUFFER** locations, int field_no, const char* word);
// Keeps those locations of `added` that lie within distance of some kept
// location, written over the front of `kept` (both ascending); *out_count
// their number. 1 when anything was kept.
int rdpt_match_positions(uint16_t* kept, int kept_count, const uint16_t* added, int added_count, int* out_count,
                         int distance);
// Characters of a text: a byte of 0x80 or more with the byte after it is
// one character (with the two after it for charset 4, UTF-8).
int rdpt_char_count(const char* text, int charset);
// The keyword list of rdpt_match_compound: NUL-terminated texts one after
// another in `size` bytes; the callback copies keywords without '?' and
// '*' in order and stops at the first that no longer fits with its NUL.
struct T_RDPT_KEYWORDS {
  char* buffer;
  int32_t size;
  int32_t used;
  int32_t count;
  int32_t full;
};
void rdpt_collect_keywords_cb(_term_data* terms, int count, void* user);

// ---- readers over several keys ---------------------------------------------------
//
// The _by_condition forms read the keys of a key condition already made;
// the forms without it make the condition from an operator and a value.

// A BOOLEAN word (not UNIVERSAL) over every key it selects, merged per
// record and ranked by the keys' summed second counters; the walk ends at
// the time limit (tested every RDPT_TIMEOUT_STEP keys) with what it has.
int rdpt_read_word_keys_by_condition(C_POSTING_READER* r, const T_RDPT_KEYCOND* c, T_WORD_NODE* leaf,
                                     const char* word, int language);
// The ids (sorted, unique) of every key: keyword stop and damping.
int rdpt_read_word_ids_by_condition(C_POSTING_READER* r, const T_RDPT_KEYCOND* c, int32_t** ids, int* count);
// Those ids with one rank for all by rank mode: 1 the base; 2 the base +
// the frequency class of the number of ids; 0 RDPT_RANK_ONE_WORD + the
// word's weight when the language has a weight dictionary, else 0.
int rdpt_read_key_select_by_condition(C_POSTING_READER* r, const T_RDPT_KEYCOND* c, const char* word,
                                      uint32_t base_rank, int rank_mode, int language, int32_t** ids,
                                      uint32_t** ranks, int* count);
// PROXKEYMATCH: the ids of key_count keys from the word on (one more when
// the word is a key itself) and as many keys before it, sorted and unique.
int rdpt_read_proximity_keys(C_POSTING_READER* r, int field_no, const char* word, int key_count, int charset,
                             int32_t** ids, int* count);

// ---- building blocks shared by the readers --------------------------------------

// What one key read gives: parallel arrays of `count` records.
struct T_RDPT_POSTS {
  int32_t* ids;
  uint8_t* counts;    // locations per record, or null
  uint8_t* values;    // post values, or null
  int32_t* handles;   // location handles, or null
  int32_t count;
};

// How a single-key read counts what it reads: every posting, the keyword
// stop applied, or the keyword stop and the damping of the id-only reads.
enum { RDPT_COUNT_ALL, RDPT_COUNT_STOP, RDPT_COUNT_STOP_DAMP };
// The site codes of a single-key read's allocation failures.
struct T_RDPT_SITES {
  const char* ids;
  const char* counts;
  const char* values;
  const char* locations;
  const char* handles;
};
// Reads the field's exact key `word` with the counts and, as asked, the
// post values and the locations (into a new buffer in *locations, from
// wnode_new_locations); *df the key's second counter. No key: 0 with
// nothing read. With among given (namong ascending, unique ids) only the
// postings of those ids are read (rdpt_read_key_among) where that gives
// what the whole read gives of them: a text index, and a key read whole
// (not cut by the keyword stop); else the whole key is read. key_no is
// the word's key when the caller has found it already in this field (its
// select condition still on field_no), RDPT_KEY_NONE when it found none,
// RDPT_KEY_LOOKUP to have the word looked up here.
constexpr int32_t RDPT_KEY_LOOKUP = -2;
constexpr int32_t RDPT_KEY_NONE = -1;
int rdpt_read_exact_postings(C_POSTING_READER* r, int field_no, const char* word, int32_t key_no, int count_rule,
                             bool with_locations, bool with_values, const T_RDPT_SITES* sites, T_RDPT_POSTS* out,
                             C_LOCATION_BUFFER** locations, int32_t* df, const int32_t* among, int32_t namong);

// A key condition on a field, in the terms of the handle's select
// condition (ts-ftbl2.h): a FIND_ kind, the texts it uses (null: absent),
// the bounds with their KCOND_BOUND_ kinds and the wildcard counts.
struct T_RDPT_KEYCOND {
  int field_no;
  int kind;
  const char* first;
  const char* second;
  const char* lower;
  int lower_kind;
  const char* upper;
  int upper_kind;
  int count1;
  int count2;
};
// Sets the condition on the handle; its field becomes the current one.
int rdpt_apply_keycond(C_POSTING_READER* r, const T_RDPT_KEYCOND* c);

// How a walk over the keys of a condition reads.
struct T_RDPT_WALK {
  int backward;          // from the last key down
  int32_t key_limit;     // keys read at most, RDPT_ALL_KEYS for all
  int stop;              // KEYWORD_STOP_ACTION applies
  int damp;              // and the damping of the id-only reads
  int timeout;           // RETRIEVAL_TIME_OUT tested every RDPT_TIMEOUT_STEP keys
  int with_locations;    // locations into one buffer for the whole walk
  int with_counts;       // location counts even without locations
  int with_values;       // post values
  int32_t id_headroom;   // bytes grown beyond the need: ids and handles
  int32_t byte_headroom; // counts and post values
  T_RDPT_SITES sites;    // of the buffers' allocation failures
  const char* bonus_key; // one key more when the first key is this text
};
// What a walk read: the records of every key one after another (not
// merged), the walk's location buffer, the sum of the keys' second
// counters, the keys read and the first key's text.
struct T_RDPT_WALKED {
  T_RDPT_POSTS p;
  C_LOCATION_BUFFER* locations;
  int64_t total_df;
  int32_t keys;
  int32_t timed_out;
  char first_key[RDPT_KEY_TEXT_SIZE];
};
// Walks the condition's keys; at most RDPT_MAX_WALK_IDS records, the key
// that would pass that cut to what still fits. A condition without keys
// reads nothing.
int rdpt_walk_keys(C_POSTING_READER* r, const T_RDPT_KEYCOND* c, const T_RDPT_WALK* w, T_RDPT_WALKED* out);
// One record per id after a walk over several keys: with locations the
// postings are merged (the union of each record's locations, one of its
// post values), else the ids are sorted and made unique. site names the
// failure of the post-value copy.
int rdpt_merge_walked(C_POSTING_READER* r, T_RDPT_WALKED* w, const char* site);
void rdpt_free_walked(T_RDPT_WALKED* w);
// Gives a walk's ids, counts, handles and buffer to the leaf with these
// ranks (the leaf's own list released first); the rest of the walk is
// freed. An empty walk leaves the leaf empty.
void rdpt_hand_walked_to_leaf(T_RDPT_WALKED* w, T_WORD_NODE* leaf, uint32_t* ranks, int32_t total);

// The key condition of a select condition: a first text that is empty is
// absent unless the kind is FIND_EXACT or FIND_LR_TRUNC; empty second and
// bound texts are absent.
void rdpt_keycond_of(const C_SELECT_CONDITION* c, T_RDPT_KEYCOND* out);
// Resets the reader's select condition, adds «op word» for the field and
// gives its key condition: 0, 1 when the value added nothing, -1.
int rdpt_word_condition(C_POSTING_READER* r, int field_no, int op, const char* word, int method, int charset,
                        T_RDPT_KEYCOND* out);
// Moves the handle's key cursor: the first (last) key, or the next
// (previous); 0 with its text (RDPT_KEY_TEXT_SIZE bytes) and number, 1 when
// there is none.
int rdpt_step_key(C_POSTING_READER* r, bool backward, bool first, char* key, int32_t* key_no);
// Copies text into size bytes; a text that does not fit loses its tail
// and ends with a NUL at the last byte.
void rdpt_copy_text_bounded(char* out, int size, const char* text);
// 1 when the failure just written says "not exists" (a key that went away
// is an empty key).
int rdpt_not_exists(C_POSTING_READER* r);

// The table layer writes its failures into the owner session's buffer:
// copies that text into the reader's buffer when the two differ. -1.
int rdpt_pass_failure(C_POSTING_READER* r, int status);
// The field's type flags: "field number %d out of range." otherwise.
int rdpt_field_flags(C_POSTING_READER* r, int field_no, uint32_t* flags);
// Sets the handle's condition to the field's exact key `key` and finds it:
// 0 with *key_no, 1 when there is no such key.
int rdpt_find_exact_key(C_POSTING_READER* r, int field_no, const char* key, int length, int32_t* key_no);
// The two counters of a key of the current field.
int rdpt_key_counters(C_POSTING_READER* r, int32_t key_no, int32_t* posts, int32_t* df);
// Reads at most capacity postings of a key of the current field into the
// given arrays (each may be null but ids; locations only when locations and
// handles are given); *count their number. A read whose message says "not
// exists" is an empty key.
int rdpt_read_key(C_POSTING_READER* r, int32_t key_no, int32_t capacity, C_LOCATION_BUFFER* locations,
                  int32_t* ids, uint8_t* counts, uint8_t* values, int32_t* handles, int32_t* count);
// The same for only those postings whose ids are in among (namong
// ascending, unique ids; the arrays take namong records), leaving unread
// the pages of the key's list that hold none of them: what rdpt_read_key
// gives of those ids, in the same order. A field whose index is no text
// index fails with "no text index for a read among records.".
int rdpt_read_key_among(C_POSTING_READER* r, int32_t key_no, const int32_t* among, int32_t namong,
                        C_LOCATION_BUFFER* locations, int32_t* ids, uint8_t* counts, uint8_t* values,
                        int32_t* handles, int32_t* count);
// 1 when the current field's index is a text index, whose keys
// rdpt_read_key_among reads.
int rdpt_reads_among(C_POSTING_READER* r);
// The postings a word's exact key counts (its first counter) and the key's
// number, for a read of the same key that need not look it up again; 0
// and RDPT_KEY_NONE without a key.
int rdpt_word_posts(C_POSTING_READER* r, int field_no, const char* word, int32_t* posts, int32_t* key_no);
// Keeps the records with at least `repeat` locations holding a run of
// repeat equal consecutive values; the kept ones move to the front of
// every given array in order. The new count.
int32_t rdpt_same_position_filter(T_RDPT_POSTS* p, C_LOCATION_BUFFER* locations, int repeat);
// The word's weight from the language's word-weight dictionary when
// USER_DIC_FOR_WORD_WEIGHT is set for it: 0 without a dictionary or an
// entry; -1 when the dictionary fails.
int rdpt_word_weight(C_POSTING_READER* r, const char* word, int language, int32_t* weight);
// The search context's settings the readers use, with their reset values
// for a handle without a context.
struct T_RDPT_SETTINGS {
  int same_position;
  int level_clamp;
  int tf_scale;
};
T_RDPT_SETTINGS rdpt_settings(C_POSTING_READER* r);
// 1 when the running search has passed RETRIEVAL_TIME_OUT.
int rdpt_timed_out(C_POSTING_READER* r);
// Frees what a posting read made (null members ignored) and empties it.
void rdpt_free_posts(T_RDPT_POSTS* p);

#endif
