// SQL text made from statement text, for the database programs.
//
// Names the user wrote (tables, columns) reach SQL only as quoted
// identifiers: a dotted name is quoted part by part with the database's
// identifier quote (a backtick for MariaDB, SQL_IDENTIFIER_QUOTE_CHAR for an
// ODBC driver), an embedded quote doubled. Key values, limits and ids are
// bound as parameters, never written into the text. The SELECT text of a
// statement is the condition of one prepared statement, placed as
// "WHERE (...)"; the programs run it in a read-only transaction they roll
// back and never allow several statements.
//
// The HANDLING text is "%s###%s###%s###" of the statement's quoted text,
// its ON word and its BY word. The quoted text may itself hold "###", so
// the text is read from the right.
#ifndef MODULES_GATEWAY_COMMON_GW_SQL_H
#define MODULES_GATEWAY_COMMON_GW_SQL_H

#include <string>
#include <string_view>
#include <vector>

#include "modules/gateway-common/gw-vectors.h"

// One identifier part quoted with q (embedded q doubled).
std::string gw_quote_part(std::string_view part, std::string_view q);
// A name that may be dotted ("db.table"), each part quoted.
std::string gw_quote_name(std::string_view name, std::string_view q);
// Whether every part of a name that may be dotted can stand in SQL
// unquoted: letters, digits, "_", "$" and the bytes of UTF-8 characters,
// not beginning with a digit. A source that offers no identifier quote takes
// only such names: anything else would be read as SQL.
bool gw_plain_name(std::string_view name);
// "SELECT c1, c2 FROM t" with every name quoted, "WHERE (condition)" added
// when the condition is not empty.
std::string gw_select_text(const std::vector<std::string>& columns, std::string_view table, std::string_view condition,
                           std::string_view q);

// What a change of a kind does when the engine table disagrees (its key is
// there for an insert, missing for an update or a delete).
enum class GwHandlingAction { kInsert, kUpdate, kIgnore, kFail };
struct GwHandling {
  GwHandlingAction on_insert = GwHandlingAction::kUpdate;   // key already there
  GwHandlingAction on_update = GwHandlingAction::kInsert;   // key missing
  GwHandlingAction on_delete = GwHandlingAction::kIgnore;   // key missing
  std::string text;  // the statement's quoted text, shown in failures
};
// Reads a HANDLING text into h (keeping the defaults for an empty text);
// false with the reason for a text of another form.
bool gw_parse_handling(std::string_view text, GwHandling* h, std::string* err);

#endif
