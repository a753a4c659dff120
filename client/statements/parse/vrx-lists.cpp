// List clauses of the statement grammars (see vrx-lists.h).
#include "client/statements/parse/vrx-lists.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "client/hwzm.h"
#include "src-ts/hwzl.h"
#include "sys/sy-file.h"

// Reads the repeated and compound clauses of statements from the parser's lexer into the caller's
// vectors and pointers. The list loops share one shape: read an entry, look at the next token, and
// go on if it is the separator; otherwise that token is left for the caller. Texts are copied with
// vrx_parse_copy, because a later read overwrites the token buffer. A negative result is a
// failure, and entries pushed before it may remain in the vectors. With a null separator, names
// are taken one after another until a token that is no word.
int vrx_parse_name_list(char* err, T_VRX_PARSER* p, const char* separator, std::vector<char*>* names) {
  for (;;) {
    if (!vrx_lexer_peek_kind(&p->lexer, VRX_TOKEN_WORD)) {
      // The end of the input, or a token that ends the list.
      VrxToken t;
      // The look-ahead is false both at the end of the input and for another kind of token; this
      // read tells them apart, as it fails at the end. Otherwise the list ends, possibly empty.
      int rc = vrx_parse_token(err, p, 0, &t);
      if (rc < 0) return rc;
      vrx_lexer_unread_token(&p->lexer);
      return 0;
    }
    char* name = nullptr;
    int rc = vrx_parse_name(err, p, &name);
    if (rc < 0) return rc;
    names->push_back(name);
    if (separator == nullptr) continue;
    VrxToken t;
    if ((rc = vrx_parse_token(err, p, 0, &t)) < 0) return rc;
    // With "," as the separator, "a, b)" gives a and b, and the ")" is put back.
    if (strcasecmp(t.text, separator) != 0) {
      vrx_lexer_unread_token(&p->lexer);
      return 0;
    }
    // After a separator the next name is read as the first was: the end
    // of the input fails, a token that is no word ends the list with the
    // separator staying read.
  }
}

// A null separator joins the texts directly, and no texts give an empty string.
int vrx_parse_join(char* err, T_VRX_PARSER* p, const char* separator, const std::vector<char*>& texts, char** out) {
  std::string joined;
  for (size_t i = 0; i < texts.size(); i++) {
    if (i > 0 && separator != nullptr) joined += separator;
    joined += texts[i];
  }
  char* c = vrx_parse_copy(p, joined.data(), (int)joined.size());
  // The number counts the NUL: "ab" and "cd" joined by a blank need 6.
  if (c == nullptr) return vrx_parse_message(err, p, "too many args %d (C287).", (int)joined.size() + 1);
  *out = c;
  return 0;
}

// The slot receives the address of the parser's copy, not of text, so the caller may reuse its
// buffer. text must end in NUL.
int vrx_parse_text_slot(char* err, T_VRX_PARSER* p, const char* text, intptr_t* slot) {
  char* c = vrx_parse_copy(p, text, (int)strlen(text));
  if (c == nullptr) return vrx_parse_message(err, p, "too many args in statement.");
  *slot = (intptr_t)c;
  return 0;
}

// A result of 1 means that the keyword does not follow, and the slot keeps its value. Once the
// keyword is there, a missing "=" or number is a failure.
int vrx_parse_assigned_number(char* err, T_VRX_PARSER* p, const char* keyword, intptr_t* slot) {
  if (!vrx_lexer_peek_word(&p->lexer, keyword)) return 1;
  // The result is not checked because the look-ahead has just seen this word.
  vrx_parse_expect(err, p, keyword);
  int v = 0, rc;
  if ((rc = vrx_parse_expect(err, p, "=")) < 0 || (rc = vrx_parse_required_number(err, p, &v)) < 0) return rc;
  *slot = v;
  return 0;
}

// The language comes before the charset. A positive result of either call is stored as 0. When the
// charset fails, language has already been written.
int vrx_parse_language_charset(char* err, T_VRX_PARSER* p, int* language, int* charset) {
  int id = 0;
  int rc = vrx_parse_language(err, p, &id);
  if (rc < 0) return rc;
  *language = rc == 0 ? id : 0;
  id = 0;
  if ((rc = vrx_parse_charset(err, p, &id)) < 0) return rc;
  *charset = rc == 0 ? id : 0;
  return 0;
}

void* vrx_parse_alloc(T_VRX_PARSER* p, size_t n) {
  // At most 32760 bytes, so with the 8 extra a request stays within 32768 and the cast to int32_t
  // loses nothing.
  if (n > 32768 - 8) return nullptr;
  char* raw = (char*)sy_mbl_alloc(&p->node_pool, (int32_t)n + 8);
  if (raw == nullptr) return nullptr;
  // Rounds up to a multiple of 8: an address ending in 3 moves to 8. The shift is at most 7 bytes,
  // which the 8 extra cover. The result may therefore differ from the address the pool gave.
  return (void*)(((uintptr_t)raw + 7) & ~(uintptr_t)7);
}

namespace {

// The file and document variables a gateway field can take; the mail
// attachments run from 00 to 15 without 08.
const std::vector<std::string>& file_variables() {
  // Built once, at first use, and kept for the life of the process. The order matters, since
  // vrx_find_file_variable returns the index: the fixed names take 0 to 12, the NAME entries 13 to
  // 27 and the DATA entries 28 to 42.
  static const std::vector<std::string>* v = [] {
    auto* list = new std::vector<std::string>{"$FILE.PATH", "$FILE.NAME", "$FILE.DATE", "$FILE.SIZE", "$FILE.TEXT",
                                              "$FILE.BODY", "$XML.FILE",  "$XML.NAME",  "$XML.ATTR",  "$XML.ATTV",
                                              "$XML.BODY",  "$XML.PATH",  "$XML.LEVEL"};
    for (const char* part : {"NAME", "DATA"})
      for (int i = 0; i <= 15; i++) {
        // The skipped number leaves no gap in the indexes: $NOTES.ATT07.NAME is 20 and
        // $NOTES.ATT09.NAME is 21.
        if (i == 8) continue;
        char name[32];
        snprintf(name, sizeof name, "$NOTES.ATT%02d.%s", i, part);
        list->push_back(name);
      }
    return list;
  }();
  return *v;
}

template <class T>
int number_list(char* err, T_VRX_PARSER* p, std::vector<T>* out) {
  for (;;) {
    // Checked before the number is read, so a list of exactly VRX_MAX_NUMBERS passes and a further
    // "," makes it fail.
    if ((int)out->size() >= VRX_MAX_NUMBERS) return vrx_parse_message(err, p, "too many numbers.");
    int v = 0;
    int rc = vrx_parse_required_number(err, p, &v);
    if (rc < 0) return rc;
    out->push_back((T)v);
    if (!vrx_lexer_peek_word(&p->lexer, ",")) return 0;
    vrx_parse_expect(err, p, ",");
  }
}

}  // namespace

int vrx_parse_number_list(char* err, T_VRX_PARSER* p, std::vector<int32_t>* numbers) {
  return number_list(err, p, numbers);
}

// Reads into a list of its own first, so a failure leaves numbers untouched. The low 16 bits are
// kept: 70000 becomes 4464.
int vrx_parse_short_list(char* err, T_VRX_PARSER* p, std::vector<uint16_t>* numbers) {
  std::vector<int32_t> wide;
  int rc = number_list(err, p, &wide);
  if (rc < 0) return rc;
  for (int32_t v : wide) numbers->push_back((uint16_t)((uint32_t)v & 0xffffu));
  return 0;
}

// Both "*" and an empty list give a count of 0; the text tells them apart. Names are joined by one
// blank, whatever separator stood between them.
int vrx_parse_star_or_names(char* err, T_VRX_PARSER* p, const char* separator, char** text, int* count) {
  // Tested first because "*" is a symbol, which vrx_parse_name_list would take for the end of an
  // empty list.
  if (vrx_lexer_peek_word(&p->lexer, "*")) {
    vrx_parse_expect(err, p, "*");
    *text = vrx_parse_copy(p, "*", 1);
    *count = 0;
    return *text != nullptr ? 0 : vrx_parse_message(err, p, "too many args %d (C287).", 2);
  }
  std::vector<char*> names;
  int rc = vrx_parse_name_list(err, p, separator, &names);
  if (rc < 0) return rc;
  *count = (int)names.size();
  return vrx_parse_join(err, p, " ", names, text);
}

int vrx_find_file_variable(const char* text) {
  const std::vector<std::string>& v = file_variables();
  for (size_t i = 0; i < v.size(); i++)
    if (strcasecmp(v[i].c_str(), text) == 0) return (int)i;
  return -1;
}

// With variables_only the value must be one of the file variables. Otherwise it is one token of
// whatever kind, kept as its text, so the quotes of a string and the "#" of a hexadecimal number
// are gone.
int vrx_parse_assignment(char* err, T_VRX_PARSER* p, bool variables_only, char** name, char** value) {
  int rc;
  if ((rc = vrx_parse_name(err, p, name)) < 0 || (rc = vrx_parse_expect(err, p, "=")) < 0) return rc;
  if (variables_only) {
    if ((rc = vrx_parse_value(err, p, value)) < 0) return rc;
    if (vrx_find_file_variable(*value) < 0) {
      char shown[64];
      return vrx_parse_message(err, p, "no such variable '%s'.", sy_shorten_name(shown, sizeof shown, *value));
    }
    return 0;
  }
  VrxToken t;
  if ((rc = vrx_parse_token(err, p, 0, &t)) < 0) return rc;
  *value = vrx_parse_copy(p, t.text, t.length);
  if (*value == nullptr) return vrx_parse_message(err, p, "too many args %d (C281).", t.length + 1);
  return 0;
}

int vrx_parse_assignment_list(char* err, T_VRX_PARSER* p, bool variables_only, std::vector<char*>* names,
                              std::vector<char*>* values) {
  for (;;) {
    char *name = nullptr, *value = nullptr;
    int rc = vrx_parse_assignment(err, p, variables_only, &name, &value);
    if (rc < 0) return rc;
    // Pushed together, so equal indexes in the two vectors belong to one assignment.
    names->push_back(name);
    values->push_back(value);
    if (!vrx_lexer_peek_word(&p->lexer, ",")) return 0;
    vrx_parse_expect(err, p, ",");
  }
}

// Reads "/first/second.third", where "/first/" and ".third" may be missing: "/a/b.c" gives a, b
// and c, while "b" gives b and two empty strings. first and third begin as one shared empty copy,
// so neither is null on success and the text must not be changed in place.
int vrx_parse_qualified_name(char* err, T_VRX_PARSER* p, char** first, char** second, char** third) {
  int rc;
  *first = *third = vrx_parse_copy(p, "", 0);
  if (*first == nullptr) return vrx_parse_message(err, p, "too many args %d (C288).", 1);
  if (vrx_lexer_peek_word(&p->lexer, "/")) {
    if ((rc = vrx_parse_expect(err, p, "/")) < 0 || (rc = vrx_parse_name(err, p, first)) < 0 ||
        (rc = vrx_parse_expect(err, p, "/")) < 0)
      return rc;
  }
  if ((rc = vrx_parse_name(err, p, second)) < 0) return rc;
  if (vrx_lexer_peek_word(&p->lexer, ".")) {
    if ((rc = vrx_parse_expect(err, p, ".")) < 0 || (rc = vrx_parse_name(err, p, third)) < 0) return rc;
  }
  return 0;
}

// Reads exactly n names. The text is rebuilt from the parts, so blanks around the separators
// vanish: "a . b" with n = 2 becomes "a.b".
int vrx_parse_dotted_name(char* err, T_VRX_PARSER* p, const char* separator, int n, char** text) {
  if (n < 1 || n > 64) return vrx_parse_message(err, p, "too many parts (%d).", n);
  std::vector<char*> parts;
  for (int i = 0; i < n; i++) {
    int rc;
    if (i > 0 && (rc = vrx_parse_expect(err, p, separator)) < 0) return rc;
    char* name = nullptr;
    if ((rc = vrx_parse_name(err, p, &name)) < 0) return rc;
    parts.push_back(name);
  }
  std::string joined;
  for (int i = 0; i < n; i++) joined += std::string(i ? separator : "") + parts[(size_t)i];
  *text = vrx_parse_copy(p, joined.data(), (int)joined.size());
  if (*text == nullptr) return vrx_parse_message(err, p, "too many args %d (C2972).", (int)joined.size() + 1);
  return 0;
}

namespace {

// Entries separated by ",": after each, a "," leads to the next one.
template <class Entry>
int comma_list(char* err, T_VRX_PARSER* p, Entry&& entry) {
  // The entries passed in below push their results as their last step, so a failed entry leaves
  // the vectors equally long.
  for (;;) {
    int rc = entry();
    if (rc < 0) return rc;
    if (!vrx_lexer_peek_word(&p->lexer, ",")) return 0;
    vrx_parse_expect(err, p, ",");
  }
}

// Written without the "$", which marc_variable reads as a token of its own.
const char* const kMarcVariables[] = {"RAWDATA",
                                      "RECORDSTATUS",
                                      "RECORDLENGTH",
                                      "RECORDTYPE",
                                      "BIBLIOGRAPHICLEVEL",
                                      "INDICATORCOUNT",
                                      "SUBFIELDCODECOUNT",
                                      "DATAADDRESS",
                                      "ENCODINGLEVEL",
                                      "DESCRIPTIVECATALOGINGFORM",
                                      "LINKEDRECORDREQUIREMENT",
                                      "ENTRYMAP"};

// A MARC tag and the characters between "(" and the first ")" token.
int marc_field(char* err, T_VRX_PARSER* p, char** mapping) {
  VrxToken t;
  int rc = vrx_parse_token(err, p, 0, &t);
  if (rc < 0) return rc;
  // Copied before the "(" overwrites the token buffer, and as text, so leading zeros stay: 020 is
  // kept as 020.
  std::string text(t.text, (size_t)t.length);
  if ((rc = vrx_parse_expect(err, p, "(")) < 0) return rc;
  int64_t first = vrx_lexer_offset(&p->lexer);
  for (;;) {
    if ((rc = vrx_parse_token(err, p, 0, &t)) < 0) return rc;
    // The kind is tested too, so a quoted ")" does not end the field.
    if (t.kind == VRX_TOKEN_SYMBOL && strcmp(t.text, ")") == 0) break;
  }
  // The offset stands one past the ")". For "245(a b)" at offset 0, first is 4 and the offset is
  // 8, so last is 6 and the mapping becomes "245 a b". With "245()" last is below first, and the
  // tag and a blank remain.
  int64_t last = vrx_lexer_offset(&p->lexer) - 2;  // before the ")"
  text += " ";
  if (last >= first) {
    std::string raw((size_t)(last - first + 2), '\0');
    // Copied from the source and not from tokens, so blanks, quotes and comments inside the
    // parentheses stay as written. The extra place in raw takes the NUL, which c_str() drops
    // again.
    if (vrx_lexer_copy_text(&p->lexer, raw.data(), first, last) != 0)
      return vrx_parse_message(err, p, "too many args (C288).");
    text += raw.c_str();
  }
  *mapping = vrx_parse_copy(p, text.data(), (int)text.size());
  return *mapping != nullptr ? 0 : vrx_parse_message(err, p, "too many args (C288).");
}

int marc_variable(char* err, T_VRX_PARSER* p, char** mapping) {
  VrxToken t;
  int rc = vrx_parse_token(err, p, 0, &t);
  if (rc < 0) return rc;
  if (strcmp(t.text, "$") != 0) return vrx_parse_message(err, p, "a variable expression required.");
  char* name = nullptr;
  if ((rc = vrx_parse_name(err, p, &name)) < 0) return rc;
  if (!vrx_is_marc_variable(name)) {
    char shown[64];
    return vrx_parse_message(err, p, "unknown MARC variable '$%s'.", sy_shorten_name(shown, sizeof shown, name));
  }
  std::string text = std::string("$") + name;
  *mapping = vrx_parse_copy(p, text.data(), (int)text.size());
  return *mapping != nullptr ? 0 : vrx_parse_message(err, p, "too many args %d (C285).", (int)text.size() + 1);
}

}  // namespace

int vrx_parse_pair_list(char* err, T_VRX_PARSER* p, const char* separator, std::vector<char*>* names,
                        std::vector<char*>* values) {
  return comma_list(err, p, [&] {
    char *name = nullptr, *value = nullptr;
    int rc;
    if ((rc = vrx_parse_name(err, p, &name)) < 0 || (rc = vrx_parse_expect(err, p, separator)) < 0 ||
        (rc = vrx_parse_value(err, p, &value)) < 0)
      return rc;
    names->push_back(name);
    values->push_back(value);
    return 0;
  });
}

// With "=" as the separator, "a = b (x), c = d" gives the targets b and d, and as formats the
// number of x and 0, which stands for no format given.
int vrx_parse_format_target_list(char* err, T_VRX_PARSER* p, const char* separator, std::vector<char*>* names,
                                 std::vector<char*>* targets, std::vector<int>* formats) {
  return comma_list(err, p, [&] {
    char *name = nullptr, *target = nullptr;
    int rc;
    if ((rc = vrx_parse_name(err, p, &name)) < 0 || (rc = vrx_parse_expect(err, p, separator)) < 0 ||
        (rc = vrx_parse_name(err, p, &target)) < 0)
      return rc;
    int format = 0;
    if (vrx_lexer_peek_word(&p->lexer, "(")) {
      vrx_parse_expect(err, p, "(");
      char* word = nullptr;
      if ((rc = vrx_parse_name(err, p, &word)) < 0) return rc;
      format = ts_intern_format(word);
      if (format < 0) {
        char shown[32];
        return vrx_parse_message(err, p, "unknown format '%s'", sy_shorten_name(shown, sizeof shown, word));
      }
      if ((rc = vrx_parse_expect(err, p, ")")) < 0) return rc;
    }
    names->push_back(name);
    targets->push_back(target);
    formats->push_back(format);
    return 0;
  });
}

// The reference stops after n parts, which leaves the last "." for the final name: with n = 2, "="
// and ".", the entry "k = a.b.c" gives the reference "a.b" and the final name "c".
int vrx_parse_key_mapping_list(char* err, T_VRX_PARSER* p, const char* separator, int n, const char* part_separator,
                               std::vector<char*>* names, std::vector<char*>* references,
                               std::vector<char*>* finals) {
  return comma_list(err, p, [&] {
    char *name = nullptr, *reference = nullptr, *final_name = nullptr;
    int rc;
    if ((rc = vrx_parse_name(err, p, &name)) < 0 || (rc = vrx_parse_expect(err, p, separator)) < 0 ||
        (rc = vrx_parse_dotted_name(err, p, part_separator, n, &reference)) < 0 ||
        (rc = vrx_parse_expect(err, p, ".")) < 0 || (rc = vrx_parse_name(err, p, &final_name)) < 0)
      return rc;
    names->push_back(name);
    references->push_back(reference);
    finals->push_back(final_name);
    return 0;
  });
}

// Takes the name without its "$": "rawdata" matches, "$RAWDATA" does not.
bool vrx_is_marc_variable(const char* name) {
  for (const char* v : kMarcVariables)
    if (strcasecmp(v, name) == 0) return true;
  return false;
}

int vrx_parse_marc_mapping_list(char* err, T_VRX_PARSER* p, std::vector<char*>* names,
                                std::vector<char*>* mappings) {
  return comma_list(err, p, [&] {
    char *name = nullptr, *mapping = nullptr;
    int rc;
    if ((rc = vrx_parse_name(err, p, &name)) < 0 || (rc = vrx_parse_expect(err, p, "=")) < 0) return rc;
    // The token after the "=" decides: a number starts a field such as 245(a), anything else must
    // be a variable such as $RAWDATA.
    rc = vrx_lexer_peek_kind(&p->lexer, VRX_TOKEN_NUMBER) ? marc_field(err, p, &mapping)
                                                          : marc_variable(err, p, &mapping);
    if (rc < 0) return rc;
    names->push_back(name);
    mappings->push_back(mapping);
    return 0;
  });
}
