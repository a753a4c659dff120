// The report and schedule executors (see vrx-exec-show.h).
#include "client/statements/exec/vrx-exec-show.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "client/api/vrxc-errors.h"
#include "client/local/vrxc-local-msg.h"
#include "client/local/vrxc-local.h"
#include "client/statements/exec/vrx-exec-bracket.h"
#include "client/statements/exec/vrx-exec-pool.h"
#include "sys/sy-buf-mbl.h"

namespace {

constexpr int kActionWidth = 120;

// Cells of a boxed table, row by row.
struct Table {
  int columns;
  std::vector<std::string> cells;
  // One entry per row, pushed by add(); true asks for a rule below that row. A caller sets it
  // through back() right after adding the row.
  std::vector<bool> rule_after;
  explicit Table(int n) : columns(n) {}
  void add(std::vector<std::string> row) {
    for (std::string& c : row) cells.push_back(std::move(c));
    rule_after.push_back(false);
  }
  int rows() const { return (int)cells.size() / columns; }
  int write(VrxOutput* out, const char* const* headers, const bool* right, const bool* header_right = nullptr) {
    // The pointers refer into the strings of cells, so no row may be added between this loop and
    // the output call.
    std::vector<const char*> ptrs;
    for (const std::string& c : cells) ptrs.push_back(c.c_str());
    bool any = std::find(rule_after.begin(), rule_after.end(), true) != rule_after.end();
    // A vector<bool> packs its values and has no bool array to point to, so the flags are copied
    // into one. When no row asks for a rule, the output call gets null instead.
    std::unique_ptr<bool[]> flags(new bool[rule_after.size() + 1]);
    for (size_t i = 0; i < rule_after.size(); i++) flags[i] = rule_after[i];
    return vrx_out_boxed_table(out, headers, columns, ptrs.data(), rows(), right, header_right,
                               any ? flags.get() : nullptr);
  }
};

// "MAX MIN MEAN": the first word, the second, the rest.
void split_stats(const char* stats, std::string* max, std::string* min, std::string* mean) {
  // "9 1 4.5" gives a = 1 and b = 3, hence max "9", min "1" and mean "4.5". With a single word a
  // is npos, the whole text becomes max and the other two are empty; null leaves all three empty.
  std::string s = stats != nullptr ? stats : "";
  size_t a = s.find(' ');
  size_t b = a == std::string::npos ? std::string::npos : s.find(' ', a + 1);
  *max = s.substr(0, a);
  *min = a == std::string::npos ? "" : s.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
  *mean = b == std::string::npos ? "" : s.substr(b + 1);
}

// The rows of a definition cut at its line breaks (runs count as one).
std::vector<std::string> lines_of(const char* text) {
  std::vector<std::string> out;
  std::string s = text != nullptr ? text : "", line;
  for (char c : s) {
    if (c == '\n') {
      // An empty line is dropped, so "a\n\nb" gives the two rows "a" and "b", and a line break at
      // the start adds no row.
      if (!line.empty()) out.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  // A last line without a line break is kept here. Empty or null text still yields one empty row,
  // so its name gets a row to stand in.
  if (!line.empty() || out.empty()) out.push_back(line);
  return out;
}

// Prints a two-column table with one row per definition line and the name beside the first line
// alone. A count of zero prints nothing, not even the headers.
int print_named_definitions(VrxOutput* out, const char* name_header, int count, char** names, char** texts) {
  if (count <= 0) return 0;
  Table t(2);
  // One definition with a line break is enough to put a rule after each definition, since
  // otherwise the rows of neighbours would run together. "A\nB" followed by "C" gives three rows
  // with rules after the second and the third.
  bool multi = false;
  for (int i = 0; i < count; i++)
    if (texts[i] != nullptr && strchr(texts[i], '\n') != nullptr) multi = true;
  for (int i = 0; i < count; i++) {
    std::vector<std::string> lines = lines_of(texts[i]);
    for (size_t k = 0; k < lines.size(); k++) t.add({k == 0 ? (names[i] != nullptr ? names[i] : "") : "", lines[k]});
    if (multi) t.rule_after.back() = true;
  }
  const char* headers[] = {name_header, "DEFINITION"};
  const bool right[] = {true, false};
  return t.write(out, headers, right);
}

int total(VrxOutput* out, int count, const char* noun, bool es) { return vrx_out_total(out, count, noun, es); }

// The length of a string starting at s[i] (a quote), its closing quote
// included; escapes by backslash.
size_t string_end(const std::string& s, size_t i) {
  // The quote found at s[i] is the one that closes the string, so the other kind may stand inside
  // it. A backslash skips the character after it, unless it is the last one of the text.
  char q = s[i];
  size_t j = i + 1;
  while (j < s.size() && s[j] != q) j += s[j] == '\\' && j + 1 < s.size() ? 2 : 1;
  // A string that is never closed runs to the end of the text, so the caller's scan still moves
  // forward and ends.
  return j < s.size() ? j + 1 : s.size();
}

}  // namespace

// The data is gathered inside the bracket and printed after it, so a failure there returns before
// anything is appended to the output. The totals come first, then the tables; detail adds the
// constraint and gateway definitions.
int vrx_exec_explain(char* err, const char* volume, const char* table, int detail, VrxOutput* out) {
  // Declared outside the bracket because the names and texts gathered with it are read after the
  // bracket has ended.
  VrxOutputPool pool;
  if (pool.init(1024, 131072) < 0) return vrxc_set_message(err, "memory error (C9172).");
  int records = 0, hwm = 0, fields = 0, constraints = 0, indexes = 0, gateways = 0;
  std::vector<char*> fn, ft, fs, cn, ct, in, ix, gn, gt;
  int rc = vrx_in_client_bracket(err, volume, table, VOLSESS_DIRTY_READ, [&](T_CLIENT_TBLSESS& b) {
    VrxcTableDescription d = {};
    d.record_count = &records;
    d.record_count_hwm = &hwm;
    d.field_count = &fields;
    d.constraint_count = &constraints;
    d.index_count = &indexes;
    d.gateway_count = &gateways;
    // The first call has no arrays to fill and serves to learn the counts; the second, with arrays
    // of those sizes, fetches the names and texts.
    int r = vrxc_local_describe_table(err, b.table, &pool.mbl, &d);
    if (r < 0) return r;
    // At least one slot each, so that data() is not null for a count of 0.
    auto size = [](int n) { return (size_t)(n > 0 ? n : 1); };
    fn.resize(size(fields));
    ft.resize(size(fields));
    fs.resize(size(fields));
    cn.resize(size(constraints));
    ct.resize(size(constraints));
    in.resize(size(indexes));
    ix.resize(size(indexes));
    gn.resize(size(gateways));
    gt.resize(size(gateways));
    d.field_names = fn.data();
    d.field_types = ft.data();
    d.field_stats = fs.data();
    d.constraint_names = cn.data();
    d.constraint_texts = ct.data();
    d.index_names = in.data();
    d.index_fields = ix.data();
    d.gateway_names = gn.data();
    d.gateway_texts = gt.data();
    return vrxc_local_describe_table(err, b.table, &pool.mbl, &d);
  });
  if (rc < 0) return rc;
  char n[16], line[128];
  const struct {
    int count;
    const char* noun;
    const char* plural;
    const char* verb;
  } totals[] = {{fields, "field", "s", "defined"},
                {constraints, "constraint", "s", "defined"},
                {indexes, "index", "es", "defined"},
                {gateways, "gateway", "s", "defined"},
                {records, "record", "s", "stored"}};
  // The plural ending is added from 2 upwards: 2 gives "Total 2 indexes defined.", while 0 and 1
  // keep "index". These lines are written for zero counts too, unlike the tables below.
  for (const auto& t : totals) {
    snprintf(line, sizeof line, "Total %s %s%s %s.\n", vrx_format_count(n, t.count), t.noun, t.count > 1 ? t.plural : "",
             t.verb);
    if ((rc = vrx_out_append(out, line)) < 0) return rc;
  }
  if (fields > 0) {
    Table t(5);
    for (int i = 0; i < fields; i++) {
      std::string max, min, mean;
      split_stats(fs[(size_t)i], &max, &min, &mean);
      t.add({fn[(size_t)i] != nullptr ? fn[(size_t)i] : "", ft[(size_t)i] != nullptr ? ft[(size_t)i] : "", max, min,
             mean});
    }
    const char* headers[] = {"FIELD NAME", "TYPE", "MAX", "MIN", "MEAN"};
    const bool right[] = {true, false, true, true, true};
    if ((rc = t.write(out, headers, right)) < 0) return rc;
  }
  // Without detail the definitions are left out, though their number has already been given in the
  // totals above.
  if (detail && (rc = print_named_definitions(out, "CONSTRAINT NAME", constraints, cn.data(), ct.data())) < 0)
    return rc;
  if (indexes > 0) {
    Table t(2);
    for (int i = 0; i < indexes; i++)
      t.add({in[(size_t)i] != nullptr ? in[(size_t)i] : "", ix[(size_t)i] != nullptr ? ix[(size_t)i] : ""});
    const char* headers[] = {"INDEX NAME", "FIELD NAME"};
    const bool right[] = {true, false};
    if ((rc = t.write(out, headers, right)) < 0) return rc;
  }
  if (detail && (rc = print_named_definitions(out, "GATEWAY NAME", gateways, gn.data(), gt.data())) < 0) return rc;
  return 0;
}

// The null table name opens the bracket for the volume as a whole. With no tables the boxed table
// is still written, without rows, and the total line follows.
int vrx_exec_show_tables(char* err, const char* volume, VrxOutput* out) {
  VrxOutputPool pool;
  if (pool.init(512, 4096) < 0) return vrxc_set_message(err, "(C9917)");
  char** names = nullptr;
  int count = 0;
  int rc = vrx_in_client_bracket(err, volume, nullptr, VOLSESS_DIRTY_READ, [&](T_CLIENT_TBLSESS& b) {
    return vrxc_local_list_tables(err, b.volume, &pool.mbl, &names, &count);
  });
  if (rc < 0) return rc;
  Table t(1);
  for (int i = 0; i < count; i++) t.add({names[i] != nullptr ? names[i] : ""});
  const char* headers[] = {"TABLE NAME"};
  const bool right[] = {true};
  if ((rc = t.write(out, headers, right)) < 0) return rc;
  return total(out, count, "table", false);
}

// Probes a volume by connecting, opening it and reading its information inside a transaction. Busy
// and not created count as answers and return 0; other failures return the negative code with the
// reason in err.
int vrx_volume_status(char* err, const char* volume, std::string* status, std::string* version) {
  VrxKernelText k(err);
  int session = 0, handle = 0, rc;
  // These flags and a non-zero session tell fail() how far the probe got, so it undoes just the
  // steps that succeeded. Each must change right after its step.
  bool opened = false, in_tx = false;
  // Undoes the steps in reverse order: rollback, close, disconnect. The clean-up calls write to
  // scratch messages, so they can't overwrite the reason of the first failure in k.text.
  auto fail = [&](int r) {
    if (in_tx && ts_volume_rbt(VrxcScratchMessage().text, handle) != 0) {
      k.done(r);
      // done() must run first, because the note about the failed rollback is appended to the text
      // it leaves in err, within the room that remains there.
      size_t n = strlen(err);
      if (n > 0) snprintf(err + n, (size_t)VRXC_ERROR_BUFFER_SIZE - n, "\nvolume inconsistentcy detected.");
    } else {
      k.done(r);
    }
    if (opened) ts_volume_close(VrxcScratchMessage().text, handle);
    if (session != 0) ts_session_disconnect(VrxcScratchMessage().text, session);
    // The text decides, not the code: a message that begins with these 11 characters turns the
    // failure into the status "Busy" and a return of 0.
    if (strncmp(k.text, "volume busy", 11) == 0 || strncmp(err, "volume busy", 11) == 0) {
      *status = "Busy";
      version->clear();
      return 0;
    }
    return r;
  };
  if ((rc = ts_session_connect(k.text, &session)) < 0) return fail(rc);
  if ((rc = ts_volume_open(k.text, session, (char*)volume, 1, &handle)) < 0) {
    // Nothing is open yet at this point, so disconnecting the session is all the clean-up needed,
    // and err is not filled.
    if (strstr(k.text, "not created") != nullptr) {
      *status = "Not Created";
      version->clear();
      ts_session_disconnect(VrxcScratchMessage().text, session);
      return 0;
    }
    return fail(rc);
  }
  opened = true;
  if ((rc = ts_volume_bot(k.text, handle, 0, 0, 1)) < 0) return fail(rc);
  in_tx = true;
  // Starts outside the known states, so it reads as "Unknown" unless the call below sets it.
  int state = -1;
  char text[TS_VOLUME_VERSION_SIZE] = "", created[TS_VOLUME_TIME_SIZE] = "";
  unsigned magic = 0;
  if ((rc = ts_volume_get_volume_info(k.text, handle, &state, text, created, &magic)) < 0) return fail(rc);
  *version = text;
  switch (state) {
    case 0: *status = "OK"; break;
    case 1: *status = "Not Consistent"; break;
    case 2: *status = "Not Created"; version->clear(); break;
    default: *status = "Unknown"; break;
  }
  // in_tx is still true here, so a failed end of the transaction leads to a rollback in fail().
  if ((rc = ts_volume_eot(k.text, handle)) < 0) return fail(rc);
  in_tx = false;
  ts_volume_close(VrxcScratchMessage().text, handle);
  ts_session_disconnect(VrxcScratchMessage().text, session);
  return 0;
}

// Lists the configured volumes with a probe of each, then the virtual ones, which are not probed.
// A failed probe costs its row the status, not the report.
int vrx_exec_show_volumes(char* err, VrxOutput* out) {
  err[0] = 0;
  Table t(3);
  int n = ts_sys_get_volume_count();
  for (int i = 0; i < n; i++) {
    const char* name = ts_sys_get_volume_name(i);
    if (name == nullptr) continue;
    std::string status, version;
    // A probe that fails otherwise shows its own reason in place of a
    // state; the report goes on.
    if (vrx_volume_status(err, name, &status, &version) < 0) {
      status = "Unknown";
      version.clear();
    }
    t.add({name, status, version});
  }
  int virtuals = ts_sys_conf_get_virtual_volume_count();
  for (int i = 0; i < virtuals; i++) {
    const char* name = ts_sys_conf_get_virtual_volume_name(i);
    if (name != nullptr) t.add({name, "Virtual", " "});
  }
  const char* headers[] = {"VOLUME NAME", "STATUS", "VERSION"};
  // STATUS is the one column whose header flag differs from the flag of its cells, so the header
  // flags are passed on their own here; the other reports leave them out.
  const bool header_right[] = {true, false, false};
  const bool right[] = {true, true, false};
  int rc = t.write(out, headers, right, header_right);
  if (rc < 0) return rc;
  // Counts the rows, not n, because entries without a name were skipped and virtual volumes were
  // added.
  return total(out, t.rows(), "volume", false);
}

std::string vrx_schedule_text(const T_SCHED_INFO& e) {
  char buf[64];
  // Checked first, so the period and time fields of a start-up entry are not looked at.
  if (e.kind == 1) return "On Start Up";
  // A period of -1 marks a calendar entry. Negative parts are left out: weekday 1, day -1, hour 9
  // and minute 5 give "Mon 9:05". A negative minute counts as 0, and with no part set the text is
  // empty.
  if (e.period == -1) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::string s;
    if (e.weekday >= 0 && e.weekday <= 6) s = days[e.weekday];
    if (e.day >= 0) {
      if (!s.empty()) s += " ";
      s += std::to_string(e.day);
    }
    if (e.hour >= 0) {
      if (!s.empty()) s += " ";
      snprintf(buf, sizeof buf, "%d:%02d", e.hour, e.minute >= 0 ? e.minute : 0);
      s += buf;
    }
    return s;
  }
  // The largest unit that divides the period evenly is used: 7200 gives "2 HOUR", 5400 gives "90
  // MIN" and 90 gives "90 SEC".
  int p = e.period;
  if (p % 3600 == 0)
    snprintf(buf, sizeof buf, "%d HOUR", p / 3600);
  else if (p % 60 != 0)
    snprintf(buf, sizeof buf, "%d SEC", p);
  else
    snprintf(buf, sizeof buf, "%d MIN", p / 60);
  return buf;
}

// Copies the action piece by piece and stars the strings inside a connection clause: ORACLE ('u',
// 'p') is shown as ORACLE ('***', '***').
std::string vrx_schedule_action_text(const char* action) {
  static const char* const sources[] = {"ORACLE", "MYSQL", "SQLSERVER", "DB2", "SYBASE", "NOTES", "EXCHANGE", "CUBRID"};
  std::string s = action != nullptr ? action : "", shown;
  int depth = 0;  // inside a connection clause's parentheses
  bool after_source = false;
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '\'' || c == '"') {
      // Strings are taken whole, so a parenthesis, semicolon or keyword inside one affects neither
      // depth nor after_source. The stars have a fixed length and don't show how long the value
      // was.
      size_t end = string_end(s, i);
      if (depth > 0)
        shown += std::string(1, c) + "***" + std::string(1, c);
      else
        shown += s.substr(i, end - i);
      i = end;
      continue;
    }
    if (isalnum((unsigned char)c) || c == '_') {
      // Whole words are compared, ignoring case, so a longer name that merely contains a keyword
      // does not match. Each new word resets the flag, which leaves it telling about the latest
      // word.
      size_t j = i;
      while (j < s.size() && (isalnum((unsigned char)s[j]) || s[j] == '_')) j++;
      std::string word = s.substr(i, j - i);
      after_source = false;
      for (const char* k : sources)
        if (strcasecmp(word.c_str(), k) == 0) after_source = true;
      shown += word;
      i = j;
      continue;
    }
    // The clause opens at a parenthesis that follows a keyword with nothing but white space
    // between. Once inside, nested parentheses are counted too, so an inner ")" does not end the
    // clause early.
    if (c == '(' && (after_source || depth > 0)) depth++;
    if (c == ')' && depth > 0) depth--;
    // A semicolon ends the statement, so an unclosed parenthesis does not carry over into the next
    // one.
    if (c == ';') depth = 0;
    if (!isspace((unsigned char)c)) after_source = false;
    shown += c;
    i++;
  }
  // Cut after masking, so the 120 counts the stars and not the strings they replace.
  if (shown.size() > (size_t)kActionWidth) shown.resize(kActionWidth);
  return shown;
}

int vrx_exec_show_schedules(char* err, VrxOutput* out) {
  err[0] = 0;
  Table t(7);
  int n = ts_sys_conf_get_schedule_count();
  char buf[64];
  // Keeps each part within two digits and a valid time: an end of hour 30 and minute -1 is shown
  // as 23:00.
  auto clamp = [](int v, int hi) { return v < 0 ? 0 : v > hi ? hi : v; };
  for (int i = 0; i < n; i++) {
    T_SCHED_INFO e;
    if (ts_sys_conf_get_schedule_info(i, &e) < 0) continue;
    std::string except = "-";
    // A negative start hour means the entry has no excepted time, shown as "-".
    if (e.but_start_hour >= 0) {
      snprintf(buf, sizeof buf, "%02d:%02d-%02d:%02d", clamp(e.but_start_hour, 23), clamp(e.but_start_minute, 59),
               clamp(e.but_end_hour, 23), clamp(e.but_end_minute, 59));
      except = buf;
    }
    snprintf(buf, sizeof buf, "%d (%d,%d)", e.run_count, e.failure_count, e.skip_count);
    // The NO cell is the entry's index, the number vrx_exec_schedule takes. Entries that can't be
    // read are skipped, so the numbers may have gaps and the total counts the rows shown.
    t.add({std::to_string(i), e.name, vrx_schedule_text(e), except,
           e.status == 0 ? "ON" : e.status == 1 ? "OFF" : "-", buf, vrx_schedule_action_text(e.statement)});
  }
  const char* headers[] = {"NO", "NAME", "SCHED", "EXCEPT", "STAT", "COUNT(F,S)", "ACTION"};
  const bool right[] = {true, true, true, false, true, true, false};
  int rc = t.write(out, headers, right);
  if (rc < 0) return rc;
  return total(out, t.rows(), "schedule", false);
}

// Turns its arguments into an index range, then the status into a value, and writes last; an error
// in either returns before any entry is changed.
int vrx_exec_schedule(char* err, const char* name, int first, int last, const char* status) {
  int count = ts_sys_conf_get_schedule_count();
  if (name != nullptr) {
    // The numbers passed in are ignored when a name is given. A negative first means not found yet
    // and stops the search at the first match, so of several entries with the same name the lowest
    // index is changed. Case matters.
    first = last = -2;
    for (int i = 0; i < count && first < 0; i++) {
      T_SCHED_INFO e;
      if (ts_sys_conf_get_schedule_info(i, &e) == 0 && strcmp(e.name, name) == 0) first = last = i;
    }
    if (first < 0) return vrxc_set_message(err, "schedule '%s' not found.", name);
  } else if (first == -1) {
    // All entries are meant and last is ignored. With no entries last becomes -1, the loop below
    // does not run and the result is 0.
    first = 0;
    last = count - 1;
  } else {
    if (first < 0 || first >= count)
      return vrxc_set_message(err, "schedule no %d out of range (<= %d).", first, count - 1);
    if (last < 0 || last >= count)
      return vrxc_set_message(err, "schedule no %d out of range (<= %d).", last, count - 1);
  }
  // The same 0 for ON and 1 for OFF that vrx_exec_show_schedules reads back for its STAT cell.
  int value;
  if (status != nullptr && strcasecmp(status, "ON") == 0)
    value = 0;
  else if (status != nullptr && strcasecmp(status, "OFF") == 0)
    value = 1;
  else
    return vrxc_set_message(err, "unknown status '%s'.", status != nullptr ? status : "");
  for (int i = first; i <= last; i++) ts_sys_conf_set_schedule_status(i, value);
  return 0;
}

int vrx_exec_attach_schedule(char* err, const char* name, int at_startup, const char* action, int period,
                             int weekday, int day, int hour, int minute) {
  // The kernel call writes its message to k.text, and done() passes on the result and the message.
  // A null action is handed over as an empty string.
  VrxKernelText k(err);
  return k.done(ts_sys_conf_attach_schedule(k.text, (char*)name, at_startup, (char*)(action != nullptr ? action : ""),
                                            period, weekday, day, hour, minute));
}
