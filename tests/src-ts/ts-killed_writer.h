// A volume written as the indexing engine writes it: one process that
// commits records without pause, one record per transaction, killed with
// SIGKILL at a moment it does not choose (its acknowledgements come through
// a pipe after each commit; it is killed once enough have come, while it
// is already inside its next transaction). Then as many processes as a
// test wants attach it (recovering it) and are killed in turn.
//
// Records of cycle c, number i: key "c<c>-<i>", an INT32 number, a word of
// its own in an indexed verbatim field and a body of 40 to 9,000 bytes
// (longer ones span pages). Each cycle's acknowledged records are
// committed; the one in flight at the kill may or may not be.
//
// The kernel runs in the child processes only: the test's own process
// starts it after the kills (and must have finalised it before the next).
#ifndef TESTS_SRC_TS_TS_KILLED_WRITER_H
#define TESTS_SRC_TS_TS_KILLED_WRITER_H

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "src-ts/hwzl.h"
#include "tests/tqv-test-scratch.h"

struct KilledRecord {
  int number;
  std::string word, body;
};

class KilledWriterFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.make("killed"));
    dir_ = scratch_.path();
    mkdir((dir_ + "/v").c_str(), 0700);
    mkdir((dir_ + "/l").c_str(), 0700);
    set_volume_settings("");
    conf_ = dir_ + "/sys.rc";
    log_ = dir_ + "/kernel.log";
    write_file(conf_, "SYS_LOG = \"" + log_ + "\"\nVOLUME = DOCS, \"" + dir_ + "/docs.rc\"\n");
  }
  void TearDown() override {
    ts_sys_finalize();
    scratch_.remove();
  }
  void set_volume_settings(const std::string& extra) {
    write_file(dir_ + "/docs.rc",
               "VOLUME_DEVICE = \"" + dir_ + "/v\"\nLOG_DEVICE = \"" + dir_ + "/l\"\n" + extra + "\n");
  }
  static void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  static std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static std::string key_of(int cycle, int i) { return "c" + std::to_string(cycle) + "-" + std::to_string(i); }
  static KilledRecord record_of(int cycle, int i) {
    int n = cycle * 1000 + i;
    std::string word = "qz";
    for (int k = 0, v = n; k < 4; k++, v /= 26) word += (char)('a' + v % 26);
    std::string body;
    size_t length = 40 + (size_t)((n * 997) % 9000);
    while (body.size() < length) body += "body of " + key_of(cycle, i) + " ";
    body.resize(length);
    return {n, word, body};
  }

  // The writer of cycle `cycle`: attaches, makes the volume and its table
  // the first time, then commits until killed after `commits`
  // acknowledgements. The committed records join committed_; the one in
  // flight goes to maybe_. False when the writer ended by itself.
  bool run_writer(int cycle, int commits) {
    int acked = 0;
    bool ok = run_child(commits, &acked, [&](int ack) { writer(cycle, ack); });
    for (int i = 0; i < acked; i++) committed_[key_of(cycle, i)] = record_of(cycle, i);
    maybe_[key_of(cycle, acked)] = record_of(cycle, acked);
    return ok;
  }
  // A process that attaches the volume (recovering it), opens the table,
  // reads one record and is killed.
  bool run_reader() {
    int acked = 0;
    return run_child(1, &acked, [&](int ack) {
      char msg[1024] = "";
      int session = -1, volume = -1, table = -1, fields = 0, one = 0;
      char docs[] = "DOCS";
      if (ts_sys_initialize(msg, conf_.c_str()) < 0 || ts_session_connect(msg, &session) < 0 ||
          ts_volume_open(msg, session, docs, 0, &volume) < 0 ||
          ts_table_open(msg, volume, (char*)"T", &table, &fields) < 0)
        _exit(3);
      int count = 0;
      ts_table_get_record_count(msg, table, &count);
      if (write(ack, &one, sizeof one) != sizeof one) _exit(4);
      for (;;) pause();
    });
  }

  // The table's fields and indexes.
  static void make_table(char* msg, int volume) {
    char* names[] = {(char*)"id", (char*)"n", (char*)"word", (char*)"body"};
    char* types[] = {(char*)"STRING PRIMARY", (char*)"INT32", (char*)"STRING VERBATIM", (char*)"TEXT"};
    int table = -1, fields = 0;
    if (ts_volume_bot(msg, volume, 1, 0, 0) < 0 ||
        ts_volume_create_table(msg, volume, (char*)"T", names, types, 4, nullptr, 0) < 0 ||
        ts_table_open(msg, volume, (char*)"T", &table, &fields) < 0)
      _exit(5);
    char* by_n[] = {(char*)"n"};
    char* by_word[] = {(char*)"word"};
    if (ts_table_create_index(msg, table, (char*)"ix_n", by_n, 1) < 0 ||
        ts_table_create_index(msg, table, (char*)"ix_word", by_word, 1) < 0 || ts_volume_eot(msg, volume) < 0)
      _exit(6);
    ts_table_close(msg, table);
  }

  // What reading the volume back in this process found.
  struct ReadBack {
    bool started = false;  // the kernel, the volume and the table opened
    int state = -1;        // ts_volume_get_volume_info's state, as a program sees it at open
    int consistent = -1;   // ts_volume_check_consistency's flag (every page read), -1 refused
    int refused = 0;       // reads and selections that failed with a text
    int wrong = 0;         // answers given as right that are not
    std::string first_wrong, first_refusal;
  };
  // Starts the kernel (attaching and recovering the volume), checks the
  // volume, reads every committed record by its key and selects each by its
  // number and by its word; the kernel is finalised again.
  ReadBack read_back() {
    ReadBack out;
    int table = -1;
    if (open_table(&out, &table)) {
      // A volume whose recovery failed is not whole and says so when it is
      // opened: what it answers is not held against it here (the product
      // does not serve it). Any other volume must answer right or refuse.
      judge_reads(table, out.state == 0, &out);
      char msg[1024] = "";
      ts_table_close(msg, table);
    }
    ts_sys_finalize();
    return out;
  }
  // The kernel started, the volume checked and the table opened: false
  // with the refusal counted (the kernel then still to be finalised).
  bool open_table(ReadBack* out, int* table) {
    char msg[1024] = "";
    char docs[] = "DOCS";
    int session = -1, volume = -1, fields = 0, exists = 0;
    auto refuse = [&](const char* what) {
      refused(out, what, msg);
      return false;
    };
    if (ts_sys_initialize(msg, conf_.c_str()) < 0 || ts_session_connect(msg, &session) < 0 ||
        ts_volume_open(msg, session, docs, 0, &volume) < 0)
      return refuse("start");
    {
      char version[TS_VOLUME_VERSION_SIZE] = "", created[TS_VOLUME_TIME_SIZE] = "";
      unsigned magic = 0;
      if (ts_volume_get_volume_info(msg, volume, &out->state, version, created, &magic) < 0) out->state = -1;
    }
    if (ts_volume_check_consistency(msg, volume, &out->consistent) < 0) out->consistent = -1;
    int r = ts_volume_table_created(msg, volume, (char*)"T", &exists);
    if (r < 0) return refuse("table lookup");
    if (!exists) {
      wrong(out, "the table reads as never created");
      return false;
    }
    if (ts_table_open(msg, volume, (char*)"T", table, &fields) < 0) return refuse("table open");
    out->started = true;
    volume_ = volume;
    return true;
  }
  // Reads every committed record by its key, selects each by its number
  // and by its word, and looks for the records that must be absent; when
  // judged, an answer that is not right counts as wrong.
  void judge_reads(int table, bool judged, ReadBack* out) {
    char msg[1024] = "";
    auto refuse = [&](const char* what) { refused(out, what, msg); };
    for (const auto& [key, rec] : committed_) {
      char* values[4] = {};
      int lengths[4] = {}, rowid = -1, got = 0;
      char* keys[] = {(char*)key.c_str()};
      if (ts_table_read_row_by_key(msg, table, keys, 1, values, lengths, &rowid, &got) < 0) {
        refuse("read");
        continue;
      }
      if (!judged) continue;
      if (got != 4 || std::string(values[1], (size_t)lengths[1]) != std::to_string(rec.number) ||
          std::string(values[2], (size_t)lengths[2]) != rec.word ||
          std::string(values[3], (size_t)lengths[3]) != rec.body) {
        wrong(out, key + " read back changed");
        continue;
      }
      for (const std::string& where :
           {"[n = " + std::to_string(rec.number) + "]", "[word = '" + rec.word + "']"}) {
        int ids[4] = {}, returned = 0, total = 0;
        char words[16] = "";
        if (ts_table_select(msg, table, (char*)where.c_str(), nullptr, 0, 0, 0, ids, 4, &returned, &total, words,
                            sizeof words) < 0) {
          refuse("select");
          continue;
        }
        if (returned != 1 || ids[0] != rowid) wrong(out, where + " does not answer " + key);
      }
    }
    // Records of a transaction that never ended are not there.
    for (const std::string& key : absent_) {
      char* values[4] = {};
      int lengths[4] = {}, rowid = -1, got = 0;
      char* keys[] = {(char*)key.c_str()};
      if (judged && ts_table_read_row_by_key(msg, table, keys, 1, values, lengths, &rowid, &got) == 0)
        wrong(out, key + " of an unfinished transaction read back");
    }
  }
  // A process that attaches the volume, inserts `count` records in one
  // transaction, writes its pages back (saving their before-images in the
  // undo log) and is killed before its commit. Its records join absent_.
  bool run_unfinished(int cycle, int count) {
    int acked = 0;
    bool ok = run_child(1, &acked, [&](int ack) {
      char msg[1024] = "";
      char docs[] = "DOCS";
      int session = -1, volume = -1, table = -1, fields = 0, one = 1;
      if (ts_sys_initialize(msg, conf_.c_str()) < 0 || ts_session_connect(msg, &session) < 0 ||
          ts_volume_open(msg, session, docs, 0, &volume) < 0 ||
          ts_table_open(msg, volume, (char*)"T", &table, &fields) < 0 || ts_volume_bot(msg, volume, 1, 0, 0) < 0)
        _exit(3);
      for (int i = 0; i < count; i++)
        if (insert(msg, table, cycle, i) < 0) _exit(4);
      if (ts_volume_commit(msg, volume) < 0 || write(ack, &one, sizeof one) != sizeof one) _exit(5);
      for (;;) pause();
    });
    for (int i = 0; i < count; i++) absent_.push_back(key_of(cycle, i));
    return ok && acked == 1;
  }

  std::map<std::string, KilledRecord> committed_, maybe_;
  std::vector<std::string> absent_;
  int volume_ = -1;  // the volume handle of the last open_table
  TqvScratchDir scratch_;
  std::string dir_, conf_, log_;

 private:
  static void wrong(ReadBack* out, const std::string& what) {
    if (out->first_wrong.empty()) out->first_wrong = what;
    out->wrong++;
  }
  // A refusal must say why.
  static void refused(ReadBack* out, const char* what, const char* msg) {
    if (out->first_refusal.empty()) out->first_refusal = std::string(what) + ": " + msg;
    if (!msg[0]) wrong(out, std::string(what) + " refused without a text");
    out->refused++;
  }
  // Record i of the cycle inserted into the open table: 0, or -1.
  static int insert(char* msg, int table, int cycle, int i) {
    KilledRecord r = record_of(cycle, i);
    std::string key = key_of(cycle, i), n = std::to_string(r.number);
    char* values[] = {key.data(), n.data(), r.word.data(), r.body.data()};
    int lengths[] = {(int)key.size(), (int)n.size(), (int)r.word.size(), (int)r.body.size()};
    return ts_table_insert_record(msg, table, values, lengths, 0, 0) < 0 ? -1 : 0;
  }
  void writer(int cycle, int ack) {
    char msg[1024] = "";
    char docs[] = "DOCS";
    int session = -1, volume = -1, table = -1, fields = 0;
    if (ts_sys_initialize(msg, conf_.c_str()) < 0) _exit(2);
    int exists = 0;
    if (cycle == 0 && ts_sys_create_volume(msg, docs, 0) < 0) _exit(2);
    if (ts_session_connect(msg, &session) < 0 || ts_volume_open(msg, session, docs, 0, &volume) < 0) _exit(2);
    if (ts_volume_table_created(msg, volume, (char*)"T", &exists) < 0) _exit(2);
    if (!exists) make_table(msg, volume);
    if (ts_table_open(msg, volume, (char*)"T", &table, &fields) < 0) _exit(2);
    for (int i = 0;; i++) {
      if (ts_volume_bot(msg, volume, 1, 0, 0) < 0 || insert(msg, table, cycle, i) < 0 || ts_volume_eot(msg, volume) < 0)
        _exit(7);
      if (write(ack, &i, sizeof i) != sizeof i) _exit(8);
    }
  }

  template <class Body>
  static bool run_child(int wanted, int* acked, Body body) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      body(fds[1]);
      _exit(0);
    }
    close(fds[1]);
    int got = 0, value = 0;
    while (got < wanted && read(fds[0], &value, sizeof value) == (ssize_t)sizeof value) got++;
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // Acknowledgements written before the kill landed.
    while (read(fds[0], &value, sizeof value) == (ssize_t)sizeof value) got++;
    close(fds[0]);
    *acked = got;
    return got >= wanted && WIFSIGNALED(status);
  }
};

#endif
