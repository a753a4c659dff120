// The argument vectors and parameter lists of the gateway programs, read
// into one description of the work.
//
// Three shapes reach a program:
// - a crawler vector (MYSQL vrx024, ORACLE vrx020): "_vrx"; the engine's
//   options "-host H -port P -volume V -table T"; the source's options
//   (MYSQL "-host -user -password -database -table", ORACLE "-tns -user
//   -password -table"); right names, format words and left names, each a
//   composed entry of one word a field; "-field Nf -limit M -language LC
//   -charset CC"; the SELECT text; the operation word; the answer path;
// - an import vector (DB2 vrx032, MSSQL vrx026, SYBASE vrx056): entry 0 the
//   data source name, then H P V user password O T S operation M LC CC Nf,
//   Nf triples of right name, an empty entry and left name, the answer
//   path and, for MSSQL and SYBASE, the data location;
// - a watcher parameter list (vrx059 arguments after "_vrx" and the command
//   word, or the lines of an agent's request file): the values of the
//   command's layout in order, NOTIFY with its key, view and field groups.
//
// Invariants: every count read from a vector is checked against the
// entries that are really there before it sizes anything; the password
// entry "(fd3)" is replaced by the secret the caller read from fd 3, and a
// missing secret leaves the password empty; numbers out of range, unknown
// operation words and format words are errors, never defaults.
#ifndef MODULES_GATEWAY_COMMON_GW_VECTORS_H
#define MODULES_GATEWAY_COMMON_GW_VECTORS_H

#include <string>
#include <string_view>
#include <vector>

// The most fields, keys or view groups a vector may name.
inline constexpr long long kGwMaxFields = 4096;
// The largest LIMIT and TIMELIMIT taken (a 32-bit word in the statement).
inline constexpr long long kGwMaxCount = 2147483647;

struct GwField {
  std::string right;   // the outside column
  std::string format;  // "HTML", "PLAIN", a kernel format name, or empty
  std::string left;    // the engine field
};

enum class GwOperation { kInsert, kUpdate, kDelete };

// One import: where the rows come from and where they go.
struct GwImportJob {
  // The engine daemon and the target.
  std::string engine_host;
  int engine_port = 0;
  std::string volume, table;
  // The source: data source name or host, user, password, database, table.
  std::string source, user, password, database, outside_table;
  std::vector<GwField> fields;
  std::string select;
  GwOperation operation = GwOperation::kInsert;
  long long limit = 0;
  int language = 0, charset = 0;
  std::string answer_path;
  std::string data_location;
};

// Which source options a crawler's entry 2 carries.
enum class GwCrawlerForm { kMysql, kOracle };

bool gw_parse_crawler_vector(const std::vector<std::string>& argv, GwCrawlerForm form, const std::string& secret,
                             GwImportJob* job, std::string* err);
// with_location: MSSQL and SYBASE, whose vector ends with the data location.
bool gw_parse_import_vector(const std::vector<std::string>& argv, bool with_location, const std::string& secret,
                            GwImportJob* job, std::string* err);

// The watcher commands, by program word and agent letter.
enum class GwCommand {
  kCreate, kDrop, kRestart, kUnnotify, kNotify, kCount, kStep1, kStep2, kStep3, kImport, kProbe, kQuit
};
// The word's command; false for another word.
bool gw_command_of_word(std::string_view word, GwCommand* out);
// The letter's command (agent requests); false for another letter.
bool gw_command_of_letter(char letter, GwCommand* out);
const char* gw_command_word(GwCommand c);

struct GwKeyMapping {
  std::string field, source, column;
};
struct GwViewGroup {
  std::string fields, source;  // "*" or names joined by blanks; the table
};

// One watcher command with the values of its list.
struct GwWatcherCall {
  GwCommand command = GwCommand::kProbe;
  std::string host, user, password, database;  // c1 .. c4
  std::string closing;                          // s
  std::string engine_host;                      // H
  int engine_port = 0;                          // P
  std::string data_location;                    // L
  std::string table, outside_table, volume;     // T, O or X, V
  std::string select, handling, step_file;      // S, D, F
  long long limit = 0, time_limit = 0;          // M, TL
  int language = 0, charset = 0;                // LN/LC, CN/CC as codes
  std::vector<GwKeyMapping> keys;
  std::vector<GwViewGroup> views;
  std::vector<GwField> fields;
};

// Reads the MYSQL watcher's list of command c. values are the plain values
// (argv entries already undone, or request lines); a "(fd3)" password is
// replaced by secret.
bool gw_parse_mysql_watcher_list(GwCommand c, const std::vector<std::string>& values, const std::string& secret,
                                 GwWatcherCall* call, std::string* err);

// A LANGUAGE or CHARSET value as the kernel's code: a decimal code
// (program arguments), a kernel name (agent lines) or empty for 0.
bool gw_language_code(const std::string& text, int* code);
bool gw_charset_code(const std::string& text, int* code);

#endif
