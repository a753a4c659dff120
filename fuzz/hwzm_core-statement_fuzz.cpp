// Statement text as the lexer and the parser core read it: every statement
// of the input is parsed until the end or the first failure, in normal and
// in raw mode, and each token is stepped back over and read again. Nothing
// may crash, leak or read outside the text.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "client/hwzm.h"
#include "client/statements/parse/vrx-parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char err[VRXC_ERROR_BUFFER_SIZE];
  T_VRX_PARSER p;
  if (vrx_parser_init(err, &p) < 0) return 0;
  vrx_parser_open_string(&p, (const char*)data, (int64_t)size);
  T_VRX_STATEMENT node;
  for (int i = 0; i < 1000 && vrx_parse_statement(err, &p, &node) == 0; i++) {
  }
  for (int raw = 0; raw < 2; raw++) {
    vrx_lexer_open_string(&p.lexer, (const char*)data, (int64_t)size);
    VrxToken t;
    while (vrx_lexer_next_token(err, &p.lexer, raw, &t) == 0) {
      int64_t end = vrx_lexer_offset(&p.lexer);
      vrx_lexer_unread_token(&p.lexer);
      if (vrx_lexer_next_token(err, &p.lexer, raw, &t) != 0 || vrx_lexer_offset(&p.lexer) != end) __builtin_trap();
      char copy[64];
      int64_t first = end > 32 ? end - 32 : 0;
      if (end > 0 && vrx_lexer_copy_text(&p.lexer, copy, first, end - 1) != 0) __builtin_trap();
    }
  }
  vrx_parser_free(&p);
  return 0;
}
