// The indexing protocol's frame, shared by the server inside the indexing
// engine and the hwzs client: the byte layout, the request codes, the
// limits, the pass phrase and the field-list count.
//
// Every int32 is big-endian; a string is int32 n, n bytes, one zero byte.
//
//   request                                 reply
//   offset width  meaning                   offset width  meaning
//   0      4      length (bytes after it)   0      4      length (bytes after it)
//   4      12     pass phrase               4      4      status: 0 ok, 1 failure
//   16     1      zero byte                 8      rest   failure: string, the text
//   17     4      request code                            success: the code's results
//   21     rest   the code's arguments
//
// A receiver takes a length of 0 .. HS_MAX_PACKET only. On a connection
// whose first request is HS_KEEP_OPEN (header only, answered by an 8-byte
// success without "BYE") further requests follow in the same framing;
// otherwise the server writes "BYE" after its one reply and closes.
//
// The pass phrase is a per-installation setting (SOFTWARE\TQV\Config\Index,
// value HS_PASS_VALUE, 12 printable characters). A server that finds none
// makes one at random and stores it there before it listens, so no phrase
// built into the programs ever opens a server; a client that finds none
// sends HS_PASS_DEFAULT, which a server only takes when the setting itself
// holds it. It is compared in constant time and never logged.
#ifndef INDEXER_HS_WIRE_H
#define INDEXER_HS_WIRE_H

#include <stddef.h>
#include <stdint.h>

#include "platform/config/registry-config.h"

#define HS_HEADER_SIZE 21
#define HS_PASS_LENGTH 12
// Pass phrase, its zero byte and the code: what is checked before a body
// is taken in.
#define HS_CHECKED_PREFIX 17
#define HS_MAX_PACKET 0x600000
#define HS_STATUS_NAME_MAX 255
#define HS_STATUS_VALUE_SIZE 1024
#define HS_SCRIPT_ANSWER_SIZE 65536
#define HS_MAX_FIELDS 64
#define HS_MAX_SET_FIELDS 63
// The most hits or rows one request may ask for, and its largest highlight
// buffer (the in-process interface's own caps); both keep the reply far
// under HS_MAX_PACKET.
#define HS_MAX_QUERY_COUNT 10000
#define HS_MAX_HIGHLIGHT 65536
// The most fields one grouped count of several fields asks for.
#define HS_MAX_GROUP_FIELDS 8
// The most items one HS_GET_BY_IDS reads.
#define HS_MAX_READ_IDS 256

#define HS_INDEX_KEY kIndexKey
#define HS_PORT_VALUE kRegDaemonPort
#define HS_PASS_VALUE kRegDaemonPass
// DWORD 1 lets socket clients run engine statements (code 37).
#define HS_SCRIPT_VALUE kRegDaemonScript
#define HS_DEFAULT_PORT kDefaultIndexPort
#define HS_PASS_DEFAULT "hwzDaemon@07"
// The failure text of a request naming a handle value the server does not
// hold: one of an earlier server, or one destroyed after its idle time.
#define HS_WRONG_HANDLE_TEXT "wrong handle(server)"

enum HwzRequestCode {
  HS_CREATE_HANDLE = 3,
  HS_DESTROY_HANDLE = 4,
  HS_GET_STATUS = 10,
  HS_UPDATE_ITEM_BY_KEY = 15,
  HS_UPDATE_ITEM_BY_ID = 16,
  HS_GET_BY_KEY = 18,
  HS_GET_BY_ID = 19,
  HS_SUBMIT_QUERY = 20,
  HS_SUBMIT_QUERY2 = 21,
  HS_GET_OFFICE_OUTLOOK_MAIL_FOLDER = 22,
  HS_GET_OUTLOOK_EXPRESS_MAIL_FOLDER = 23,
  HS_ATTACH_FILE_TO_MAIL_BY_KEY = 24,
  HS_ATTACH_FILE_TO_MAIL_BY_ID = 25,
  HS_OPEN_ITEM_BY_KEY = 26,
  HS_OPEN_ITEM_BY_ID = 27,
  HS_OPEN_UPPER_FOLDER_BY_KEY = 28,
  HS_OPEN_UPPER_FOLDER_BY_ID = 29,
  HS_SET_HIGHLIGHT_SCHEME_KEYWORD = 30,
  HS_SET_HIGHLIGHT_SCHEME_FIELD = 31,
  HS_UNSET_HIGHLIGHT_SCHEME = 32,
  HS_CONFIGURE_ENVIRONMENT = 33,
  HS_PING = 34,
  HS_GET_FIELD_COLUMN_BY_IDS = 35,
  HS_GET_ITEM_COUNT = 36,
  HS_RUN_SCRIPT = 37,
  HS_LABEL_ITEM_BY_ID = 38,
  HS_LABEL_ITEM_BY_KEY = 39,
  HS_GET_LABEL_LIST = 40,
  HS_GET_LABEL_BY_LABEL_NO = 41,
  HS_SET_LABEL = 42,
  HS_DELETE_LABEL = 43,
  HS_SAVE_ITEM_AS_FILE_BY_KEY = 44,
  HS_SAVE_ITEM_AS_FILE_BY_ID = 45,
  HS_SET_ITEM_BY_KEY = 46,
  // This engine's own: the facets' grouped count, so that a page never
  // carries the ids of every match (HS_MAX_QUERY_COUNT would cut them).
  HS_COUNT_FIELD_VALUES = 47,
  // The same for several fields over one search (HS_MAX_GROUP_FIELDS).
  HS_COUNT_FIELD_GROUPS = 48,
  // The fields of several items (HS_MAX_READ_IDS) in one request, each
  // read as HS_GET_BY_ID reads it: a page's rows in one round trip.
  HS_GET_BY_IDS = 49,
  HS_KEEP_OPEN = 64,
};

// The installation's pass phrase (HS_PASS_LENGTH characters and a NUL) into
// out; 1 when it came from the setting, 0 when the default stands in.
int hsReadPassPhrase(char out[HS_PASS_LENGTH + 1]);
// The server's pass phrase into out: the setting's (1), or else one made at
// random and stored as the setting (2), or made but not stored (0: no
// client can learn it).
int hsEnsurePassPhrase(char out[HS_PASS_LENGTH + 1]);
// Whether the first HS_PASS_LENGTH bytes agree; time independent of where
// they differ.
bool hsSamePassPhrase(const char* a, const char* b);
// The number of names in a field list: runs of characters other than blank
// and tab.
int hsCountFields(const char* text, size_t length);
// The index-setting DWORD name, or fallback when it is missing.
int hsReadIndexSetting(const char* name, int fallback);

#endif
