// Reading crawler and import vectors and the watcher's parameter lists.
#include "modules/gateway-common/gw-vectors.h"

#include <map>
#include <sstream>

#include "modules/gateway-common/gw-args.h"
#include "src-ts/hwzl.h"

namespace {

// Upper bound for parse_port; the lower bound there is 1, so port 0 is refused like any other bad
// number.
constexpr int kMaxPort = 65535;

// The number is read into a long long and narrowed only after the range check, so the cast cannot
// lose anything. On failure *port keeps its old value.
bool parse_port(const std::string& text, int* port) {
  long long v = 0;
  if (!gw_parse_int(text, 1, kMaxPort, &v)) return false;
  *port = static_cast<int>(v);
  return true;
}

// An empty word counts as INSERT, and the comparison is case-sensitive, so "insert" is refused.
// *op is left alone on failure.
bool parse_operation(const std::string& word, GwOperation* op) {
  if (word == "INSERT" || word.empty()) *op = GwOperation::kInsert;
  else if (word == "UPDATE") *op = GwOperation::kUpdate;
  else if (word == "DELETE") *op = GwOperation::kDelete;
  else return false;
  return true;
}

// Only an entry equal to the placeholder as a whole is replaced; any other text, even an empty
// one, is itself the password.
std::string password_of(const std::string& entry, const std::string& secret) {
  return entry == kGwSecretEntry ? secret : entry;
}

// The constant false lets a parser set its message and leave in one return statement.
bool fail(std::string* err, const std::string& text) {
  *err = text;
  return false;
}

// The composed entries 3 to 5 of a crawler vector: one word a field each.
bool crawler_fields(const std::vector<std::string>& argv, long long nf, GwImportJob* job, std::string* err) {
  // Three parallel lists: index i in each describes the same field.
  std::vector<std::string> rights, formats, lefts;
  if (!gw_split_composed(argv[3], &rights, err) || !gw_split_composed(argv[4], &formats, err) ||
      !gw_split_composed(argv[5], &lefts, err))
    return false;
  // The sizes must match nf exactly, not just reach it, because the loop below indexes all three
  // lists by nf. With nf 2, lists of 2, 2 and 3 names fail.
  if ((long long)rights.size() != nf || (long long)formats.size() != nf || (long long)lefts.size() != nf)
    return fail(err, "field lists do not hold " + std::to_string(nf) + " names each.");
  for (long long i = 0; i < nf; i++) {
    if (formats[i] != "HTML" && formats[i] != "PLAIN") return fail(err, "unknown field format '" + formats[i].substr(0, 16) + "'.");
    if (rights[i].empty() || lefts[i].empty()) return fail(err, "empty field name.");
    // The brace order follows GwField: right, format, left.
    job->fields.push_back({rights[i], formats[i], lefts[i]});
  }
  return true;
}

}  // namespace

namespace {

// A decimal code, a kernel name through intern, or 0 for the empty text.
bool kernel_code(const std::string& text, int (*intern)(const char*), int* code) {
  long long v = 0;
  // Empty text is settled first, so it gives code 0 and never reaches intern as a name.
  if (text.empty()) {
    *code = 0;
    return true;
  }
  // Digits are tried before names. A number outside 0 to 255, such as "300", is not refused at
  // this point but handed to intern as if it were a name.
  if (gw_parse_int(text, 0, 255, &v)) {
    *code = static_cast<int>(v);
    return true;
  }
  // A negative result means an unknown name; *code is then left unset for the caller to report.
  int c = intern(text.c_str());
  if (c < 0) return false;
  *code = c;
  return true;
}

}  // namespace

bool gw_language_code(const std::string& text, int* code) { return kernel_code(text, ts_intern_language, code); }
bool gw_charset_code(const std::string& text, int* code) { return kernel_code(text, ts_intern_charset, code); }

// Splits the composed entries 1, 2 and 6 into option maps, copies them into the job, then reads
// the field lists and the single entries 7 to 9. Errors are found along the way, so after false
// the job may be half filled, password included, and must not be run.
bool gw_parse_crawler_vector(const std::vector<std::string>& argv, GwCrawlerForm form, const std::string& secret,
                             GwImportJob* job, std::string* err) {
  constexpr size_t kEntries = 10;
  *job = GwImportJob();
  // The exact size is what makes the fixed subscripts up to argv[9] valid.
  if (argv.size() != kEntries) return fail(err, "crawler vector of " + std::to_string(argv.size()) + " entries.");
  std::vector<std::string> words;
  std::map<std::string, std::string> engine, source, counts;
  if (!gw_split_composed(argv[1], &words, err) || !gw_option_pairs(words, {"host", "port", "volume", "table"}, &engine, err))
    return false;
  // The form decides which option names are handed to gw_option_pairs for the source: MYSQL has a
  // host and a database, ORACLE a tns and no database.
  const std::vector<std::string> source_names = form == GwCrawlerForm::kMysql
                                                    ? std::vector<std::string>{"host", "user", "password", "database", "table"}
                                                    : std::vector<std::string>{"tns", "user", "password", "table"};
  if (!gw_split_composed(argv[2], &words, err) || !gw_option_pairs(words, source_names, &source, err)) return false;
  if (!gw_split_composed(argv[6], &words, err) ||
      !gw_option_pairs(words, {"field", "limit", "language", "charset"}, &counts, err))
    return false;
  job->engine_host = engine["host"];
  if (!parse_port(engine["port"], &job->engine_port)) return fail(err, "bad engine port.");
  job->volume = engine["volume"];
  job->table = engine["table"];
  // Both forms end up in the same member, so a later reader of job->source need not know which
  // option it came from.
  job->source = form == GwCrawlerForm::kMysql ? source["host"] : source["tns"];
  job->user = source["user"];
  job->password = password_of(source["password"], secret);
  job->database = form == GwCrawlerForm::kMysql ? source["database"] : "";
  job->outside_table = source["table"];
  long long nf = 0, limit = 0, language = 0, charset = 0;
  // Language and charset must be decimal codes here; kernel names are taken only through
  // gw_language_code and gw_charset_code. The bound of 255 also makes the int casts below
  // lossless.
  if (!gw_parse_int(counts["field"], 0, kGwMaxFields, &nf) || !gw_parse_int(counts["limit"], 0, kGwMaxCount, &limit) ||
      !gw_parse_int(counts["language"], 0, 255, &language) || !gw_parse_int(counts["charset"], 0, 255, &charset))
    return fail(err, "bad field count, limit, language or charset.");
  // Has to follow the reading of nf, which the three lists are measured against.
  if (!crawler_fields(argv, nf, job, err)) return false;
  job->limit = limit;
  job->language = static_cast<int>(language);
  job->charset = static_cast<int>(charset);
  job->select = gw_plain_entry(argv[7]);
  if (!parse_operation(gw_plain_entry(argv[8]), &job->operation)) return fail(err, "unknown operation word.");
  job->answer_path = gw_plain_entry(argv[9]);
  return true;
}

// Works by position: the field count in entry 13 fixes the length of the whole vector, and only
// when that length fits exactly are the entries copied. As with the crawler vector, a false return
// can leave the job partly filled.
bool gw_parse_import_vector(const std::vector<std::string>& argv, bool with_location, const std::string& secret,
                            GwImportJob* job, std::string* err) {
  constexpr size_t kFixed = 14;  // c1 .. Nf
  *job = GwImportJob();
  // Only a lower bound, enough to make v[0] to v[13] readable; the exact length is checked once nf
  // is known.
  if (argv.size() < kFixed) return fail(err, "import vector of " + std::to_string(argv.size()) + " entries.");
  std::vector<std::string> v;
  // Every entry is undone before any is looked at, so the password placeholder and the empty-name
  // checks compare plain text.
  for (const std::string& a : argv) v.push_back(gw_plain_entry(a));
  long long nf = 0, limit = 0, language = 0, charset = 0;
  if (!gw_parse_int(v[13], 0, kGwMaxFields, &nf)) return fail(err, "bad field count.");
  // Fixed part, three entries a field, the answer path and perhaps the location. With nf 2 and a
  // location that is 14 + 6 + 1 + 1 = 22: fields at 14 to 19, answer path at 20, location at 21.
  const size_t expected = kFixed + 3 * static_cast<size_t>(nf) + 1 + (with_location ? 1 : 0);
  if (v.size() != expected)
    return fail(err, "import vector of " + std::to_string(v.size()) + " entries, " + std::to_string(expected) + " expected.");
  job->source = v[0];
  job->engine_host = v[1];
  if (!parse_port(v[2], &job->engine_port)) return fail(err, "bad engine port.");
  job->volume = v[3];
  job->user = v[4];
  job->password = password_of(v[5], secret);
  job->outside_table = v[6];
  job->table = v[7];
  job->select = v[8];
  if (!parse_operation(v[9], &job->operation)) return fail(err, "unknown operation word.");
  if (!gw_parse_int(v[10], 0, kGwMaxCount, &limit) || !gw_parse_int(v[11], 0, 255, &language) ||
      !gw_parse_int(v[12], 0, 255, &charset))
    return fail(err, "bad limit, language or charset.");
  job->limit = limit;
  job->language = static_cast<int>(language);
  job->charset = static_cast<int>(charset);
  for (long long i = 0; i < nf; i++) {
    // Field 0 starts at entry 14, field 1 at 17. The size check above keeps at + 2 inside the
    // vector.
    const size_t at = kFixed + 3 * static_cast<size_t>(i);
    // Only the two names must be filled; the middle entry is stored as the format without a check.
    if (v[at].empty() || v[at + 2].empty()) return fail(err, "empty field name.");
    job->fields.push_back({v[at], v[at + 1], v[at + 2]});
  }
  job->answer_path = v[kFixed + 3 * static_cast<size_t>(nf)];
  // Because the length is exact, the last entry is the one right after the answer path.
  if (with_location) job->data_location = v.back();
  return true;
}

namespace {

// An empty word or a zero letter means the command cannot be reached that way.
struct CommandName {
  GwCommand command;
  const char* word;
  char letter;
};

// Words and letters must stay distinct, since the lookups return the first match; COUNT goes by
// 'T' because 'C' is CREATE.
constexpr CommandName kCommands[] = {
    {GwCommand::kCreate, "CREATE", 'C'},
    {GwCommand::kDrop, "DROP", 'D'},
    {GwCommand::kRestart, "RESTART", 'R'},
    {GwCommand::kUnnotify, "UNNOTIFY", 'U'},
    {GwCommand::kNotify, "NOTIFY", 'N'},
    {GwCommand::kCount, "COUNT", 'T'},
    {GwCommand::kStep1, "BUFFERED_IMPORT_STEP1", '1'},
    {GwCommand::kStep2, "BUFFERED_IMPORT_STEP2", '2'},
    {GwCommand::kStep3, "BUFFERED_IMPORT_STEP3", '3'},
    {GwCommand::kImport, "IMPORT", 0},
    {GwCommand::kProbe, "", 'P'},
    {GwCommand::kQuit, "", 'Q'},
};

// The MYSQL lists by command: one symbol a value; "*" stands for the
// NOTIFY groups, whose length the counts before it give.
const char* mysql_layout(GwCommand c) {
  // gw_parse_mysql_watcher_list walks these symbols separated by blanks. A new symbol needs a
  // branch there too, otherwise its value is consumed and stored nowhere.
  switch (c) {
    case GwCommand::kCreate:
    case GwCommand::kDrop: return "c1 c2 c3 c4 H P L";
    case GwCommand::kRestart: return "c1 c2 c3 c4 s L";
    case GwCommand::kUnnotify: return "c1 c2 c3 c4 s H P L";
    // The three counts must come before "*", which uses them; H P L then continue after the last
    // group.
    case GwCommand::kNotify: return "c1 c2 c3 c4 T O Nk Nv Nf * H P L";
    case GwCommand::kCount: return "c1 c2 c3 c4 X L";
    case GwCommand::kStep1:
    case GwCommand::kStep3: return "c1 c2 c3 c4 X LN CN M F L S";
    case GwCommand::kStep2: return "H T P V LN CN D TL F L";
    case GwCommand::kImport: return "H P c1 c2 c3 c4 S V T X LC CC D L";
    case GwCommand::kProbe:
    // An empty layout means that the list must hold no values at all.
    case GwCommand::kQuit: return "";
  }
  return "";
}

// Takes the NOTIFY groups at values[at ..]; advances at.
bool notify_groups(const std::vector<std::string>& values, size_t* at, long long nk, long long nv, long long nf,
                   GwWatcherCall* call, std::string* err) {
  // With 1 key, 1 view and 2 fields this is 3 + 2 + 6 = 11 values. The caller caps each count at
  // kGwMaxFields, so the sum stays at 32768 or less and cannot overflow.
  const size_t need = static_cast<size_t>(3 * nk + 2 * nv + 3 * nf);
  if (values.size() < *at + need) return fail(err, "notify list shorter than its counts.");
  size_t i = *at;
  // Keys, views and fields follow each other without separators, so one running index serves all
  // three loops and their order is part of the format.
  for (long long k = 0; k < nk; k++, i += 3) call->keys.push_back({values[i], values[i + 1], values[i + 2]});
  for (long long k = 0; k < nv; k++, i += 2) call->views.push_back({values[i], values[i + 1]});
  for (long long k = 0; k < nf; k++, i += 3) call->fields.push_back({values[i], values[i + 1], values[i + 2]});
  *at = i;
  return true;
}

}  // namespace

bool gw_command_of_word(std::string_view word, GwCommand* out) {
  for (const CommandName& c : kCommands) {
    // Skipping empty words keeps an empty input from matching PROBE.
    if (c.word[0] != '\0' && word == c.word) {
      *out = c.command;
      return true;
    }
  }
  return false;
}

bool gw_command_of_letter(char letter, GwCommand* out) {
  for (const CommandName& c : kCommands) {
    // Without the test for 0, a NUL letter would match IMPORT, which has none.
    if (c.letter != 0 && letter == c.letter) {
      *out = c.command;
      return true;
    }
  }
  return false;
}

// Gives a name for messages. "PROBE" and "QUIT" are made up here and are not accepted by
// gw_command_of_word.
const char* gw_command_word(GwCommand c) {
  for (const CommandName& n : kCommands)
    if (n.command == c) return n.word[0] != '\0' ? n.word : (c == GwCommand::kProbe ? "PROBE" : "QUIT");
  return "";
}

// Walks the command's layout and the values side by side, each symbol but "*" taking one value. On
// false the call may be partly filled and can already hold the password.
bool gw_parse_mysql_watcher_list(GwCommand c, const std::vector<std::string>& values, const std::string& secret,
                                 GwWatcherCall* call, std::string* err) {
  *call = GwWatcherCall();
  call->command = c;
  std::istringstream layout(mysql_layout(c));
  std::string symbol;
  size_t at = 0;
  long long nk = 0, nv = 0, nf = 0;
  while (layout >> symbol) {
    if (symbol == "*") {
      if (!notify_groups(values, &at, nk, nv, nf, call, err)) return false;
      continue;
    }
    // Tested before each value is taken, so a short list stops here instead of being read past its
    // end.
    if (at >= values.size())
      return fail(err, std::string(gw_command_word(c)) + " list of " + std::to_string(values.size()) + " values is short.");
    const std::string& v = values[at++];
    if (symbol == "c1") call->host = v;
    else if (symbol == "c2") call->user = v;
    else if (symbol == "c3") call->password = password_of(v, secret);
    else if (symbol == "c4") call->database = v;
    else if (symbol == "s") call->closing = v;
    else if (symbol == "H") call->engine_host = v;
    else if (symbol == "P") {
      if (!parse_port(v, &call->engine_port)) return fail(err, "bad engine port.");
    } else if (symbol == "L") call->data_location = v;
    else if (symbol == "T") call->table = v;
    else if (symbol == "O" || symbol == "X") call->outside_table = v;
    else if (symbol == "V") call->volume = v;
    else if (symbol == "S") call->select = v;
    else if (symbol == "D") call->handling = v;
    else if (symbol == "F") call->step_file = v;
    else if (symbol == "M" || symbol == "TL") {
      // M and TL share one range and differ only in the member that is set.
      long long n = 0;
      if (!gw_parse_int(v, 0, kGwMaxCount, &n)) return fail(err, "bad " + symbol + " value.");
      (symbol == "M" ? call->limit : call->time_limit) = n;
    } else if (symbol == "LN" || symbol == "LC") {
      if (!gw_language_code(v, &call->language)) return fail(err, "unknown language '" + v.substr(0, 32) + "'.");
    } else if (symbol == "CN" || symbol == "CC") {
      if (!gw_charset_code(v, &call->charset)) return fail(err, "unknown charset '" + v.substr(0, 32) + "'.");
    } else if (symbol == "Nk" || symbol == "Nv" || symbol == "Nf") {
      // The cap applied here is what keeps the group arithmetic in notify_groups small.
      long long n = 0;
      if (!gw_parse_int(v, 0, kGwMaxFields, &n)) return fail(err, "bad " + symbol + " count.");
      (symbol == "Nk" ? nk : symbol == "Nv" ? nv : nf) = n;
    }
  }
  // Surplus values are an error as well. NOTIFY with counts 1, 0 and 2 needs 9 + 9 + 3 = 21
  // values, and a 22nd is refused.
  if (at != values.size())
    return fail(err, std::string(gw_command_word(c)) + " list of " + std::to_string(values.size()) + " values, " +
                         std::to_string(at) + " expected.");
  return true;
}
