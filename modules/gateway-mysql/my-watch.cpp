// The MYSQL watcher's commands.
#include "modules/gateway-mysql/my-watch.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <set>
#include <sstream>

#include "modules/gateway-common/gw-answer.h"
#include "modules/gateway-common/gw-apply.h"
#include "modules/gateway-common/gw-args.h"
#include "modules/gateway-common/gw-log.h"
#include "modules/gateway-common/gw-places.h"
#include "modules/gateway-common/gw-sql.h"
#include "modules/gateway-common/gw-stepfile.h"
#include "modules/gateway-mysql/my-conn.h"

namespace {

// Carries out one watcher command through a short-lived object whose methods share a single MySQL
// connection. NOTIFY stores a definition as encoded text and builds triggers from it; UNNOTIFY,
// RESTART and step 1 decode that text again, so encoder and decoder must agree. Likewise the key
// text the triggers write must match what step 1 splits back into values to read the current rows.
// Step 3 trusts the step file's applied count, not the log, to choose what it deletes. A failing
// method returns false with its reason in answer.
constexpr const char* kQuote = "`";
// Log rows removed by one statement of step 3.
constexpr size_t kRemoveChunk = 500;

// The binary collation keeps names that differ only in case as separate rows. The primary key on
// outside_table is what lets the REPLACE in notify overwrite an older definition instead of adding
// a second one.
constexpr const char* kCreateDefinitions =
    "CREATE TABLE IF NOT EXISTS `tqv_watch_def` ("
    "`outside_table` VARCHAR(192) NOT NULL PRIMARY KEY, `engine_table` VARCHAR(192) NOT NULL, "
    "`key_fields` TEXT NOT NULL, `view_fields` TEXT NOT NULL, `gateway_fields` MEDIUMTEXT NOT NULL, "
    "`notified` TINYINT NOT NULL DEFAULT 0) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin";
// The sequence number gives changes their order and is the handle by which step 3 deletes them.
// The key on outside_table and seq serves step 1, which reads one table's changes in sequence
// order.
constexpr const char* kCreateLog =
    "CREATE TABLE IF NOT EXISTS `tqv_watch_log` ("
    "`seq` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, `outside_table` VARCHAR(192) NOT NULL, "
    "`kind` CHAR(1) NOT NULL, `key_text` TEXT NOT NULL, KEY (`outside_table`, `seq`)) "
    "CHARACTER SET utf8mb4 COLLATE utf8mb4_bin";

// One definition in decoded form, filled either from the NOTIFY call or by load, so that
// make_triggers works the same for NOTIFY and RESTART.
struct Definition {
  std::string outside, table;
  std::vector<GwKeyMapping> keys;
  std::vector<GwViewGroup> views;
  std::vector<GwField> fields;
};

// 32-bit FNV-1a; the unsigned product wraps modulo 2^32 by design, and an empty string gives the
// start value, 811c9dc5 in hexadecimal. The result is part of stored trigger names, so a changed
// hash would leave existing triggers out of reach of the per-table drop.
uint32_t fnv1a(const std::string& s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

std::string hex8(uint32_t v) {
  // Eight digits and the closing NUL.
  char b[9];
  snprintf(b, sizeof b, "%08x", v);
  return b;
}

// Hashing keeps names short however long the table name is: with the source hash and the final
// letter a trigger name has 4 + 8 + 1 + 8 + 1 + 1 = 23 characters, within MySQL's limit of 64.
// drop_triggers spells the same prefix as a LIKE pattern, so both must change together.
std::string trigger_prefix(const std::string& outside) { return "tqv_" + hex8(fnv1a(outside)) + "_"; }

// Groups of words, each word percent-encoded, words by blanks, groups by
// line ends.
std::string encode_groups(const std::vector<std::vector<std::string>>& groups) {
  std::string out;
  for (const auto& g : groups) {
    for (size_t i = 0; i < g.size(); i++) out += (i ? " " : "") + gw_percent_encode(g[i], true);
    out += "\n";
  }
  return out;
}

// Reverses encode_groups and insists on exactly width words in each line. Empty text gives no
// groups and still succeeds, so a caller that needs at least one group must check for it, as load
// does for the keys. On failure out may hold the groups read so far.
bool decode_groups(const std::string& text, size_t width, std::vector<std::vector<std::string>>* out) {
  out->clear();
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> words;
    std::string err;
    if (!gw_split_composed(line, &words, &err) || words.size() != width) return false;
    out->push_back(std::move(words));
  }
  return true;
}

// Returns false so that a caller can set the answer and leave in one statement.
bool fail(std::string* answer, const std::string& text) {
  *answer = gw_plain_answer(text);
  return false;
}

class Watcher {
 public:
  Watcher(const GwWatcherCall& call, const std::string& client, GwLog* log)
      : call_(call), client_(client), log_(log) {}

  bool run(std::string* answer);

 private:
  // One connection serves every step of a run.
  bool connect(std::string* err) {
    // Opens on first use and later reuses the open connection, so each step may call it without
    // knowing whether another ran before, as happens in import_once.
    return c_.handle() != nullptr || c_.open(call_.host, call_.user, call_.password, call_.database, err);
  }
  bool create(std::string* answer);
  bool drop(std::string* answer);
  bool notify(std::string* answer);
  bool unnotify(bool restart, std::string* answer);
  bool count(std::string* answer);
  bool step1(const std::string& step_file, long long limit, std::string* answer);
  bool step3(const std::string& step_file, std::string* answer);
  bool import_once(std::string* answer);

  bool load(const std::string& outside, Definition* d, std::string* err);
  bool load_all(std::vector<Definition>* defs, std::string* err);
  bool drop_triggers(const std::string& outside, std::string* err);
  bool make_triggers(const Definition& d, std::string* err);
  // The outside table goes in as a literal because a trigger body cannot hold placeholders. key is
  // an SQL expression that the trigger evaluates for each row, not a value.
  std::string log_insert(const Definition& d, char kind, const std::string& key) {
    return "INSERT INTO `tqv_watch_log` (`outside_table`, `kind`, `key_text`) VALUES (" + c_.literal(d.outside) +
           ", '" + kind + "', " + key + ")";
  }

  // Held by reference: the call must outlive the Watcher.
  const GwWatcherCall& call_;
  std::string client_;
  GwLog* log_;
  MyConnection c_;
};

// The key's values as the log keeps them, from a row of the trigger.
std::string key_expression(const char* row, const std::vector<GwKeyMapping>& keys) {
  // CONCAT_WS skips NULL arguments, so without IFNULL a NULL key value would vanish and the values
  // after it would move up one place. Hexadecimal digits contain no comma, which keeps the
  // separator unambiguous. A key of 12 and NULL becomes "3132,-".
  std::string e = "CONCAT_WS(','";
  for (const GwKeyMapping& k : keys)
    e += std::string(", IFNULL(HEX(CAST(") + row + "." + gw_quote_part(k.column, kQuote) + " AS BINARY)), '-')";
  return e + ")";
}

// Keeps NULL and the empty string apart: "-" gives no value, while empty text gives a value of
// zero bytes. "3132" gives the two bytes "12". An odd number of digits is refused.
bool unhex(const std::string& text, std::optional<std::string>* out) {
  if (text == "-") {
    *out = std::nullopt;
    return true;
  }
  if (text.size() % 2 != 0) return false;
  std::string bytes;
  for (size_t i = 0; i < text.size(); i += 2) {
    unsigned v = 0;
    if (sscanf(text.substr(i, 2).c_str(), "%2x", &v) != 1) return false;
    bytes.push_back(static_cast<char>(v));
  }
  *out = bytes;
  return true;
}

bool split_key(const std::string& text, size_t n, GwValues* out) {
  out->clear();
  size_t start = 0;
  for (size_t i = 0; i < n; i++) {
    size_t comma = text.find(',', start);
    // A comma must follow every value but the last, so text with more or fewer than n values is
    // refused. With n = 2, "3132,-" passes: a comma is found for the first value and none for the
    // second.
    if ((comma == std::string::npos) != (i + 1 == n)) return false;
    std::optional<std::string> v;
    if (!unhex(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start), &v)) return false;
    out->push_back(v);
    // After the last value comma is npos and this wraps to 0, which does not matter because the
    // loop ends there.
    start = comma + 1;
  }
  return true;
}

bool Watcher::run(std::string* answer) {
  // The log is optional; program mode passes none. The password is hidden before any command can
  // write to the log.
  if (log_ != nullptr) log_->hide(call_.password);
  switch (call_.command) {
    case GwCommand::kCreate: return create(answer);
    case GwCommand::kDrop: return drop(answer);
    case GwCommand::kNotify: return notify(answer);
    case GwCommand::kUnnotify: return unnotify(false, answer);
    case GwCommand::kRestart: return unnotify(true, answer);
    case GwCommand::kCount: return count(answer);
    case GwCommand::kStep1: return step1(call_.step_file, call_.limit, answer);
    case GwCommand::kStep2: return gw_apply_step_file(call_, client_, log_, answer);
    case GwCommand::kStep3: return step3(call_.step_file, answer);
    case GwCommand::kImport: return import_once(answer);
    case GwCommand::kProbe:
    // These two succeed without touching the database or the answer.
    case GwCommand::kQuit: return true;
  }
  return fail(answer, "unknown watcher command.");
}

bool Watcher::create(std::string* answer) {
  std::string err;
  if (!connect(&err) || !c_.run(kCreateDefinitions, &err) || !c_.run(kCreateLog, &err)) return fail(answer, err);
  *answer = gw_plain_answer("watcher created in database " + call_.database + ".");
  return true;
}

bool Watcher::drop(std::string* answer) {
  std::string err;
  // Triggers go before the tables: a trigger left behind would insert into a missing log table and
  // make writes to the source table fail.
  if (!connect(&err) || !drop_triggers("", &err) || !c_.run("DROP TABLE IF EXISTS `tqv_watch_log`", &err) ||
      !c_.run("DROP TABLE IF EXISTS `tqv_watch_def`", &err))
    return fail(answer, err);
  *answer = gw_plain_answer("watcher dropped from database " + call_.database + ".");
  return true;
}

// An empty outside selects every tqv_ trigger of the current database; otherwise only those
// carrying that table's hash. Having none to drop counts as success.
bool Watcher::drop_triggers(const std::string& outside, std::string* err) {
  MyStatement s(&c_);
  // An underscore is a wildcard in LIKE, so it is escaped to match only itself. The doubled
  // backslash is C++ spelling; the bound pattern holds a single one.
  const std::string like = outside.empty() ? "tqv\\_%" : "tqv\\_" + hex8(fnv1a(outside)) + "\\_%";
  if (!s.prepare("SELECT `TRIGGER_NAME` FROM `information_schema`.`TRIGGERS` WHERE `TRIGGER_SCHEMA` = DATABASE() "
                 "AND `TRIGGER_NAME` LIKE ?",
                 err) ||
      !s.execute({like}, err))
    return false;
  // Names are collected first so that the result is read to its end before the DROP statements use
  // the same connection.
  std::vector<std::string> names;
  GwValues row;
  int rc;
  while ((rc = s.next(&row, err)) == 1)
    if (row[0]) names.push_back(*row[0]);
  if (rc < 0) return false;
  for (const std::string& n : names)
    if (!c_.run("DROP TRIGGER IF EXISTS " + gw_quote_part(n, kQuote), err)) return false;
  return true;
}

// Needs at least one key, which both notify and load make sure of. CREATE TRIGGER fails if the
// name is taken, so callers run drop_triggers first. A failure leaves the triggers made so far;
// the next NOTIFY or RESTART removes them by their prefix.
bool Watcher::make_triggers(const Definition& d, std::string* err) {
  const std::string source = d.keys.front().source;
  const std::string name = trigger_prefix(d.outside) + hex8(fnv1a(source)) + "_";
  const std::string on = " ON " + gw_quote_name(source, kQuote) + " FOR EACH ROW ";
  std::string changed;
  bool every_column = true;
  for (const GwViewGroup& v : d.views) {
    // Groups on other tables have no say in what this table's update trigger logs.
    if (v.source != source) continue;
    std::istringstream words(v.fields);
    std::string w;
    while (words >> w) {
      if (w == "*") {
        changed.clear();
        every_column = true;
        break;
      }
      every_column = false;
      const std::string col = gw_quote_part(w, kQuote);
      // The operator <=> treats two NULLs as equal and NULL against a value as different. A plain
      // <> would yield NULL in both cases and miss a change to or from NULL.
      changed += (changed.empty() ? "" : " OR ") + std::string("NOT (OLD.") + col + " <=> NEW." + col + ")";
    }
    if (every_column && !changed.empty()) break;
  }
  // If no view group names the source table, the flag still has its starting value and every
  // update is logged.
  if (every_column) changed = "TRUE";
  const std::string old_key = key_expression("OLD", d.keys), new_key = key_expression("NEW", d.keys);
  return c_.run("CREATE TRIGGER " + gw_quote_part(name + "i", kQuote) + " AFTER INSERT" + on +
                    log_insert(d, 'I', new_key),
                err) &&
         c_.run("CREATE TRIGGER " + gw_quote_part(name + "d", kQuote) + " AFTER DELETE" + on +
                    log_insert(d, 'D', old_key),
                err) &&
         c_.run("CREATE TRIGGER " + gw_quote_part(name + "u", kQuote) + " AFTER UPDATE" + on + "BEGIN IF NOT (" +
                    old_key + " <=> " + new_key + ") THEN " + log_insert(d, 'D', old_key) + "; " +
                    log_insert(d, 'I', new_key) + "; ELSEIF " + changed + " THEN " + log_insert(d, 'U', new_key) +
                    "; END IF; END",
                err);
}

// Appends to the vectors of d, so it expects a fresh Definition. A table without a stored row is
// an error, as is a row with a NULL, a wrong word count or no keys.
bool Watcher::load(const std::string& outside, Definition* d, std::string* err) {
  MyStatement s(&c_);
  GwValues row;
  if (!s.prepare("SELECT `engine_table`, `key_fields`, `view_fields`, `gateway_fields` FROM `tqv_watch_def` WHERE "
                 "`outside_table` = ?",
                 err) ||
      !s.execute({outside}, err))
    return false;
  int rc = s.next(&row, err);
  if (rc < 0) return false;
  if (rc == 0) {
    *err = "the watcher was not notified of table " + outside + ".";
    return false;
  }
  std::vector<std::vector<std::string>> keys, views, fields;
  if (!row[0] || !row[1] || !row[2] || !row[3] || !decode_groups(*row[1], 3, &keys) ||
      !decode_groups(*row[2], 2, &views) || !decode_groups(*row[3], 3, &fields) || keys.empty()) {
    *err = "the watcher's definition of " + outside + " is damaged.";
    return false;
  }
  d->outside = outside;
  d->table = *row[0];
  // Reads the result to its end. The row is reused for this, so its texts are decoded and copied
  // beforehand.
  while (s.next(&row, err) == 1) {
  }
  for (auto& k : keys) d->keys.push_back({k[0], k[1], k[2]});
  for (auto& v : views) d->views.push_back({v[0], v[1]});
  for (auto& f : fields) d->fields.push_back({f[0], f[1], f[2]});
  return true;
}

bool Watcher::load_all(std::vector<Definition>* defs, std::string* err) {
  std::vector<std::string> names;
  {
    // The inner scope ends this statement before load prepares its own on the same connection. One
    // damaged definition fails the whole call.
    MyStatement s(&c_);
    if (!s.prepare("SELECT `outside_table` FROM `tqv_watch_def`", err) || !s.execute({}, err)) return false;
    GwValues row;
    int rc;
    while ((rc = s.next(&row, err)) == 1)
      if (row[0]) names.push_back(*row[0]);
    if (rc < 0) return false;
  }
  for (const std::string& n : names) {
    Definition d;
    if (!load(n, &d, err)) return false;
    defs->push_back(std::move(d));
  }
  return true;
}

bool Watcher::notify(std::string* answer) {
  if (call_.keys.empty()) return fail(answer, "NOTIFY names no key field.");
  // The triggers sit on a single source table, and make_triggers takes it from the first key
  // alone; a key from a second table would otherwise be read from the wrong row.
  for (const GwKeyMapping& k : call_.keys)
    if (k.source != call_.keys.front().source)
      return fail(answer, "all key fields of a MySQL watcher come from one table.");
  if (call_.fields.empty()) return fail(answer, "the gateway has no fields.");
  std::vector<std::vector<std::string>> keys, views, fields;
  for (const GwKeyMapping& k : call_.keys) keys.push_back({k.field, k.source, k.column});
  for (const GwViewGroup& v : call_.views) views.push_back({v.fields, v.source});
  for (const GwField& f : call_.fields) fields.push_back({f.right, f.format, f.left});
  Definition d{call_.outside_table, call_.table, call_.keys, call_.views, call_.fields};
  std::string err;
  MyStatement s(&c_);
  // The chain stops at the first failure, so its order matters: connect, store the definition,
  // drop this table's old triggers, then create the new ones. Repeating NOTIFY therefore replaces
  // both definition and triggers.
  if (!connect(&err) ||
      !s.prepare("REPLACE INTO `tqv_watch_def` (`outside_table`, `engine_table`, `key_fields`, `view_fields`, "
                 "`gateway_fields`, `notified`) VALUES (?, ?, ?, ?, ?, 1)",
                 &err) ||
      !s.execute({d.outside, d.table, encode_groups(keys), encode_groups(views), encode_groups(fields)}, &err) ||
      !drop_triggers(d.outside, &err) || !make_triggers(d, &err))
    return fail(answer, err);
  *answer = gw_plain_answer("watcher notified of table " + d.outside + ".");
  return true;
}

// Serves both UNNOTIFY and RESTART. Either way the definition row stays, with only its notified
// mark changed, which is why RESTART can rebuild the triggers without being given the fields
// again. Logged changes stay too.
bool Watcher::unnotify(bool restart, std::string* answer) {
  std::string err;
  std::vector<Definition> defs;
  if (!connect(&err)) return fail(answer, err);
  if (call_.closing.empty()) {
    if (!load_all(&defs, &err)) return fail(answer, err);
  } else {
    Definition d;
    if (!load(call_.closing, &d, &err)) return fail(answer, err);
    defs.push_back(std::move(d));
  }
  for (const Definition& d : defs) {
    MyStatement s(&c_);
    // RESTART drops as well, because triggers that are still in place would make CREATE TRIGGER
    // fail.
    if (!drop_triggers(d.outside, &err) || (restart && !make_triggers(d, &err)) ||
        !s.prepare("UPDATE `tqv_watch_def` SET `notified` = ? WHERE `outside_table` = ?", &err) ||
        !s.execute({std::string(restart ? "1" : "0"), d.outside}, &err))
      return fail(answer, err);
  }
  *answer = gw_plain_answer(std::string("watcher ") + (restart ? "restarted" : "unnotified") + " for " +
                            std::to_string(defs.size()) + " tables.");
  return true;
}

bool Watcher::count(std::string* answer) {
  std::string err;
  MyStatement s(&c_);
  GwValues row;
  if (!connect(&err) || !s.prepare("SELECT COUNT(*) FROM `tqv_watch_log` WHERE `outside_table` = ?", &err) ||
      !s.execute({call_.outside_table}, &err) || s.next(&row, &err) != 1 || !row[0])
    return fail(answer, err.empty() ? "no count." : err);
  *answer = *row[0];
  return true;
}

// A log row kept in memory, so that reading the log is finished before the outside table is read.
struct Change {
  uint64_t sequence;
  char kind;
  std::string key;
};

bool Watcher::step1(const std::string& step_file, long long limit, std::string* answer) {
  std::string err;
  Definition d;
  if (!connect(&err) || !load(call_.outside_table, &d, &err)) return fail(answer, err);
  // The step file's fields: the gateway's engine fields, then any key field
  // the gateway does not map.
  std::vector<std::string> fields, rights;
  // fields and rights run in parallel: position i in a record is the engine field, filled from
  // column i of the SELECT. Extra key fields come only after them.
  for (const GwField& f : d.fields) {
    fields.push_back(f.left);
    rights.push_back(f.right);
  }
  // key_at gives each key's place in the record. With gateway fields no and name and key fields
  // name and region, the step file's fields become no, name, region and key_at holds 1 and 2.
  std::vector<size_t> key_at;
  for (const GwKeyMapping& k : d.keys) {
    size_t at = fields.size();
    for (size_t i = 0; i < fields.size(); i++)
      if (fields[i] == k.field) at = i;
    if (at == fields.size()) fields.push_back(k.field);
    key_at.push_back(at);
  }
  // Without O_CREAT the step file must already exist. O_NOFOLLOW refuses a symbolic link as the
  // last part of the path.
  int fd = open(step_file.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(answer, std::string("cannot open the step file: ") + strerror(errno) + ".");
  GwStepWriter writer;
  std::vector<Change> changes;
  // Under MySQL's default isolation level, one transaction lets the log and the rows of
  // transactional tables be read from the same snapshot.
  bool ok = writer.begin(fd, fields, &err) && c_.run("START TRANSACTION READ ONLY", &err);
  if (ok) {
    MyStatement log(&c_);
    GwValues params = {d.outside};
    std::string sql = "SELECT `seq`, `kind`, `key_text` FROM `tqv_watch_log` WHERE `outside_table` = ? ORDER BY `seq`";
    // A limit of 0 or less takes every change, which is how import_once calls this.
    if (limit > 0) {
      sql += " LIMIT ?";
      params.push_back(std::to_string(limit));
    }
    GwValues row;
    int rc = 0;
    ok = log.prepare(sql, &err) && log.execute(params, &err);
    while (ok && (rc = log.next(&row, &err)) == 1) {
      if (!row[0] || !row[1] || !row[2] || row[1]->size() != 1) continue;
      changes.push_back({std::stoull(*row[0]), (*row[1])[0], *row[2]});
    }
    ok = ok && rc == 0;
  }
  std::string condition;
  for (const GwKeyMapping& k : d.keys)
    condition += (condition.empty() ? "" : " AND ") + gw_quote_part(k.column, kQuote) + " = ?";
  // The parentheses keep an OR in the SELECT text from loosening the key match.
  if (call_.select.find_first_not_of(" \t\r\n") != std::string::npos) condition += " AND (" + call_.select + ")";
  MyStatement read(&c_);
  ok = ok && read.prepare(gw_select_text(rights, d.outside, "", kQuote) + " WHERE " + condition, &err);
  for (size_t i = 0; ok && i < changes.size(); i++) {
    GwStepRecord r;
    r.sequence = changes[i].sequence;
    r.kind = changes[i].kind;
    r.values.assign(fields.size(), std::nullopt);
    GwValues key;
    // A change whose key text does not fit the definition is left out of the step file, so step 3
    // does not remove it and it stays in the log.
    if (!split_key(changes[i].key, d.keys.size(), &key)) continue;
    // Key values go in first, so a delete carries its key and nothing else. For a row that is
    // found, the gateway's mapped fields are then overwritten with its current values.
    for (size_t k = 0; k < key.size(); k++) r.values[key_at[k]] = key[k];
    if (r.kind != 'D') {
      GwValues row;
      ok = read.execute(key, &err);
      int rc = ok ? read.next(&row, &err) : -1;
      if (rc == 1) {
        for (size_t f = 0; f < rights.size(); f++) r.values[f] = row[f];
        while ((rc = read.next(&row, &err)) == 1) {
        }
      } else {
        // Gone since the change, or left out by the condition.
        r.kind = 'D';
      }
      // A read error also passes through the branch that sets the kind to D; its rc of -1 clears
      // ok here, so that record is never written.
      ok = ok && rc == 0;
    }
    ok = ok && writer.add(r, &err);
  }
  std::string ignored;
  // Runs after failures too. import_once goes on to step 3 over this same connection, and its
  // DELETE would be refused inside a read-only transaction.
  c_.run("ROLLBACK", &ignored);
  ok = ok && writer.finish(&err);
  close(fd);
  if (!ok) return fail(answer, err);
  *answer = gw_plain_answer(std::to_string(writer.count()) + " changes taken.");
  return true;
}

bool Watcher::step3(const std::string& step_file, std::string* answer) {
  std::string err;
  int fd = open(step_file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(answer, std::string("cannot open the step file: ") + strerror(errno) + ".");
  GwStepReader reader;
  std::vector<std::string> applied;
  // A step file that step 1 did not finish holds nothing to remove.
  struct stat st;
  bool empty = fstat(fd, &st) == 0 && st.st_size == 0;
  bool ok = empty || gw_step_open_fd(&reader, fd, &err);
  GwStepRecord r;
  // Only the first applied() records are taken; the later ones stay in the log for another run. A
  // record that cannot be read fails the step before anything is deleted.
  for (uint64_t i = 0; ok && !empty && i < reader.applied(); i++) {
    if (reader.next(&r, &err) != 1) ok = false;
    else applied.push_back(std::to_string(r.sequence));
  }
  close(fd);
  if (!ok) return fail(answer, err);
  if (!connect(&err)) return fail(answer, err);
  // With 1200 applied changes the statements remove 500, 500 and 200. A failure partway keeps the
  // earlier deletions only if the connection commits each statement by itself.
  for (size_t at = 0; at < applied.size(); at += kRemoveChunk) {
    const size_t n = std::min(kRemoveChunk, applied.size() - at);
    std::string sql = "DELETE FROM `tqv_watch_log` WHERE `outside_table` = ? AND `seq` IN (";
    GwValues params = {call_.outside_table};
    for (size_t i = 0; i < n; i++) {
      sql += i ? ", ?" : "?";
      params.push_back(applied[at + i]);
    }
    MyStatement s(&c_);
    if (!s.prepare(sql + ")", &err) || !s.execute(params, &err)) return fail(answer, err);
  }
  *answer = gw_plain_answer(std::to_string(applied.size()) + " changes removed from the log.");
  return true;
}

bool Watcher::import_once(std::string* answer) {
  std::string err, path;
  int fd = -1;
  if (!gw_private_file("step-", &path, &fd, &err)) return fail(answer, err);
  // Only the path is needed: each step opens the file itself.
  close(fd);
  // The call is const, so a copy carries the private path to the shared apply code.
  GwWatcherCall engine = call_;
  engine.step_file = path;
  std::string taken;
  bool ok = step1(path, 0, &taken);
  if (!ok) *answer = taken;
  ok = ok && gw_apply_step_file(engine, client_, log_, answer);
  std::string removed;
  // Step 3 after a failed step 2 too: it removes only what was applied.
  if (!step3(path, &removed) && ok) {
    *answer = removed;
    ok = false;
  }
  unlink(path.c_str());
  return ok;
}

}  // namespace

bool my_watch_run(const GwWatcherCall& call, const std::string& client, GwLog* log, std::string* answer) {
  Watcher w(call, client, log);
  return w.run(answer);
}
