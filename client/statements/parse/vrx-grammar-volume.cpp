// The grammars of the volume statements (see vrx-grammars.h).
#include <limits.h>
#include <string.h>
#include <strings.h>

#include <initializer_list>

#include "client/statements/parse/vrx-grammars.h"
#include "sys/sy-file.h"

namespace {

// The longest source host of COPY VOLUME.
constexpr int kHostMax = 511;

// Args slots are integers wide enough for a pointer; the text itself is not copied, so it must
// live as long as the node is used.
intptr_t slot(const char* text) { return (intptr_t)text; }

// Looks without consuming: a caller that sees its word must still read it.
bool peek(T_VRX_PARSER* p, const char* word) { return vrx_lexer_peek_word(&p->lexer, word); }

// Each keyword in turn.
int expect_all(char* err, T_VRX_PARSER* p, std::initializer_list<const char*> words) {
  // Stops at the first word that does not match; the words before it are already consumed, so this
  // cannot be used to try out an optional phrase. Peek at the first word beforehand.
  for (const char* w : words) {
    int rc = vrx_parse_expect(err, p, w);
    if (rc < 0) return rc;
  }
  return 0;
}

// n times the unit, refused when it does not fit 32 bits.
int scaled(char* err, T_VRX_PARSER* p, int n, int64_t unit, const char* what, intptr_t* out) {
  // The product is formed in 64 bits, so it cannot overflow before the range test. With unit
  // 1048576, n = 2047 gives 2146435072 and passes, while 2048 gives 2147483648, one above INT_MAX,
  // and is refused. A negative n is refused as well, and *out is written only on success.
  int64_t v = (int64_t)n * unit;
  if (v > INT_MAX || v < 0) return vrx_parse_message(err, p, "%s too large.", what);
  *out = (intptr_t)v;
  return 0;
}

// Shared by COMPARE and SWAP. The comparison is case-sensitive, so "Main" and "main" count as two
// volumes. The slots are filled only once both names are read and found to differ.
int two_distinct_volumes(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  char *a = nullptr, *b = nullptr;
  int rc;
  if ((rc = vrx_parse_name(err, p, &a)) < 0 || (rc = vrx_parse_name(err, p, &b)) < 0) return rc;
  if (strcmp(a, b) == 0) return vrx_parse_message(err, p, "volume name duplicated.");
  node->args[0] = slot(a);
  node->args[1] = slot(b);
  return 0;
}

// "keyword = word" with the word one of two: 1 for the first, 0 for the
// second.
int choice(char* err, T_VRX_PARSER* p, const char* keyword, const char* yes, const char* no, const char* message,
           intptr_t* out) {
  // The keyword is consumed here, so callers only peek at it. On a word that is neither choice
  // *out keeps its value, and both words match in any case.
  int rc;
  char* word = nullptr;
  if ((rc = expect_all(err, p, {keyword, "="})) < 0 || (rc = vrx_parse_name(err, p, &word)) < 0) return rc;
  if (strcasecmp(word, yes) == 0)
    *out = 1;
  else if (strcasecmp(word, no) == 0)
    *out = 0;
  else
    return vrx_parse_message(err, p, "%s", message);
  return 0;
}

// RECOVER and UNRECOVER share this grammar, and nothing stored here tells them apart. Without BY
// FORCE the variant is left as it came.
int recover(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  int rc = vrx_parse_expect(err, p, "VOLUME");
  if (rc < 0) return rc;
  VrxToken t;
  if ((rc = vrx_parse_token(err, p, 0, &t)) < 0) return rc;
  if (strcasecmp(t.text, "BY") == 0) {
    if ((rc = vrx_parse_expect(err, p, "FORCE")) < 0) return rc;
    node->variant = 2;
  } else {
    // The token was read only to test for BY; it is put back so that the ";" check below still
    // finds it.
    vrx_lexer_unread_token(&p->lexer);
  }
  return vrx_parse_expect(err, p, ";");
}

}  // namespace

int vrx_parse_use_volume(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  int rc = vrx_parse_name(err, p, &node->text);
  return rc < 0 ? rc : vrx_parse_expect(err, p, ";");
}

int vrx_parse_create_volume(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  int rc;
  // The mode is 0 unless one of the two prefixes follows. They exclude each other: after IF NOT
  // EXISTS, a BY would be read as the volume name.
  node->args[0] = 0;
  if (peek(p, "IF")) {
    if ((rc = expect_all(err, p, {"IF", "NOT", "EXISTS"})) < 0) return rc;
    node->args[0] = 1;
  } else if (peek(p, "BY")) {
    if ((rc = expect_all(err, p, {"BY", "FORCE"})) < 0) return rc;
    node->args[0] = 2;
  }
  char* name = nullptr;
  if ((rc = vrx_parse_name(err, p, &name)) < 0) return rc;
  node->args[1] = slot(name);
  // Without INITIAL, args[2] is not written, so the 0 for no size must already be in the node.
  if (peek(p, "INITIAL")) {
    int n = 0;
    char* unit = nullptr;
    if ((rc = expect_all(err, p, {"INITIAL", "SIZE", "="})) < 0 || (rc = vrx_parse_required_number(err, p, &n)) < 0 ||
        (rc = vrx_parse_name(err, p, &unit)) < 0)
      return rc;
    // The factor converts to megabytes, and 0 marks an unknown unit. "INITIAL SIZE = 2 GB" stores
    // 2 * 1024 = 2048. The unit is required: a bare number fails when the name is read.
    int64_t factor = strcasecmp(unit, "MB") == 0   ? 1
                     : strcasecmp(unit, "GB") == 0 ? 1024
                     : strcasecmp(unit, "TB") == 0 ? 1048576
                                                   : 0;
    if (factor == 0) {
      char shown[64];
      return vrx_parse_message(err, p, "unknown unit '%s'.", sy_shorten_name(shown, sizeof shown, unit));
    }
    if ((rc = scaled(err, p, n, factor, "initial size", &node->args[2])) < 0) return rc;
  }
  return vrx_parse_expect(err, p, ";");
}

int vrx_parse_compare_volume(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  int rc = two_distinct_volumes(err, p, node);
  if (rc < 0) return rc;
  // Defaults for the optional parts, set before any of them is read. The parts are accepted in one
  // order only: SEGMENT, AGE, then the limit.
  node->args[2] = -1;
  // This slot holds a string literal, not parser memory, so whoever reads the node must not write
  // to it or free it.
  node->args[3] = slot("");
  node->args[4] = 1;
  if (peek(p, "SEGMENT")) {
    int n = 0;
    if ((rc = vrx_parse_expect(err, p, "SEGMENT")) < 0 || (rc = vrx_parse_required_number(err, p, &n)) < 0) return rc;
    node->args[2] = n;
  }
  if (peek(p, "AGE")) {
    if ((rc = vrx_parse_expect(err, p, "AGE")) < 0) return rc;
    node->args[3] = slot("AGE");
  }
  int limit = 1;
  if ((rc = vrx_parse_limit(err, p, &limit)) < 0) return rc;
  node->args[4] = limit;
  return vrx_parse_expect(err, p, ";");
}

// Takes no operands; the unused node keeps the signature the same as that of the other grammars.
int vrx_parse_show_volumes(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT*) { return vrx_parse_expect(err, p, ";"); }

// Reads the three source forms of COPY VOLUME. "//db1:5000/main" gives host "db1", port 5000 and
// name "main"; "/main" and "main" both give an empty host and port 0. The host is put together in
// a local buffer and copied at the end, so *host is set for the local forms too.
int vrx_parse_volume_address(char* err, T_VRX_PARSER* p, char** host, int* port, char** name) {
  char text[kHostMax + 1] = "";
  int length = 0;
  *port = 0;
  int rc;
  VrxToken t;
  if (vrx_lexer_peek_word(&p->lexer, "//")) {
    vrx_lexer_next_token(err, &p->lexer, 0, &t);
    for (;;) {
      if ((rc = vrx_parse_token(err, p, 0, &t)) < 0) return rc;
      if (t.kind == VRX_TOKEN_SYMBOL && strcmp(t.text, ":") == 0) break;
      // Checked before the copy: the buffer has kHostMax + 1 bytes, so a host of exactly 511
      // characters still leaves room for the closing zero.
      if (length + t.length > kHostMax) return vrx_parse_message(err, p, "host name too long.");
      memcpy(text + length, t.text, (size_t)t.length);
      length += t.length;
      text[length] = 0;
    }
    int n = 0;
    // The port is optional. Only a result of 0 carries a number; a positive one leaves *port at 0
    // and parsing goes on to the "/".
    rc = vrx_parse_number(err, p, &n);
    if (rc < 0) return rc;
    if (rc == 0) *port = n;
    if (!vrx_lexer_peek_word(&p->lexer, "/")) return vrx_parse_message(err, p, "'/' expected.");
    vrx_lexer_next_token(err, &p->lexer, 0, &t);
  } else if (vrx_lexer_peek_word(&p->lexer, "/")) {
    vrx_lexer_next_token(err, &p->lexer, 0, &t);
  }
  *host = vrx_parse_copy(p, text, length);
  if (*host == nullptr) return vrx_parse_message(err, p, "too many args %d (C282).", length + 1);
  return vrx_parse_name(err, p, name);
}

int vrx_parse_copy_volume(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  char *source = nullptr, *host = nullptr, *target = nullptr;
  int port = 0;
  int rc;
  if ((rc = vrx_parse_expect(err, p, "VOLUME")) < 0 || (rc = vrx_parse_volume_address(err, p, &host, &port, &source)) < 0 ||
      (rc = vrx_parse_expect(err, p, "TO")) < 0 || (rc = vrx_parse_name(err, p, &target)) < 0)
    return rc;
  // Only a source without a port is compared with the target; with a port, the same name may stand
  // on both sides.
  if (port == 0 && strcmp(source, target) == 0) return vrx_parse_message(err, p, "volume name duplicated.");
  node->args[0] = slot(source);
  node->args[1] = slot(host);
  node->args[2] = port;
  node->args[3] = slot(target);
  // Defaults for a copy without options: logging on, dirty reads allowed, a 4096-byte buffer. They
  // must be set before the options below, which overwrite them. The other option slots are written
  // only when their option appears.
  node->args[5] = 1;
  node->args[6] = 1;
  node->args[8] = 4096;
  // An empty host means a local source; BUFFER_SIZE and the receive rate are refused for it.
  bool remote = host[0] != 0;
  // The options are tried once each, in this order. One out of place, such as LOGGING after
  // DIRTY_READ, is not picked up and fails at the final ";".
  if (peek(p, "INCREMENTALLY")) {
    if ((rc = vrx_parse_expect(err, p, "INCREMENTALLY")) < 0) return rc;
    node->args[4] = 1;
    // Tested only inside INCREMENTALLY, so USING CHANGE LOG cannot be given alone.
    if (peek(p, "USING")) {
      if ((rc = expect_all(err, p, {"USING", "CHANGE", "LOG"})) < 0) return rc;
      node->args[7] = 1;
    }
  }
  if (peek(p, "LOGGING") &&
      (rc = choice(err, p, "LOGGING", "ON", "OFF", "ON|OFF expected.", &node->args[5])) < 0)
    return rc;
  if (peek(p, "DIRTY_READ") &&
      (rc = choice(err, p, "DIRTY_READ", "ALLOW", "DISALLOW", "ALLOW|DISALLOW expected.", &node->args[6])) < 0)
    return rc;
  if (peek(p, "BUFFER_SIZE")) {
    if ((rc = vrx_parse_expect(err, p, "BUFFER_SIZE")) < 0) return rc;
    if (!remote) return vrx_parse_message(err, p, "BUFFER_SIZE for remote use only.");
    int n = 0;
    if ((rc = vrx_parse_expect(err, p, "=")) < 0 || (rc = vrx_parse_required_number(err, p, &n)) < 0) return rc;
    // Without a suffix the number is in bytes. "BUFFER_SIZE = 64 KB" stores 64 * 1024 = 65536, and
    // 2048 MB is refused because it passes INT_MAX.
    int64_t unit = 1;
    if (peek(p, "KB")) unit = 1024;
    else if (peek(p, "MB")) unit = 1048576;
    if (unit != 1) vrx_parse_expect(err, p, unit == 1024 ? "KB" : "MB");
    if ((rc = scaled(err, p, n, unit, "buffer size", &node->args[8])) < 0) return rc;
  }
  if (peek(p, "RECV_VOLUME_BIT_RATE") || peek(p, "RECV_RATE")) {
    VrxToken t;
    // Two spellings lead here, so the token is taken whichever it was instead of expecting one
    // fixed word.
    vrx_lexer_next_token(err, &p->lexer, 0, &t);
    if (!remote) return vrx_parse_message(err, p, "RECV_RATE for remote use only.");
    int n = 0;
    if ((rc = vrx_parse_expect(err, p, "=")) < 0 || (rc = vrx_parse_required_number(err, p, &n)) < 0) return rc;
    node->args[9] = n;
  }
  // Unlike the two options above, this one is accepted for a local source as well.
  if (peek(p, "UPDATE_RATE")) {
    int n = 0;
    if ((rc = expect_all(err, p, {"UPDATE_RATE", "="})) < 0 || (rc = vrx_parse_required_number(err, p, &n)) < 0) return rc;
    node->args[10] = n;
  }
  return vrx_parse_expect(err, p, ";");
}

int vrx_parse_swap_volume(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  int rc = two_distinct_volumes(err, p, node);
  if (rc < 0) return rc;
  // args[2] is written only when TO ORIGINAL is present.
  if (peek(p, "TO")) {
    if ((rc = expect_all(err, p, {"TO", "ORIGINAL"})) < 0) return rc;
    node->args[2] = 1;
  }
  return vrx_parse_expect(err, p, ";");
}

int vrx_parse_recover_volume(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) { return recover(err, p, node); }

int vrx_parse_unrecover_volume(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) { return recover(err, p, node); }

int vrx_parse_attach_volume(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  char *name = nullptr, *value = nullptr;
  int rc;
  // The comma is required, and the slots are filled only after both operands have been read.
  if ((rc = vrx_parse_name(err, p, &name)) < 0 || (rc = vrx_parse_expect(err, p, ",")) < 0 ||
      (rc = vrx_parse_value(err, p, &value)) < 0)
    return rc;
  node->args[0] = slot(name);
  node->args[1] = slot(value);
  return vrx_parse_expect(err, p, ";");
}

int vrx_parse_create_change_log(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  char* name = nullptr;
  int rc;
  if ((rc = expect_all(err, p, {"FOR", "VOLUME"})) < 0 || (rc = vrx_parse_name(err, p, &name)) < 0) return rc;
  node->args[0] = slot(name);
  return vrx_parse_expect(err, p, ";");
}
