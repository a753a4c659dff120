// The grammars of the utility statements: RUN, SYNC, ECHO, EXEC and PING
// (see vrx-grammars.h for the fields they fill).
#include <string.h>

#include <string>

#include "client/statements/parse/vrx-grammars.h"
#include "client/statements/parse/vrx-parser.h"

// Each grammar here picks up after its leading keywords, reads operands from the shared parser and
// ends by demanding the closing ";". A negative code from a step is handed straight back, so a
// node may be partly filled on failure. Text operands land either in node->text or, cast to
// intptr_t, in an args slot. PING gets its address from the host and port reader, which glues
// tokens together up to ":".
int vrx_parse_run(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  int rc = vrx_parse_value(err, p, &node->text);
  return rc < 0 ? rc : vrx_parse_expect(err, p, ";");
}

int vrx_parse_sync(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  // The peek leaves the word unread and has already matched it, so the result of the expect that
  // consumes it needs no check.
  if (vrx_lexer_peek_word(&p->lexer, "OUT")) {
    vrx_parse_expect(err, p, "OUT");
    node->args[0] = 1;
  }
  return vrx_parse_expect(err, p, ";");
}

int vrx_parse_echo(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  int rc = vrx_parse_string(err, p, &node->text);
  return rc < 0 ? rc : vrx_parse_expect(err, p, ";");
}

int vrx_parse_exec(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  char* command = nullptr;
  int rc = vrx_parse_string(err, p, &command);
  if (rc < 0) return rc;
  node->args[0] = (intptr_t)command;
  return vrx_parse_expect(err, p, ";");
}

// Spaces between host tokens vanish in the join. ":5000" has no token before the colon, so it
// gives an empty host and port 5000.
int vrx_parse_host_port(char* err, T_VRX_PARSER* p, char** host, int* port) {
  std::string joined;
  VrxToken t;
  for (;;) {
    int rc = vrx_parse_token(err, p, 0, &t);
    if (rc != 0) return rc;
    // The kind is tested too, so a ":" held in another kind of token becomes part of the host
    // instead of ending it.
    if (t.kind == VRX_TOKEN_SYMBOL && strcmp(t.text, ":") == 0) break;
    joined.append(t.text, (size_t)t.length);
    // The design gathered the host in 512 characters and left a longer one
    // open; it is refused before it grows without bound.
    if (joined.size() > (size_t)VRX_MAX_HOST_LENGTH)
      return vrx_parse_message(err, p, "host name too long (at most %d characters).", VRX_MAX_HOST_LENGTH);
  }
  // The string dies on return, so the caller gets a copy made through the parser.
  char* copy = vrx_parse_copy(p, joined.data(), (int)joined.size());
  if (copy == nullptr) return vrx_parse_message(err, p, "too many args %d (C252).", (int)joined.size() + 1);
  *host = copy;
  return vrx_parse_required_number(err, p, port);
}

int vrx_parse_ping(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  char* host = nullptr;
  int port = 0;
  int rc = vrx_parse_host_port(err, p, &host, &port);
  if (rc < 0) return rc;
  node->args[0] = (intptr_t)host;
  node->args[1] = port;
  // Without LIMIT, args[2] is not written, so the 0 that stands for no limit must already be in
  // the node.
  if (vrx_lexer_peek_word(&p->lexer, "LIMIT")) {
    vrx_parse_expect(err, p, "LIMIT");
    int limit = 0;
    if ((rc = vrx_parse_required_number(err, p, &limit)) < 0) return rc;
    node->args[2] = limit;
  }
  return vrx_parse_expect(err, p, ";");
}

int vrx_parse_extract_features(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  int record = 0, rc;
  if ((rc = vrx_parse_expect(err, p, "FROM")) < 0 || (rc = vrx_parse_expect(err, p, "RECORD")) < 0 ||
      (rc = vrx_parse_required_number(err, p, &record)) < 0)
    return rc;
  char* name = nullptr;
  // Anything but a word here means no name was given; an empty copy is stored in place of null,
  // and the token is left for the ";" check.
  if (vrx_lexer_peek_kind(&p->lexer, VRX_TOKEN_WORD)) {
    if ((rc = vrx_parse_name(err, p, &name)) < 0) return rc;
  } else if ((name = vrx_parse_copy(p, "", 0)) == nullptr) {
    return vrx_parse_message(err, p, "too many args 1 (C288).");
  }
  node->args[0] = record;
  node->args[1] = (intptr_t)name;
  return vrx_parse_expect(err, p, ";");
}
