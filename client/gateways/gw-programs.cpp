// The gateways' module programs (see gw-programs.h).
#include "client/gateways/gw-programs.h"

#include <string.h>
#include <strings.h>

#include <vector>

#include "client/api/vrxc-errors.h"
#include "client/gateways/gw-engine.h"
#include "client/gateways/gw-support.h"
#include "src-ts/hwzl.h"

namespace {

// Runs the gateways' module programs and turns their exit and answer file into one result and one
// message. An import goes from gw_import_from_source, which unpacks the statement's words and
// reads each gateway record, to gw_run_source_program, which checks the module, makes the answer
// file, builds the arguments and starts the program. Watcher commands take the shorter way through
// gw_run_watcher_program and gw_run_with_answer. Both ways meet in gw_spawn_program, and both
// remove the answer file after the run.
const char* text_word(const intptr_t* args, int i) {
  const char* t = (const char*)args[i];
  return t != nullptr ? t : "";
}

// The words of a crawler's composed option: option words as they are,
// every value percent-encoded, the password by its stand-in.
std::string compose_options(const char* symbols, const GwSourceRun& run, const GwRecord& r) {
  // A word "c" plus digit picks a connection text counted from 1: "c2" gives '2' - '1' = 1, so
  // run.c[1]. "c3" is tested before that general case, because run.c[2] is the password and must
  // not appear among the arguments. The digit is not range-checked, so the option strings may name
  // c1 to c4 only.
  std::string out;
  for (const std::string& word : gw_words(symbols)) {
    std::string piece;
    if (word[0] == '-')
      piece = word;
    else if (word == "c3")
      piece = GW_SECRET_ENTRY;
    else if (word.size() == 2 && word[0] == 'c')
      piece = gw_percent_encode(run.c[word[1] - '1']);
    else
      piece = gw_percent_encode(r.outside);  // "O"
    if (!out.empty()) out += ' ';
    out += piece;
  }
  return out;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); i++) {
    if (i > 0) out += ' ';
    out += gw_percent_encode(names[i]);
  }
  return out;
}

}  // namespace

int gw_spawn_program(char* msg, const std::string& path, const GwProgramArgs& args, int* status) {
  // The pointers borrow the strings inside args, so args must stay unchanged until the spawn call
  // returns. The null pointer marks the end of the vector.
  std::vector<char*> argv;
  argv.reserve(args.argv.size() + 1);
  for (const std::string& a : args.argv) argv.push_back((char*)a.c_str());
  argv.push_back(nullptr);
  return ts_spawnv2(msg, path.c_str(), argv.data(), args.has_secret ? args.secret.c_str() : nullptr, gw_run_limit_s(),
                    status);
}

int gw_run_with_answer(char* err, const std::string& path, GwProgramArgs args, char* msg, int* rc, int* status) {
  std::string answer;
  if (gw_create_temp_file(err, "", &answer) < 0) return -1;
  // The answer path is added last, after all of the caller's own arguments; args is a copy, so the
  // caller's vector stays as it was.
  args.add(answer);
  *rc = gw_spawn_program(msg, path, args, status);
  // The read has to come between the run and the removal. It happens whatever *rc says, and err
  // then holds the answer text or, if the file could not be read, the reader's own message.
  gw_read_text_file(err, answer.c_str());
  gw_drop_temp_file(&answer);
  return 0;
}

int gw_run_watcher_program(char* err, const GwFamily& f, GwProgramArgs args) {
  std::string path;
  if (gw_module_check(ts_sys_conf_get_data_location(), f.watcher.program, &path) < 0)
    return vrxc_set_message(err, "%s", f.watcher.not_installed);
  char msg[1024] = "";
  int rc = -1, status = -1;
  if (gw_run_with_answer(err, path, args, msg, &rc, &status) < 0) return -1;
  // For families with ok_prefix the answer outranks the spawn result: "OK 12" returns 0 with " 12"
  // left in err, even when rc is not 0. The text moves within one buffer, hence memmove, and the +
  // 1 takes the ending 0 along.
  if (f.watcher.ok_prefix && strncasecmp(err, "OK", 2) == 0) {
    memmove(err, err + 2, strlen(err + 2) + 1);
    return 0;
  }
  if (rc == 0) return 0;
  // A text already in err, from the answer file, is kept; a message is made up only when the
  // program left none.
  if (err[0] == 0) {
    // A program that never ran to its end has only the run's own reason.
    if (status < 0)
      vrxc_copy_message(err, msg);
    else
      vrxc_set_message(err, f.watcher.failed, (unsigned)status);
  }
  return -1;
}

GwProgramArgs gw_source_program_args(const GwFamily& f, const GwSourceRun& run, const GwRecord& r,
                                     const GwImportTarget& t) {
  GwProgramArgs a;
  // run.c[2] travels as the secret, and the argument lists below carry GW_SECRET_ENTRY in its
  // place.
  a.set_secret(run.c[2]);
  int nf = (int)r.right.size();
  if (!f.source.crawler) {
    for (const std::string& v : {run.c[0], run.host, run.port, run.volume, run.c[1], std::string(GW_SECRET_ENTRY),
                                 r.outside, t.table, t.select, t.operation, std::to_string(t.limit),
                                 std::to_string(t.language), std::to_string(t.charset), std::to_string(nf)})
      a.add(v);
    // Each field takes three entries: right name, an empty one, left name. With nf = 2 that makes
    // six entries, and the program learns the number from the nf entry just before them.
    for (int j = 0; j < nf; j++) {
      a.add(r.right[(size_t)j]);
      a.add("");
      a.add(r.left[(size_t)j]);
    }
    a.add(run.answer);
    if (f.source.data_location_last) a.add(run.data_location);
    return a;
  }
  a.add("_vrx");
  // A crawler gets several options within one argument, parted by blanks. The values are therefore
  // percent-encoded, so that a blank inside one does not split it.
  a.add("-host " + gw_percent_encode(run.host) + " -port " + gw_percent_encode(run.port) + " -volume " +
        gw_percent_encode(run.volume) + " -table " + gw_percent_encode(t.table));
  a.add(compose_options(f.source.crawler_options, run, r));
  a.add(joined(r.right));
  std::string formats;
  for (int j = 0; j < nf; j++) {
    if (j > 0) formats += ' ';
    // The crawlers know two kinds: the kernel's AUTO (code 1) is announced
    // as "HTML", every other code, HTML (2) among them, as "PLAIN".
    formats += r.formats[(size_t)j] == 1 ? "HTML" : "PLAIN";
  }
  a.add(formats);
  a.add(joined(r.left));
  a.add("-field " + std::to_string(nf) + " -limit " + std::to_string(t.limit) + " -language " +
        std::to_string(t.language) + " -charset " + std::to_string(t.charset));
  a.add(t.select);
  a.add(t.operation);
  a.add(run.answer);
  return a;
}

int gw_run_source_program(char* err, const GwFamily& f, GwSourceRun run, const GwRecord& r, const GwImportTarget& t) {
  std::string path;
  if (gw_module_check(run.data_location.c_str(), f.source.program, &path) < 0)
    return vrxc_set_message(err, "%s", f.source.not_installed);
  // run was passed by value, so the answer path is set in this call's copy and each target gets a
  // file of its own.
  if (gw_create_temp_file(err, run.volume.c_str(), &run.answer) < 0) return -1;
  GwProgramArgs args = gw_source_program_args(f, run, r, t);
  char msg[1024] = "";
  int status = -1;
  int rc = gw_spawn_program(msg, path, args, &status);
  if (rc != 0) {
    vrxc_copy_message(err, msg);
    char answer[VRXC_ERROR_BUFFER_SIZE];
    // The answer is read into a buffer of its own because the reader also writes its failure text
    // there. Thus err keeps the spawn message unless a real, non-empty answer replaces it.
    if (gw_read_text_file(answer, run.answer.c_str()) && answer[0] != 0) {
      ts_trace("%s\n", answer);
      vrxc_copy_message(err, answer);
    }
    if (err[0] == 0) vrxc_set_message(err, f.source.failed, (unsigned)status);
  }
  gw_drop_temp_file(&run.answer);
  // Only the spawn result decides, and any value other than 0 becomes -1; an answer written by a
  // successful run is not looked at.
  return rc != 0 ? -1 : 0;
}

int gw_import_from_source(char* err, const GwFamily& f, const char* volume, const intptr_t* args, int) {
  GwSourceRun run;
  if (gw_engine_address(err, volume, true, &run.host, &run.port) < 0) return -1;
  run.volume = volume;
  run.data_location = ts_sys_conf_get_data_location();
  // Words 1 to 4 of args become c[0] to c[3], so the password is args[3]. A null word becomes an
  // empty text.
  for (int i = 0; i < 4; i++) run.c[i] = text_word(args, 1 + i);
  int n = (int)args[5];
  char** tables = (char**)args[6];
  char** gateways = (char**)args[7];
  char** selects = (char**)args[8];
  char** operations = (char**)args[10];
  const int32_t* limits = (const int32_t*)args[11];
  const int32_t* languages = (const int32_t*)args[12];
  const int32_t* charsets = (const int32_t*)args[13];
  for (int i = 0; i < n; i++) {
    GwImportTarget t;
    t.table = tables[i];
    t.gateway = gateways[i];
    // A missing select becomes an empty text, and a missing operation means "INSERT". Table and
    // gateway have no such default and must not be null.
    t.select = selects[i] != nullptr ? selects[i] : "";
    t.operation = operations[i] != nullptr ? operations[i] : "INSERT";
    t.limit = limits[i];
    t.language = languages[i];
    t.charset = charsets[i];
    GwRecord r;
    int rc = gw_read_gateway(err, volume, t.table.c_str(), t.gateway.c_str(), &r);
    if (rc < 0) return rc;
    // A file-system or NOTES record holds no field mapping; the ORACLE and
    // EXCHANGE crawlers take only their own two kinds.
    bool mismatch = f.type == GW_ORACLE || f.type == GW_EXCHANGE ? r.type != GW_ORACLE && r.type != GW_EXCHANGE
                                                                 : gw_family(r.type) == nullptr;
    // For example, an ORACLE import accepts an EXCHANGE record and the reverse, while the other
    // families accept a record of any type gw_family knows. Targets handled before the mismatch
    // have already had their programs run.
    if (mismatch) return vrxc_set_message(err, "gateway type mismatch.");
    if ((rc = gw_run_source_program(err, f, run, r, t)) < 0) return rc;
  }
  return 0;
}
