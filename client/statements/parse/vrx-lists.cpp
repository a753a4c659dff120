// List clauses of the statement grammars (see vrx-lists.h).
#include "client/statements/parse/vrx-lists.h"

#include <string.h>
#include <strings.h>

#include <string>

#include "client/hwzm.h"

int vrx_parse_name_list(char* err, T_VRX_PARSER* p, const char* separator, std::vector<char*>* names) {
  for (;;) {
    if (!vrx_lexer_peek_kind(&p->lexer, VRX_TOKEN_WORD)) {
      // The end of the input, or a token that ends the list.
      char scratch[VRXC_ERROR_BUFFER_SIZE];
      VrxToken t;
      int rc = vrx_lexer_next_token(scratch, &p->lexer, 0, &t);
      if (rc == 1) {
        vrx_parse_message(err, p, "unexpected end of input.");
        return -16;
      }
      if (rc < 0) return vrx_parse_message(err, p, "%s", scratch);
      vrx_lexer_unread_token(&p->lexer);
      return 0;
    }
    char* name = nullptr;
    int rc = vrx_parse_name(err, p, &name);
    if (rc < 0) return rc;
    names->push_back(name);
    if (separator == nullptr) continue;
    VrxToken t;
    rc = vrx_lexer_next_token(err, &p->lexer, 0, &t);
    if (rc == 1) {
      vrx_parse_message(err, p, "unexpected end of input.");
      return -16;
    }
    if (rc < 0) return rc;
    if (strcasecmp(t.text, separator) != 0) {
      vrx_lexer_unread_token(&p->lexer);
      return 0;
    }
    // After a separator a token that is no word ends the list, the
    // separator staying read.
    if (!vrx_lexer_peek_kind(&p->lexer, VRX_TOKEN_WORD)) return 0;
  }
}

int vrx_parse_join(char* err, T_VRX_PARSER* p, const char* separator, const std::vector<char*>& texts, char** out) {
  std::string joined;
  for (size_t i = 0; i < texts.size(); i++) {
    if (i > 0 && separator != nullptr) joined += separator;
    joined += texts[i];
  }
  char* c = vrx_parse_copy(p, joined.data(), (int)joined.size());
  if (c == nullptr) return vrx_parse_message(err, p, "too many args %d (C287).", (int)joined.size() + 1);
  *out = c;
  return 0;
}

void* vrx_parse_alloc(T_VRX_PARSER* p, size_t n) {
  if (n > 32768 - 8) return nullptr;
  char* raw = (char*)sy_mbl_alloc(&p->node_pool, (int32_t)n + 8);
  if (raw == nullptr) return nullptr;
  return (void*)(((uintptr_t)raw + 7) & ~(uintptr_t)7);
}
