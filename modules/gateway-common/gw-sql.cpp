// Quoting and the HANDLING text.
#include "modules/gateway-common/gw-sql.h"

// Builds quoted SQL text for an outside database and takes a HANDLING text apart into an action
// for one kind of change. gw_select_text quotes each column as a single part but splits the table
// name at its dots, so a dot in a column stays inside its quotes. An empty quote mark turns
// quoting off throughout.
std::string gw_quote_part(std::string_view part, std::string_view q) {
  std::string out(q);
  if (q.empty()) return std::string(part);
  for (size_t i = 0; i < part.size();) {
    // A quote mark within the part is doubled so that it cannot end the quoted name: with q as ",
    // the part a"b becomes "a""b". The mark may be longer than one character, so the index skips
    // all of it.
    if (part.compare(i, q.size(), q) == 0) {
      out += q;
      out += q;
      i += q.size();
    } else {
      out.push_back(part[i++]);
    }
  }
  out += q;
  return out;
}

// Every dot separates parts, and each part is quoted on its own: S.T with q as " gives "S"."T". An
// empty part still yields a pair of quote marks.
std::string gw_quote_name(std::string_view name, std::string_view q) {
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t dot = name.find('.', start);
    out += gw_quote_part(name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start), q);
    if (dot == std::string_view::npos) break;
    out += '.';
    start = dot + 1;
  }
  return out;
}

// Tells whether a name can stand without quotes. Each part between dots must be non-empty and not
// begin with a digit, so "A..B", "A." and "" are refused.
bool gw_plain_name(std::string_view name) {
  size_t start = 0;
  for (;;) {
    size_t dot = name.find('.', start);
    std::string_view part = name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty() || (part[0] >= '0' && part[0] <= '9')) return false;
    for (char c : part) {
      const unsigned char u = static_cast<unsigned char>(c);
      // Bytes from 0x80 up pass, which lets the letters of a UTF-8 name through without decoding
      // them.
      const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
                         u == '$' || u >= 0x80;
      if (!plain) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

std::string gw_select_text(const std::vector<std::string>& columns, std::string_view table, std::string_view condition,
                           std::string_view q) {
  std::string sql = "SELECT ";
  for (size_t i = 0; i < columns.size(); i++) sql += (i ? ", " : "") + gw_quote_part(columns[i], q);
  sql += " FROM " + gw_quote_name(table, q);
  // A condition of blanks alone adds no WHERE. The parentheses keep an OR inside it together
  // should more text be joined on.
  if (condition.find_first_not_of(" \t\r\n") != std::string_view::npos) sql += " WHERE (" + std::string(condition) + ")";
  return sql;
}

namespace {

// The match is exact and in upper case; an unknown word leaves the action unset.
bool action_of(std::string_view word, GwHandlingAction* a) {
  if (word == "INSERT") *a = GwHandlingAction::kInsert;
  else if (word == "UPDATE") *a = GwHandlingAction::kUpdate;
  else if (word == "IGNORE") *a = GwHandlingAction::kIgnore;
  else if (word == "FAIL") *a = GwHandlingAction::kFail;
  else return false;
  return true;
}

}  // namespace

// Reads text, change and action, each ended by "###". "NOTE###INSERT###UPDATE###" sets on_insert
// to kUpdate and the text to "NOTE". An empty input succeeds and changes nothing; a failure also
// leaves h as it was, since the action is checked before anything is stored.
bool gw_parse_handling(std::string_view text, GwHandling* h, std::string* err) {
  static constexpr std::string_view kMark = "###";
  if (text.empty()) return true;
  // The length test comes first because the subtraction after it would wrap round for a text
  // shorter than one mark.
  if (text.size() < 3 * kMark.size() || text.substr(text.size() - kMark.size()) != kMark) {
    *err = "bad HANDLING text.";
    return false;
  }
  std::string_view rest = text.substr(0, text.size() - kMark.size());
  // Searching from the right lets the leading text hold "###" itself: only the last two fields are
  // fixed words.
  size_t by_at = rest.rfind(kMark);
  if (by_at == std::string_view::npos) {
    *err = "bad HANDLING text.";
    return false;
  }
  const std::string_view by = rest.substr(by_at + kMark.size());
  rest = rest.substr(0, by_at);
  size_t on_at = rest.rfind(kMark);
  if (on_at == std::string_view::npos) {
    *err = "bad HANDLING text.";
    return false;
  }
  const std::string_view on = rest.substr(on_at + kMark.size());
  GwHandlingAction a;
  if (!action_of(by, &a)) {
    *err = "unknown HANDLING action '" + std::string(by.substr(0, 16)) + "'.";
    return false;
  }
  if (on == "INSERT") h->on_insert = a;
  else if (on == "UPDATE") h->on_update = a;
  else if (on == "DELETE") h->on_delete = a;
  else {
    *err = "unknown HANDLING change '" + std::string(on.substr(0, 16)) + "'.";
    return false;
  }
  h->text = std::string(rest.substr(0, on_at));
  return true;
}
