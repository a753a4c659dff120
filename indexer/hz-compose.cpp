/*
 * Turns one search request into the two texts the engine takes. composeQuery first builds the word
 * condition, then gathers the filters into one chain joined by AND, and puts the chain in brackets
 * behind the words, or uses it alone when there are none. The helpers return an empty text for a
 * filter that yields nothing, and addPiece drops it. The only failures are a table without a text
 * field and a label that cannot be resolved; unusable dates and field names are passed over
 * silently.
 */
#include "indexer/hz-compose.h"

#include <vector>

#include "indexer/hwzi.h"
#include "indexer/iz-text.h"
#include "indexer/ts-manager.h"

namespace {

bool given(const char* text) { return text != nullptr && *text != '\0'; }

std::string escaped(const std::string& value) {
  std::string out;
  escapeQueryLiteral(value.c_str(), out);
  return out;
}

// True for an empty text as well, so callers test given() first.
bool allDigits(const char* text) {
  for (const char* p = text; *p != '\0'; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}

// A field name the engine may be given: letters, digits and '_'.
bool isFieldName(const char* text) {
  if (!given(text)) return false;
  for (const char* p = text; *p != '\0'; ++p) {
    char c = *p;
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// Empty pieces are dropped, so ";a;;b" split at ";" gives "a" and "b". folderCondition relies on
// this when it reads the first and last character of a piece.
std::vector<std::string> splitAt(const std::string& text, const char* separators) {
  std::vector<std::string> pieces;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find_first_of(separators, at);
    if (end == std::string::npos) end = text.size();
    if (end > at) pieces.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return pieces;
}

void addPiece(std::string& text, const std::string& piece) {
  if (piece.empty()) return;
  if (!text.empty()) text += " AND ";
  text += piece;
}

// Null when the table has no text field, which composeQuery reports as an error. A title search is
// answered before the table id is looked at.
const char* textField(const QueryRequest& r) {
  if (r.titleOnly) return "TITLE";
  // By table id, HWZI_TABLE_DOC up to HWZI_TABLE_CHAT.
  static const char* const fields[] = {"DOC_TEXT_INDEX",  "ETC_TEXT_INDEX",  "MUL_TEXT_INDEX",
                                       "MAIL_TEXT_INDEX", "HIST_TEXT_INDEX", "CHAT_TEXT_INDEX"};
  static_assert(std::size(fields) == HWZI_TABLE_CHAT + 1 && HWZI_TABLE_DOC == 0);
  return r.tableId >= HWZI_TABLE_DOC && r.tableId <= HWZI_TABLE_CHAT ? fields[r.tableId] : nullptr;
}

// "doc, pdf" on the file volume becomes (EXT = 'DOC' OR EXT = 'PDF'). The parentheses keep the OR
// from mixing with the AND that joins the other filters. Only ASCII letters are raised.
std::string extensionCondition(int volumeId, const char* list) {
  std::string upper = list;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  std::vector<std::string> pieces = splitAt(upper, " ,;|");
  if (pieces.empty()) return "";
  const char* field = volumeId == HWZI_VOLUME_MAIL ? "A_EXT" : "EXT";
  std::string text = "(";
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) text += " OR ";
    text += std::string(field) + " = '" + escaped(pieces[i]) + "'";
  }
  return text + ")";
}

std::string folderCondition(int volumeId, const char* list) {
  std::vector<std::string> pieces = splitAt(list, ";");
  if (pieces.empty()) return "";
  std::string text = "(";
  for (size_t i = 0; i < pieces.size(); ++i) {
    std::string piece = pieces[i];
    if (i > 0) text += " OR ";
    if (volumeId == HWZI_VOLUME_HIST) {
      if (piece.back() == '/') piece.pop_back();
      text += "KEY = '*" + escaped(piece) + "*' BOOLEAN";
    } else if (volumeId == HWZI_VOLUME_FILE || piece[0] == '/') {
      if (piece.back() == '/') piece.pop_back();
      text += "KEY = '" + escaped(piece) + "/*' BOOLEAN";
    } else {
      if (piece.back() == '\\') piece.pop_back();
      // This separator does not pass through escaped(); the literal puts two backslashes into the
      // where text.
      text += "KEY = '" + escaped(piece) + "\\\\*' BOOLEAN";
    }
  }
  return text + ")";
}

// Looks only at the entries the volume reads, so a value in a later slot does not count, and an
// unknown volume is always empty.
bool fieldConditionsEmpty(const QueryRequest& r) {
  if (r.conditions == nullptr) return true;
  for (int i = 0; i < hwziConditionCount(r.volumeId); ++i)
    if (given(r.conditions->value[i])) return false;
  return true;
}

// Needs r.conditions to be non-null, which the fieldConditionsEmpty test in composeQuery ensures.
// On failure, out may hold the pieces added so far.
int fieldCondition(const QueryRequest& r, const LabelLookup& label, std::string& out, std::string& err) {
  const char* const* v = r.conditions->value;
  auto labelPiece = [&](const char* name) -> int {
    std::string number;
    // An empty lookup is tested first because calling an empty std::function throws.
    if (!label || label(name, number, err) != 0) {
      if (!label) err = "no label table";
      return 1;
    }
    addPiece(out, "LABEL = '" + escaped(number) + "'");
    return 0;
  };
  if (given(v[0])) addPiece(out, "TYPE = '" + escaped(v[0]) + "'");
  switch (r.volumeId) {
    case HWZI_VOLUME_FILE:
      if (given(v[1])) addPiece(out, "CHATTER = '" + escaped(v[1]) + "' ALLWORD");
      if (given(v[2]) && labelPiece(v[2]) != 0) return 1;
      break;
    case HWZI_VOLUME_MAIL:
      if (given(v[1])) addPiece(out, "SENDER = '" + escaped(v[1]) + "' ALLWORDTHRUINDEX");
      if (given(v[2])) addPiece(out, "RECEIVER = '" + escaped(v[2]) + "' ALLWORDTHRUINDEX");
      if (given(v[3]) && labelPiece(v[3]) != 0) return 1;
      if (given(v[4])) {
        std::string kind = v[4];
        std::string piece = " ( M_TYPE = '" + escaped(kind) + "'";
        // Kind "O" gives ( M_TYPE = 'O' OR M_TYPE = 'S' ).
        if (kind == "O") piece += " OR M_TYPE = 'S'";
        if (kind == "E") piece += " OR M_TYPE = 'L'";
        addPiece(out, piece + " ) ");
      }
      break;
    case HWZI_VOLUME_HIST:
      if (given(v[1])) addPiece(out, "URL = '" + escaped(v[1]) + "'");
      if (given(v[2]) && labelPiece(v[2]) != 0) return 1;
      break;
  }
  return 0;
}

}  // namespace

// After a failure, where may already hold the word condition, so the texts are usable only when 0
// is returned.
int composeQuery(const QueryRequest& r, const LabelLookup& label, std::string& where, std::string& order,
                 std::string& err) {
  where.clear();
  order.clear();
  bool blank = isBlankText(r.words);
  bool history = r.volumeId == HWZI_VOLUME_HIST && !blank && r.historyCacheCountLimit > 1;
  if (!blank) {
    const char* field = textField(r);
    if (field == nullptr) {
      err = "no such table ID";
      return 1;
    }
    std::string condition = std::string(field) + " = '" + escaped(r.words) + "' ALLWORDTHRUINDEX";
    // Excluded words only narrow a word condition; without words they have no effect.
    if (given(r.excludedWords))
      condition += std::string(" AND NOT ") + field + " = '" + escaped(r.excludedWords) + "' ANYWORD";
    where = history ? "[URL IN HIST.{URL|<" + condition + ">}]" : "[" + condition + "]";
  }

  std::string filter;
  if (given(r.fileType))
    addPiece(filter, std::string(r.volumeId == HWZI_VOLUME_MAIL ? "A_FILE_TYPE" : "FILE_TYPE") + " = '" + escaped(r.fileType) + "'");
  if (given(r.extensions)) addPiece(filter, extensionCondition(r.volumeId, r.extensions));
  if (given(r.folders)) addPiece(filter, folderCondition(r.volumeId, r.folders));
  // The time of day is appended so that both bounds include their whole day: 20240305 gives
  // 20240305000000 here and 20240305235959 as the upper bound.
  if (given(r.dateFrom) && allDigits(r.dateFrom)) addPiece(filter, std::string("TIME >= ") + r.dateFrom + "000000");
  if (given(r.dateTo) && allDigits(r.dateTo)) addPiece(filter, std::string("TIME <= ") + r.dateTo + "235959");
  if (!fieldConditionsEmpty(r)) {
    std::string piece;
    if (fieldCondition(r, label, piece, err) != 0) return 1;
    addPiece(filter, piece);
  }
  if (!filter.empty()) where = where.empty() ? filter : where + " AND [" + filter + "]";

  const char* direction = r.descending ? " DESC" : " ASC";
  // Grouping wins over ordering. These names stand unquoted in the text, hence the character
  // check; a refused or missing name falls through to the next choice.
  if (isFieldName(r.groupField))
    order = std::string(" GROUP BY ") + r.groupField + direction;
  else if (isFieldName(r.orderField))
    order = std::string(" ORDER BY ") + r.orderField + direction;
  else
    order = " weight by TITLE = 600";
  return 0;
}
