// The result decoders of the stubs: each reads the results of one opcode
// from a reply whose head was read (rpc_reply_head), into the caller's
// outputs, and is a plain function over the reply's bytes so that the
// fuzz program drives it without a socket.
//
// Every decoder checks each field against the reply's length and every
// count and text against the capacity the request named before anything
// is stored; it returns 0, or -1 with "RPC packet format error." and the
// outputs written as far as the fields before the bad one. Pointer
// results point into the reply.
#ifndef CLIENT_RPC_VRXC_RPC_DECODE_H
#define CLIENT_RPC_VRXC_RPC_DECODE_H

#include "client/local/vrxc-local.h"
#include "client/rpc/rpc-wire.h"
#include "client/rpc/vrxc-rpc.h"

int vrxc_decode_int(char* err, RpcReader* r, int32_t* value);
int vrxc_decode_two_ints(char* err, RpcReader* r, int* first, int* second);
// 2002: the text cut to RPC_SYS_INFO_SIZE bytes with its NUL.
int vrxc_decode_sys_info(char* err, RpcReader* r, char* out);
// 2003: the eleven results; the volume name must fit RPC_VOLUME_NAME_SIZE
// and the output length be the output text's count less one.
int vrxc_decode_statement(char* err, RpcReader* r, VrxcRpcStatement* st);
// 6000, 6001: a text copied into out (size bytes), then an int.
int vrxc_decode_text_and_int(char* err, RpcReader* r, char* out, int size, int* value);
// 5037: a length L, then the text of L + 1 bytes copied into out (size).
int vrxc_decode_cooked_query(char* err, RpcReader* r, char* out, int size, int* length);
// 6002: at most max pairs (more end the list there); each alias copied
// with its NUL and one more zero byte into buffer (size bytes) while it
// fits; *count the pairs stored.
int vrxc_decode_term_aliases(char* err, RpcReader* r, int* count, char** aliases, int* lengths, char* buffer, int size,
                             int max);
// 4004: n names, their pointer array (8 bytes an entry) laid at the start
// of the reply's own bytes, over the head and the reserved words.
int vrxc_decode_table_names(char* err, RpcReader* r, uint8_t* reply, char*** names, int* count);
// 5004: the six counts into d's count outputs (as the table gave them),
// then the texts into d's arrays, which hold the capacities given; a
// count above its capacity fails with "table description changed;
// describe it again." and no pointer stored.
int vrxc_decode_description(char* err, RpcReader* r, const VrxcTableDescription* d, const int32_t capacity[4],
                            int32_t counts[4]);
// 5019, 5033: k values into values/lengths, k at most slots.
int vrxc_decode_values(char* err, RpcReader* r, int slots, char** values, int* lengths);
// 5026: ids (capacity count), the total, and the text into text (size)
// when text is given.
int vrxc_decode_selection(char* err, RpcReader* r, int* ids, int count, int* returned, int* total, char* text,
                          int text_size);
// 5022: pairs of row id and rank (ranks may be null: read past).
int vrxc_decode_ranked(char* err, RpcReader* r, int* ids, unsigned int* ranks, int count, int* returned, int* total,
                       char* text, int text_size);
// 5025.
int vrxc_decode_search(char* err, RpcReader* r, int* ids, unsigned int* ranks, int count, int* returned, int* total,
                       char* keyword_text, int* keyword_length, int keyword_size);
// 5023 (slots first) and 5024 (slots after the hits).
struct VrxcQxOutputs {
  int* ids;
  unsigned int* ranks;
  int* match_numbers;
  int* returned;
  int* total;
  int count;          // capacity of the three hit arrays
  int keyword_limit;  // capacity of keywords and keyword_lengths
  char** keywords;
  int* keyword_lengths;
  int* keyword_count;
  int keyword_size;  // room of each keywords[i]
};
int vrxc_decode_qx(char* err, RpcReader* r, const VrxcQxOutputs* o, bool slots_first);
// 5027.
int vrxc_decode_entries(char* err, RpcReader* r, int max_keys, int max_records, int key_size, char** keys,
                        int** record_lists, int* key_count, int* record_counts);
// 5038: clusters into labels (label_size each), member lists (members
// each) and their counts, at most clusters of them.
int vrxc_decode_clusters(char* err, RpcReader* r, int clusters, int label_size, int members, int* count, char** labels,
                         int** member_lists, int* member_counts);

#endif
