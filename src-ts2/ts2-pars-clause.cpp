// The clause grammar: ORDER BY, GROUP BY, WEIGHT BY, ABSOLUTE and DISTINCT
// BY, the clause loop and its entries (ts2-pars-clause.h).
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "src-ts2/ts2-pars-clause.h"
#include "sys/sy-msg.h"

// A macro, so that __LINE__ is the line of the use. Each level that passes a failure on adds its
// own mark, which makes the message a trail from the innermost place outwards.
#define MARK(msg) pars_mark(msg, __LINE__)

namespace {

// Quoted strings have the kind CLAUSE_WORD as well, so a quoted 'desc' matches the keyword just as
// the bare word does.
bool is_word(const T_CLAUSE_TOKEN* t, const char* word) {
  return t->kind == CLAUSE_WORD && strcasecmp(t->text, word) == 0;
}
bool is_mark(const T_CLAUSE_TOKEN* t, char c) {
  // The comma has a kind of its own, hence the two kinds. A quoted ',' or '(' is a word and never
  // matches.
  return (t->kind == CLAUSE_MARK || t->kind == CLAUSE_COMMA) && t->text[0] == c;
}
// The keyword pair of a clause at index (ORDER BY, ...).
bool starts(int index, int count, const T_CLAUSE_TOKEN* tokens, const char* first) {
  // Both tokens must be there: a text that ends in ORDER does not start a clause, and neither does
  // ORDER followed by another word.
  return index + 1 < count && is_word(&tokens[index], first) && is_word(&tokens[index + 1], "BY");
}
// ASC or DESC at *i moves past it and gives its flag; anything else 0.
int direction(int* i, int count, const T_CLAUSE_TOKEN* tokens) {
  if (*i >= count) return 0;
  if (is_word(&tokens[*i], "DESC")) return (*i)++, 1;
  if (is_word(&tokens[*i], "ASC")) (*i)++;
  return 0;
}

// Returns null with the message already written and marked, so a caller only adds its own mark.
char* copy_name(C_QUERY_CLAUSES* q, char* msg, const char* text) {
  size_t n = strlen(text);
  char* p = (char*)smem_alloc(&q->memory, (int64_t)n + 1);
  if (p == nullptr) {
    sy_msg(msg, "cannot allocate %d bytes (C14892)", (int)n + 1);
    MARK(msg);
    return nullptr;
  }
  memcpy(p, text, n + 1);
  return p;
}

// A copy of a and b joined.
char* append_name(C_QUERY_CLAUSES* q, char* msg, const char* a, const char* b) {
  size_t na = strlen(a), nb = strlen(b);
  char* p = (char*)smem_alloc(&q->memory, (int64_t)(na + nb) + 1);
  if (p == nullptr) {
    sy_msg(msg, "cannot allocate %d bytes (C14873)", (int)(na + nb) + 1);
    MARK(msg);
    return nullptr;
  }
  memcpy(p, a, na);
  // Copying nb + 1 bytes brings the terminator of b along.
  memcpy(p + na, b, nb + 1);
  return p;
}

int list_full(char* msg, const char* clause, int room) {
  sy_msg(msg, "too many entries in '%s' (at most %d).", clause, room);
  return MARK(msg);
}

int order_error(char* msg, const char* site) {
  sy_msg(msg, "syntax error at 'order by' (%s)", site);
  return MARK(msg);
}

// $MATCHFIELD ( word { , word } ) at *i (past the keyword): the key text.
int match_field_key(C_QUERY_CLAUSES* q, char* msg, int* i, int count, const T_CLAUSE_TOKEN* t, char** key) {
  // *i stands on the expected "(" here. The key is rebuilt from the tokens, so blanks and quotes
  // in the source vanish: $MATCHFIELD( a , b ) gives "$MATCHFIELD(a,b)".
  if (*i >= count) return order_error(msg, "C84164");
  if (!is_mark(&t[*i], '(')) return order_error(msg, "C84165");
  if (++*i >= count) return order_error(msg, "C84166");
  if (t[*i].kind != CLAUSE_WORD) return order_error(msg, "C84167");
  char* text = append_name(q, msg, "$MATCHFIELD(", t[*i].text);
  if (text == nullptr) return MARK(msg);
  for (;;) {
    if (++*i >= count) return order_error(msg, "C84168");
    if (is_mark(&t[*i], ')')) break;
    if (!is_mark(&t[*i], ',')) return order_error(msg, "C84142");
    if (++*i >= count) return order_error(msg, "C84169");
    if (t[*i].kind != CLAUSE_WORD) return order_error(msg, "C84140");
    // Each step makes a new, longer copy; the shorter ones stay in the work memory until it is
    // reset or freed.
    if ((text = append_name(q, msg, text, ",")) == nullptr || (text = append_name(q, msg, text, t[*i].text)) == nullptr)
      return MARK(msg);
  }
  // Moves past the ")" so that the caller can look for ASC, DESC or a comma next.
  ++*i;
  if ((*key = append_name(q, msg, text, ")")) == nullptr) return MARK(msg);
  return 0;
}

// $CATEGORYFIELD ( { word ( number ) } separator word ) at *i.
int category_key(C_QUERY_CLAUSES* q, char* msg, int* i, int count, const T_CLAUSE_TOKEN* t) {
  if (*i >= count) return order_error(msg, "C84264");
  if (!is_mark(&t[*i], '(')) return order_error(msg, "C84265");
  if (++*i >= count) return order_error(msg, "C84266");
  // The list starts afresh, so a second $CATEGORYFIELD in the same clause replaces the entries of
  // the first.
  q->category_count = 0;
  // Two tokens of lookahead tell a name from the separator: only a word followed by "(" opens a
  // name and level pair. In (a(1) b(2), text) the loop takes a with 1 and b with 2, then stops at
  // the comma.
  while (*i + 1 < count && t[*i].kind == CLAUSE_WORD && is_mark(&t[*i + 1], '(')) {
    if (q->category_count >= PARS_MAX_CATEGORIES) {
      sy_msg(msg, "category match field count exceeded %d (C34268)", PARS_MAX_CATEGORIES);
      return MARK(msg);
    }
    if (*i + 3 >= count) return order_error(msg, "C84268");
    if (t[*i + 2].kind != CLAUSE_NUMBER || !is_mark(&t[*i + 3], ')')) return order_error(msg, "C84265");
    char* name = copy_name(q, msg, t[*i].text);
    if (name == nullptr) return MARK(msg);
    long level = strtol(t[*i + 2].text, nullptr, 10);
    q->category_names[q->category_count] = name;
    // The number token holds digits only, so the level is not negative, and strtol stops at the
    // largest long on overflow. The cap is applied before narrowing: 5000000 is stored as 1000000.
    q->category_levels[q->category_count] = level > 1000000 ? 1000000 : (int32_t)level;
    q->category_count++;
    *i += 4;
  }
  // One separator token, the category text, then the closing ")".
  if (*i + 1 >= count) return order_error(msg, "C84268");
  // The separator is skipped without a look at its kind or text, but it must be a token by itself:
  // in ": text" the colon is the separator, while ":text" is taken whole as the separator and the
  // category text is then missing.
  ++*i;
  if (t[*i].kind != CLAUSE_WORD) return order_error(msg, "C84240");
  if ((q->category_text = copy_name(q, msg, t[*i].text)) == nullptr) return MARK(msg);
  if (++*i >= count) return order_error(msg, "C84268");
  if (!is_mark(&t[*i], ')')) return order_error(msg, "C84242");
  ++*i;
  return 0;
}

// A list of field names separated by "," (GROUP BY, DISTINCT BY); the
// name's direction is read when desc is given.
struct T_NAME_LIST {
  // Names the clause in the message about too many entries.
  const char* clause;
  const char* missing;    // message of a missing name
  const char* not_word;   // message of a name that is not a word (%d: its kind)
  char** names;
  // Null when the clause takes no direction; a following ASC or DESC then ends the list and stays
  // unread.
  int32_t* desc;
  int32_t* count;
};

// On success *i is at the first token that does not belong to the list, and at least one name is
// stored. A comma promises another name, so a trailing one ends in the missing-name message.
int name_list(C_QUERY_CLAUSES* q, char* msg, int* i, int count, const T_CLAUSE_TOKEN* t, const T_NAME_LIST* l) {
  *l->count = 0;
  for (;;) {
    if (*i >= count) {
      sy_msg(msg, "%s", l->missing);
      return MARK(msg);
    }
    if (t[*i].kind != CLAUSE_WORD) {
      // The kind is passed for either clause; a text without %d simply leaves the argument unused.
      sy_msg(msg, l->not_word, t[*i].kind);
      return MARK(msg);
    }
    // Tested before the name is stored, so the highest index written is PARS_MAX_LIST - 1.
    if (*l->count >= PARS_MAX_LIST) return list_full(msg, l->clause, PARS_MAX_LIST);
    char* name = copy_name(q, msg, t[*i].text);
    if (name == nullptr) return MARK(msg);
    ++*i;
    int d = l->desc != nullptr ? direction(i, count, t) : 0;
    if (l->desc != nullptr) l->desc[*l->count] = d;
    l->names[(*l->count)++] = name;
    if (*i >= count || !is_mark(&t[*i], ',')) return 0;
    ++*i;
  }
}

}  // namespace

int pars_order_by(C_QUERY_CLAUSES* q, char* msg, int* matched, int* next, int index, int count,
                  const T_CLAUSE_TOKEN* t) {
  *matched = 0;
  // Leaves the record untouched when the clause does not start here, which lets the clause loop
  // try it at any token.
  if (!starts(index, count, t, "ORDER")) return 0;
  int i = index + 2;
  // The category fields are filled through $CATEGORYFIELD in this clause only, so they are cleared
  // together with the order list.
  q->order_count = 0;
  q->category_count = 0;
  q->category_text = nullptr;
  for (;;) {
    if (i >= count) return order_error(msg, "C84162");
    if (t[i].kind != CLAUSE_WORD) return order_error(msg, "C84163");
    if (q->order_count >= PARS_MAX_LIST) return list_full(msg, "order by", PARS_MAX_LIST);
    char* key = nullptr;
    if (strcasecmp(t[i].text, "$MATCHFIELD") == 0) {
      ++i;
      if (match_field_key(q, msg, &i, count, t, &key) < 0) return MARK(msg);
    } else if (strcasecmp(t[i].text, "$CATEGORYFIELD") == 0) {
      ++i;
      if (category_key(q, msg, &i, count, t) < 0) return MARK(msg);
      // This key is a string literal and not a copy in the work memory, so it must not be written
      // to. The details of the field are in the category members.
      key = (char*)"$CATEGORYFIELD";
    } else {
      if ((key = copy_name(q, msg, t[i].text)) == nullptr) return MARK(msg);
      ++i;
    }
    q->order_keys[q->order_count] = key;
    // direction moves i past ASC or DESC, so the comma test below sees the token after it.
    q->order_desc[q->order_count] = direction(&i, count, t);
    q->order_count++;
    if (i >= count || !is_mark(&t[i], ',')) break;
    ++i;
  }
  *matched = 1;
  *next = i;
  return 0;
}

int pars_group_by(C_QUERY_CLAUSES* q, char* msg, int* matched, int* next, int index, int count,
                  const T_CLAUSE_TOKEN* t) {
  *matched = 0;
  if (!starts(index, count, t, "GROUP")) return 0;
  int i = index + 2;
  T_NAME_LIST l = {"group by", "syntax error at 'group by' (C84172)", "syntax error at 'group by' (C84173)",
                   q->group_names, q->group_key_desc, &q->group_count};
  if (name_list(q, msg, &i, count, t, &l) < 0) return MARK(msg);
  // The direction of the last name stands for the whole clause: GROUP BY a DESC, b gives 0. The
  // index is valid because name_list succeeds only with at least one name.
  q->group_desc = q->group_key_desc[q->group_count - 1];
  *matched = 1;
  *next = i;
  return 0;
}

int pars_distinct_by(C_QUERY_CLAUSES* q, char* msg, int* matched, int* next, int index, int count,
                     const T_CLAUSE_TOKEN* t) {
  *matched = 0;
  if (!starts(index, count, t, "DISTINCT")) return 0;
  int i = index + 2;
  // With the null desc no directions are read: in DISTINCT BY a DESC the clause ends before DESC.
  T_NAME_LIST l = {"distinct by", "syntax error at 'distinct by' (C84102)", "syntax error at 'distinct by' %d (C84103)",
                   q->distinct_names, nullptr, &q->distinct_count};
  if (name_list(q, msg, &i, count, t, &l) < 0) return MARK(msg);
  *matched = 1;
  *next = i;
  return 0;
}

static int weight_error(char* msg, const char* site) {
  sy_msg(msg, "syntax error at 'weight by' (%s)", site);
  return MARK(msg);
}

int pars_weight_by(C_QUERY_CLAUSES* q, char* msg, int* matched, int* next, int index, int count,
                   const T_CLAUSE_TOKEN* t) {
  *matched = 0;
  if (!starts(index, count, t, "WEIGHT")) return 0;
  int i = index + 2;
  q->weight_count = 0;
  for (;;) {
    // An entry is three tokens: a word, "=" and a number. Each is checked for presence before it
    // is read, and each failure has its own code in the message.
    if (i >= count) return weight_error(msg, "C84182");
    if (t[i].kind != CLAUSE_WORD) return weight_error(msg, "C84183");
    if (i + 1 >= count) return weight_error(msg, "C84184");
    if (t[i + 1].kind != CLAUSE_MARK) return weight_error(msg, "C84185");
    if (t[i + 1].text[0] != '=') return weight_error(msg, "C84186");
    if (i + 2 >= count) return weight_error(msg, "C84187");
    if (t[i + 2].kind != CLAUSE_NUMBER) return weight_error(msg, "C84188");
    if (q->weight_count >= PARS_MAX_LIST) return list_full(msg, "weight by", PARS_MAX_LIST);
    char* name = copy_name(q, msg, t[i].text);
    if (name == nullptr) return MARK(msg);
    // Digits only: a weight past 32 bits is held at the largest.
    long long w = strtoll(t[i + 2].text, nullptr, 10);
    q->weight_names[q->weight_count] = name;
    // strtoll stops at the largest long long on overflow, so longer numbers reach the cap too:
    // 3000000000 is stored as 2147483647.
    q->weights[q->weight_count] = w > INT32_MAX || w < 0 ? INT32_MAX : (int32_t)w;
    q->weight_count++;
    i += 3;
    if (i >= count || !is_mark(&t[i], ',')) break;
    ++i;
  }
  *matched = 1;
  *next = i;
  return 0;
}

int pars_absolute(C_QUERY_CLAUSES* q, char* msg, int* matched, int* next, int index, int count,
                  const T_CLAUSE_TOKEN* t) {
  (void)msg;
  *matched = 0;
  // A single keyword without BY, so it checks the bounds itself instead of going through starts.
  if (index >= count || !is_word(&t[index], "ABSOLUTE")) return 0;
  q->absolute = 1;
  *matched = 1;
  *next = index + 1;
  return 0;
}

// Tries the clauses in table order and repeats while a pass matched something, so they may come in
// any order. For GROUP BY a ORDER BY b the first pass takes tokens 0 to 2 as GROUP BY, and the
// second finds ORDER BY at token 3.
int pars_parse_clause_list(C_QUERY_CLAUSES* q, char* msg, int* end, int start, int count,
                           const T_CLAUSE_TOKEN* tokens) {
  typedef int (*CLAUSE)(C_QUERY_CLAUSES*, char*, int*, int*, int, int, const T_CLAUSE_TOKEN*);
  static const CLAUSE kClauses[] = {pars_order_by, pars_group_by, pars_weight_by, pars_absolute, pars_distinct_by};
  int i = start;
  bool any = true;
  // Ends because every match moves i forward by at least one token. Within a pass i may already
  // have reached count; the clause functions test for that.
  while (any && i < count) {
    any = false;
    for (CLAUSE c : kClauses) {
      int matched = 0, next = i;
      if (c(q, msg, &matched, &next, i, count, tokens) < 0) return MARK(msg);
      if (matched) {
        any = true;
        i = next;
      }
    }
  }
  *end = i;
  return 0;
}

// Empties the record, gives each list its room and cuts the text.
static int parse_entry(C_QUERY_CLAUSES* q, char* msg, const char* text) {
  smem_reset(&q->memory);
  // The work memory's state is held aside because the memset would wipe it. The reset comes first,
  // as all lists of the previous parse lived there.
  C_SEARCH_MEMORY memory = q->memory;
  memset((void*)q, 0, sizeof *q);
  q->memory = memory;
  q->msg = msg;
  // Ties each list pointer of the record to its size and its code for the failure message.
  struct Room {
    void** list;
    int64_t bytes;
    const char* site;
  } rooms[] = {
      {(void**)&q->order_keys, PARS_MAX_LIST * (int64_t)sizeof(char*), "C84151"},
      {(void**)&q->order_desc, PARS_MAX_LIST * (int64_t)sizeof(int32_t), "C84152"},
      {(void**)&q->group_names, PARS_MAX_LIST * (int64_t)sizeof(char*), "C84153"},
      {(void**)&q->group_key_desc, PARS_MAX_LIST * (int64_t)sizeof(int32_t), "C84154"},
      {(void**)&q->weight_names, PARS_MAX_LIST * (int64_t)sizeof(char*), "C84155"},
      {(void**)&q->weights, PARS_MAX_LIST * (int64_t)sizeof(int32_t), "C84156"},
      {(void**)&q->distinct_names, PARS_MAX_LIST * (int64_t)sizeof(char*), "C84157"},
  };
  // All the lists get full room before parsing, since the clause functions store into them without
  // allocating.
  for (const Room& r : rooms) {
    if ((*r.list = smem_alloc(&q->memory, r.bytes)) == nullptr) {
      sy_msg(msg, "cannot allocate %d bytes (%s)", (int)r.bytes, r.site);
      return MARK(msg);
    }
  }
  if (pars_tokenize(q, msg, text) < 0) return MARK(msg);
  int end = 0;
  // end is not compared with the token count, so tokens after the last recognised clause do not
  // make the parse fail.
  if (pars_parse_clause_list(q, msg, &end, 0, q->token_count, q->tokens) < 0) return MARK(msg);
  return 0;
}

int pars_parse_select_clauses(C_QUERY_CLAUSES* q, char* msg, const char* text) {
  if (parse_entry(q, msg, text) < 0) return 0;
  // absolute is 0 or 1 and is added like a count, so ABSOLUTE alone is enough for 1.
  return q->order_count + q->group_count + q->weight_count + q->distinct_count + q->absolute > 0 ? 1 : 0;
}

int pars_parse_clauses(C_QUERY_CLAUSES* q, char* msg, const char* text) {
  // Returns before parse_entry, so the record keeps what it held. A text of blanks does go through
  // it and empties the lists.
  if (text == nullptr || text[0] == '\0') return 0;
  if (parse_entry(q, msg, text) < 0) return MARK(msg);
  return 0;
}
