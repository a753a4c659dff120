// The check of a value against its field's type, the handling of an invalid
// value by DATA_VALIDATION_LEVEL and the entry that checks and encodes.
#include <string.h>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-ftbl0-types.h"
#include "src-ts/ts-ftbl3-fval.h"
#include "src-ts/ts-log.h"
#include "sys/sy-msg.h"

namespace {

// The kind is the index here and in kIntMax, so the integer kinds must stay 1 to 4 in order of
// width; entry 0 only fills the place of the text kind.
const char* const kIntName[] = {"", "INT8", "INT16", "INT32", "INT64"};
// Unsigned maxima kept as text: a value too large for 64 bits can then be refused without parsing
// it, which would wrap.
const char* const kIntMax[] = {"", "255", "65535", "4294967295", "18446744073709551615"};

// An empty text passes, so fval_validate has to settle length 0 before it relies on this.
bool all_digits(const char* v, int n) {
  for (int i = 0; i < n; i++)
    if (v[i] < '0' || v[i] > '9') return false;
  return true;
}

// Byte order of a text of exactly n bytes against a bound of n bytes.
int order(const char* v, const char* bound, int n) { return memcmp(v, bound, (size_t)n); }

// Returns 1 when the field may be null. This is a third outcome beside valid (0) and refused
// (negative), and callers take it as "there is no key".
int empty_value(char* msg, const char* field, uint32_t flags) {
  if (flags & FT_NULL) return 1;
  return sy_msg(msg, "null value not allowed for field %s (%d).", field, 0);
}

// The longest part of a value that a warning line shows.
const int kLoggedValue = 900;

}  // namespace

// Returns 0 for a valid value, 1 for an empty one the field accepts as null, and a negative result
// with the reason in msg. The value is counted, not NUL-terminated, and is never changed here.
int fval_validate(char* msg, const char* field, uint32_t flags, const char* value, int length) {
  if (value == nullptr || length < 0) length = 0;
  if (field == nullptr) field = "";
  char q[FVAL_QUOTE_SIZE];
  uint32_t base = flags & FT_BASE_MASK;
  int kind = fval_kind(flags);
  if (base & FT_STRING) {
    // A paragraph text may hold no NUL inside its counted length: five bytes with a NUL at the
    // third give strnlen 2, not 5, and are refused.
    if ((flags & FT_PARA) && (int)strnlen(value, (size_t)length) != length)
      return sy_msg(msg, "incorrect data length('%s' %d) in field %s.", fval_quote(q, value, length), length, field);
    return length > 0 ? 0 : empty_value(msg, field, flags);
  }
  // Must precede the switch: all_digits accepts an empty text, so an empty integer would otherwise
  // pass as valid.
  if (length == 0 && kind != FVAL_TEXT) return empty_value(msg, field, flags);
  switch (kind) {
    case FVAL_DATE:
    case FVAL_DATE_LONG:
      if (length != 8 || !all_digits(value, 8))
        return sy_msg(msg, "'%s' not valid DATE expression at field %s.", fval_quote(q, value, length), field);
      // Both sides are eight digits, so byte order is numeric order. Only FVAL_DATE is bounded, as
      // its number is stored in 16 bits; the long form counts from year 0 in 32 bits.
      if (kind == FVAL_DATE && (order(value, "19000101", 8) < 0 || order(value, "20331231", 8) > 0))
        return sy_msg(msg, "'%s' out of range 19000101-20331231 at field %s.", fval_quote(q, value, length), field);
      return 0;
    case FVAL_TIME:
      if (length != 14 || !all_digits(value, 14))
        return sy_msg(msg, "'%s' not valid TIME expression at field %s.", fval_quote(q, value, length), field);
      // The lower bound matches the year 1900 from which fval_time_value counts.
      if (order(value, "19000101000000", 14) < 0 || order(value, "99991231235959", 14) > 0)
        return sy_msg(msg, "'%s' out of range 19000101000000-99991231235959 at field %s.",
                      fval_quote(q, value, length), field);
      return 0;
    case FVAL_INT8:
    case FVAL_INT16:
    case FVAL_INT32:
    case FVAL_INT64: {
      if (!all_digits(value, length))
        return sy_msg(msg, "'%s' not valid %s expression at field %s.", fval_quote(q, value, length), kIntName[kind],
                      field);
      int most = (int)strlen(kIntMax[kind]);
      // Length decides first, and bytes are compared only at equal length. For INT8, "99" passes
      // by length, "256" fails against "255", and "0255" fails because leading zeros count.
      if (length > most || (length == most && order(value, kIntMax[kind], most) > 0))
        return sy_msg(msg, "'%s' out of %s range at field %s.", fval_quote(q, value, length), kIntName[kind], field);
      return 0;
    }
    default:
      return length > 0 ? 0 : empty_value(msg, field, flags);
  }
}

// Each non-empty default encodes to the number 0 of its kind. Text has no default, which the empty
// string tells fval_handle_invalid. The results are string literals, so they outlive the call.
const char* fval_default_value(uint32_t flags) {
  switch (fval_kind(flags)) {
    case FVAL_INT8:
    case FVAL_INT16:
    case FVAL_INT32:
    case FVAL_INT64:
      return "0";
    case FVAL_DATE:
      return "19000101";
    case FVAL_DATE_LONG:
      return "00000101";
    case FVAL_TIME:
      return "19000101000000";
    default:
      return "";
  }
}

// A negative result refuses the value, 1 drops it, and 0 means the caller must go on with
// *replacement instead of the value.
int fval_handle_invalid(char* msg, const char* field, uint32_t flags, const char* value, int length,
                        const char** replacement) {
  if (value == nullptr || length < 0) length = 0;
  if (field == nullptr) field = "";
  int shown = length < kLoggedValue ? length : kLoggedValue;
  // Held in a local so that the switch and the message of the default case speak of the same
  // level.
  int level = conf_live(ts_conf()->data_validation_level);
  switch (level) {
    case 0: {
      char q[FVAL_QUOTE_SIZE];
      return sy_msg(msg, "value '%s' not valid at field '%s'.", fval_quote(q, value, length), field);
    }
    case 1:
      write_log_line(LOG_WARNING, "Warning: invalid data at field %s ignored (%.*s).\n", field, shown, value);
      return 1;
    case 2: {
      const char* d = fval_default_value(flags);
      // A text field has nothing to substitute, so level 2 ends like level 1 here.
      if (d[0] == '\0') {
        write_log_line(LOG_WARNING, "Warning: invalid data at field %s ignored (%.*s).\n", field, shown, value);
        return 1;
      }
      write_log_line(LOG_WARNING, "Warning: invalid data at field %s substituted by default (%.*s => %s).\n", field,
                     shown, value, d);
      if (replacement != nullptr) *replacement = d;
      return 0;
    }
    default:
      return sy_msg(msg, "invalid data validation level %d", level);
  }
}

// On 0 the key points into keybuf, or at value itself for a text field, so both must outlive its
// use. On any other result the key is null with length 0.
int fval_validate_and_encode(char* msg, const char* field, uint32_t flags, const char* value, int length,
                             char* keybuf, const char** key, int* key_length) {
  if (value == nullptr || length <= 0) {
    value = "";
    length = 0;
  }
  int r = fval_validate(msg, field, flags, value, length);
  if (r == 1) {
    *key = nullptr;
    *key_length = 0;
    return 1;
  }
  if (r < 0) {
    // An empty value in a field that is not nullable also comes here. At level 2 an INT32 field
    // then goes on with "0", whose key is six spaces.
    const char* replacement = nullptr;
    r = fval_handle_invalid(msg, field, flags, value, length, &replacement);
    if (r != 0) {
      *key = nullptr;
      *key_length = 0;
      return r;
    }
    value = replacement;
    length = (int)strlen(replacement);
  }
  fval_encode_key(flags, value, length, keybuf, key, key_length);
  return 0;
}
