// Reference kinds of a field: where its values' documents are. A kind code
// is one byte: the low four bits 0 PLAIN (the value is the data), 1 LOCAL
// (a file on this computer), 2 REMOTE (fetched by the filter server), 3
// INTERNAL (another field of the record); bit 0x40 PART (the value is an
// offset, a length and a path), bit 0x80 PRELOAD (converted when stored).
//
// Words are ORed without further test, so LOCAL with REMOTE gives 3, the
// INTERNAL code; the name of a code keeps only the flags its kind allows.
#ifndef SRC_TS_TS_OPREF_KIND_H
#define SRC_TS_TS_OPREF_KIND_H

#define REF_PLAIN 0
#define REF_LOCAL 1
#define REF_REMOTE 2
#define REF_INTERNAL 3
#define REF_KIND_MASK 0x0F
#define REF_PART 0x40
#define REF_PRELOAD 0x80
// The conversion function of a field's value format (0: none).
#define REF_FORMAT_MASK 0x3F

// True when a value of that format and kind is its own text: no function
// converts it and it names no document.
static inline bool opref_value_is_plain(int format, int ref_kind) {
  return (format & REF_FORMAT_MASK) == 0 && (ref_kind & REF_KIND_MASK) == REF_PLAIN;
}

// The code of kind words separated by blanks, tabs, CR or LF, in any case
// (PLAIN, LOCAL, REMOTE, INTERNAL, PART, PRELOAD); -1 for any other word
// (a word is cut at 31 characters, so a longer one is unknown). An empty
// or blank text, or null, gives 0.
int opref_kind_code(const char* words);
// "PLAIN", "LOCAL", "LOCAL PART", "LOCAL PRELOAD", "LOCAL PART PRELOAD",
// "REMOTE", "REMOTE PRELOAD", "INTERNAL" by the low four bits and the flags;
// "" for any other code (static storage).
const char* opref_kind_name(int code);

#endif
