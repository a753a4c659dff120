// The configuration parser's state and its value readers, shared by the
// parser, the key tables, the list keys and the schedule.
#ifndef SRC_TS_TS_CONF_PARSE_H
#define SRC_TS_TS_CONF_PARSE_H

#include <stddef.h>
#include <stdint.h>

#include "src-ts/ts-conf-token.h"
#include "src-ts/ts-conf.h"

// Room of a key name, NUL included; no key is longer.
#define CONF_KEY_SIZE 160

struct T_CONF_PARSER {
  char* msg;
  T_CONF_SRC src;
  C_CONF* conf;        // the record the statements fill
  T_CONF_POOL* pool;   // where texts and arrays are taken from
  char base[64];       // the file's base name, shown as "(base:line)"
  int line;
  int reconfigure;
  int lang;            // language of the current section, -1 before any
  // The last identifier value read by conf_read_symbol, for the
  // expected-token rule.
  int ident_len;
  int ident_offset;
  int has_ident;
  // The token just read.
  char tok[CONF_TOKEN_SIZE];
  int tok_len;
  int tok_kind;
  int tok_offset;
  // Capacities of the lists being collected (their counts are in conf).
  int volume_capacity;
  int virtual_capacity;
  int listener_capacity;
  int summary_capacity;
};

// "(base:line) " and the formatted text into the message; returns -1.
int conf_error(T_CONF_PARSER* p, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The current token shortened to 64 bytes for a message.
const char* conf_shown_token(T_CONF_PARSER* p, char* buf, size_t size);

// Reads the next token into p->tok; at the end "unexpected end-of-file.",
// an over-long token "token too long (...)". 0 or -1.
int conf_next(T_CONF_PARSER* p);
// The next token must be word (expected-token rule). 0 or -1.
int conf_expect(T_CONF_PARSER* p, const char* word);
// 1 when the next token equals word (any case); consumes nothing.
int conf_peek_is(T_CONF_PARSER* p, const char* word);
int conf_peek_kind(T_CONF_PARSER* p);  // kind of the next token, 0 at the end

// Value readers: each reads the tokens of one value form. 0 or -1.
int conf_read_int(T_CONF_PARSER* p, int32_t* out);
int conf_read_time(T_CONF_PARSER* p, int32_t* seconds);
int conf_read_size_kb(T_CONF_PARSER* p, int32_t* kb);
int conf_read_yes_no(T_CONF_PARSER* p, uint8_t* out);
int conf_read_symbol(T_CONF_PARSER* p, char** out);
int conf_read_string(T_CONF_PARSER* p, char** out);
int conf_read_string_or_line(T_CONF_PARSER* p, int stop, char** out);
int conf_read_path(T_CONF_PARSER* p, char** out);
int conf_read_language(T_CONF_PARSER* p, int8_t* code);
int conf_read_charset(T_CONF_PARSER* p, int8_t* code);

// Value kinds of the key table.
enum {
  CONF_V_INT = 1,   // int32, conf_read_int
  CONF_V_BYTE,      // int8 from conf_read_int
  CONF_V_TIME,      // int32 seconds
  CONF_V_SIZE,      // int32 KB
  CONF_V_YESNO,     // one byte
  CONF_V_PATH,      // text
  CONF_V_LANGUAGE,  // int8 language code
  CONF_V_CHARSET,   // int8 charset code
  CONF_V_LOGMASK,   // SYS_LOG_MESSAGE words
  CONF_V_CASE,      // KEYWORD_CASE word
  CONF_V_SPECIAL,   // a reader of its own
};

struct T_CONF_KEY {
  const char* name;
  uint8_t kind;
  uint8_t reconfigurable;
  uint8_t per_language;  // offset is into T_LANG_CONF
  size_t offset;
  int (*read)(T_CONF_PARSER* p);  // CONF_V_SPECIAL only
};

// The key of that name (any case), or null.
const T_CONF_KEY* conf_find_key(const char* name);
// Reads the value of key into the record of the parser.
int conf_read_key_value(T_CONF_PARSER* p, const T_CONF_KEY* key);
// Copies every reconfigurable setting from one record to another, one
// member at a time with single stores, so readers never see a torn value.
void conf_publish_reconfigurable(C_CONF* to, const C_CONF* from);

// The readers of the list keys and the schedule.
int conf_read_volume(T_CONF_PARSER* p);
int conf_read_listener(T_CONF_PARSER* p);
int conf_read_index_summary(T_CONF_PARSER* p);
int conf_read_file_server(T_CONF_PARSER* p);
int conf_read_server_host(T_CONF_PARSER* p);
int conf_read_database_agent(T_CONF_PARSER* p);
int conf_read_mean_record_size(T_CONF_PARSER* p);
int conf_read_schedule(T_CONF_PARSER* p);
// What follows EVERY; sets all ten outputs to -1 first.
int conf_read_schedule_time(T_CONF_PARSER* p, int* period, int* but_start_hour, int* but_start_minute,
                            int* but_end_hour, int* but_end_minute, int* weekday, int* day, int* hour, int* minute);

// Parses a whole text into p->conf. 0 or -1 with the message placed as the
// mode wants it.
int conf_parse(T_CONF_PARSER* p);

#endif
