// ts2_session_cook_user_query: the keywords of a user's query. There is no
// frame: the session handle takes no part, and the error buffer is used
// directly (a null one is refused with -1, as nothing could carry a text).
#include "src-ts/hwzl.h"
#include "src-ts/ts-api-table.h"
#include "src-ts2/qx-cook-query.h"

int ts2_session_cook_user_query(char* err, int session, char* keyword_text, int* keyword_length, char* query,
                                int keyword_size, int mode, int language, int charset, int compound_level) {
  if (err == nullptr) return -1;
  err[0] = '\0';
  return cook_user_query(err, session, keyword_text, keyword_length, query, keyword_size, mode,
                         api_default_language(language), api_default_charset(charset), compound_level);
}
