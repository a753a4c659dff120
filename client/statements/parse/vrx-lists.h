// List and mapping clauses of the statement grammars: numbers, names with
// or without a separator, joined texts, assignments, pairs, field and key
// mappings and MARC mappings. The texts are copies in the node pool; the
// lists are gathered in the caller's vectors and copied into the node pool
// as arrays when the statement is whole.
#ifndef CLIENT_STATEMENTS_PARSE_VRX_LISTS_H
#define CLIENT_STATEMENTS_PARSE_VRX_LISTS_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "client/statements/parse/vrx-parser.h"

// name { separator name }, separator null: the names follow one another.
// The list ends at the first token that is no word (left unread) or, with
// a separator, at a token other than it (left unread); a word copied into
// the pool is appended to names. -16 at the end of the input.
int vrx_parse_name_list(char* err, T_VRX_PARSER* p, const char* separator, std::vector<char*>* names);

// The texts joined with the separator (null: nothing) between them, in the
// pool; -1 with "too many args %d (C287)." when it does not fit.
int vrx_parse_join(char* err, T_VRX_PARSER* p, const char* separator, const std::vector<char*>& texts, char** out);

// The most numbers a number list holds.
constexpr int VRX_MAX_NUMBERS = 4096;

// number { "," number }: "too many numbers." past VRX_MAX_NUMBERS; an
// element that is no number ends the list with "'%s' misplaced (a number
// expected).", -16.
int vrx_parse_number_list(char* err, T_VRX_PARSER* p, std::vector<int32_t>* numbers);
// The same, each number cut to its low 16 bits.
int vrx_parse_short_list(char* err, T_VRX_PARSER* p, std::vector<uint16_t>* numbers);
// "*" (text "*", count 0) or a name list with the separator, joined by one
// blank.
int vrx_parse_star_or_names(char* err, T_VRX_PARSER* p, const char* separator, char** text, int* count);
// name "=" value. variables_only: the value must be one of the file
// variables ("no such variable '%s'."); otherwise the next token of any
// kind, as it is.
int vrx_parse_assignment(char* err, T_VRX_PARSER* p, bool variables_only, char** name, char** value);
int vrx_parse_assignment_list(char* err, T_VRX_PARSER* p, bool variables_only, std::vector<char*>* names,
                              std::vector<char*>* values);
// The index of a file variable ("$FILE.PATH", "$XML.BODY", "$NOTES.ATT03.NAME",
// ...; any case), or -1.
int vrx_find_file_variable(const char* text);
// [ "/" first "/" ] second [ "." third ]; an absent part is "".
int vrx_parse_qualified_name(char* err, T_VRX_PARSER* p, char** first, char** second, char** third);
// n names joined by the separator keyword (at most 64 parts).
int vrx_parse_dotted_name(char* err, T_VRX_PARSER* p, const char* separator, int n, char** text);

// name separator value { "," name separator value }: the value a string
// or a raw word.
int vrx_parse_pair_list(char* err, T_VRX_PARSER* p, const char* separator, std::vector<char*>* names,
                        std::vector<char*>* values);
// name separator target [ "(" format ")" ] { "," ... }: the format a word
// the kernel knows ("unknown format '%s'"), its id; 0 when absent.
int vrx_parse_format_target_list(char* err, T_VRX_PARSER* p, const char* separator, std::vector<char*>* names,
                                 std::vector<char*>* targets, std::vector<int>* formats);
// name separator reference "." final { "," ... }: the reference n names
// joined by part_separator (vrx_parse_dotted_name).
int vrx_parse_key_mapping_list(char* err, T_VRX_PARSER* p, const char* separator, int n, const char* part_separator,
                               std::vector<char*>* names, std::vector<char*>* references,
                               std::vector<char*>* finals);
// The MARC variables after "$" (any case): RAWDATA, RECORDSTATUS, ...
bool vrx_is_marc_variable(const char* name);
// name "=" tag "(" raw text ")" or name "=" "$" variable, { "," ... }.
// The mapping is the tag, one blank and the characters between "(" and the
// first ")" token exactly as written, or "$" and the variable as written.
int vrx_parse_marc_mapping_list(char* err, T_VRX_PARSER* p, std::vector<char*>* names,
                                std::vector<char*>* mappings);

// A copy of text in the pool into *slot (an argument slot of a node).
int vrx_parse_text_slot(char* err, T_VRX_PARSER* p, const char* text, intptr_t* slot);
// keyword "=" number into *slot when the keyword follows; 1 (nothing read)
// when it does not; a missing number refuses the statement.
int vrx_parse_assigned_number(char* err, T_VRX_PARSER* p, const char* keyword, intptr_t* slot);
// The optional LANGUAGE and CHARSET clauses in this order; the ids, 0 for
// a clause that is absent.
int vrx_parse_language_charset(char* err, T_VRX_PARSER* p, int* language, int* charset);

// n bytes of the pool aligned for pointers; null when there is no room.
void* vrx_parse_alloc(T_VRX_PARSER* p, size_t n);

// The entries as an array of the pool, for a node; -1 with "too many args
// %d (<site>)." when it does not fit.
template <class T>
int vrx_parse_array(char* err, T_VRX_PARSER* p, const std::vector<T>& items, const char* site, T** out) {
  size_t bytes = (items.empty() ? 1 : items.size()) * sizeof(T);
  T* a = (T*)vrx_parse_alloc(p, bytes);
  if (a == nullptr) return vrx_parse_message(err, p, "too many args %d (%s).", (int)bytes, site);
  for (size_t i = 0; i < items.size(); i++) a[i] = items[i];
  *out = a;
  return 0;
}

#endif
