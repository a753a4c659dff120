// Bad arguments at the table, search and module exports, each call in a
// forked child of a kernel with the volume DOCS, a write transaction and
// an open table: a null place for a result, a negative or overflowing
// count, a text without its terminator, a name that is not valid UTF-8, and
// zero, closed, never-opened and wrong-kind handles. Every call must come
// back (no crash, no sanitizer report, no hang past 5 s) refused with a
// message, or, where the table says so, succeed. Uses the public header
// only.
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "tests/hwzl-api/hwzl_open_table.h"

namespace {

// Builds one list of named bad calls and runs each of them in a forked copy of a kernel that is
// already set up. SetUp prepares the parent's kernel and a table handle that has been closed
// again; the test then pairs a name with a lambda for every call. in_child turns the way the child
// ended, plus the answer and message left in a shared page, into an Outcome, and the test accepts
// only kRefused. Because each call has its own fork, the variables and kernel memory it changes
// are the child's copies, so the next call starts from the parent's state again.
class BadTableCalls : public OpenTable {
 protected:
  // The second field carries the index ix_title that the cases name, and "T" is the table name
  // they reopen. A record needs two values, which is why the store case passes exactly two.
  BadTableCalls() : OpenTable({{"id", "STRING PRIMARY"}, {"title", "STRING VERBATIM"}}, "T") {}
  void SetUp() override {
    OpenTable::SetUp();
    // An ASSERT in a called function returns from that function only, so the caller has to look
    // for the failure itself before it uses handles that may not exist.
    if (HasFatalFailure()) return;
    storeIndexedApple();
    if (HasFatalFailure()) return;
    // A handle that was valid and is closed now.
    int fields = 0;
    // This is a second handle on the same table; table_ stays open. The number was issued by the
    // kernel and then given back, which is a different case from a number that was never issued.
    ASSERT_EQ(ts_table_open(msg_, volume_, (char*)"T", &closed_, &fields), 0) << msg_;
    ASSERT_EQ(ts_table_close(msg_, closed_), 0) << msg_;
  }

  // How a call in a child came back.
  enum Outcome { kRefused, kAccepted, kSilent, kCrashed, kHung };
  // The outcome's value is the index into names, so the two lists must keep the same order:
  // kRefused is 0 and picks the first text, kHung is 4 and picks the last.
  static const char* outcome_text(Outcome o) {
    static const char* const names[] = {"refused with a message", "accepted", "refused without a message",
                                        "crashed", "hung"};
    return names[o];
  }
  // Runs call in a forked child, its answer and message reported through a
  // shared page; the child is killed after 5 s.
  Outcome in_child(const std::function<int(char*)>& call, std::string* text) {
    // Plain bytes only, since the struct lives in a mapping that two processes see. msg has the
    // same 1024 bytes as the child's own buffer, so the whole buffer can be copied without a
    // length check.
    struct Shared {
      int result;
      char msg[1024];
    };
    // MAP_SHARED is what brings the answer back: after the fork, the child's writes to ordinary
    // memory go to its private copy and vanish when it exits.
    Shared* sh = (Shared*)mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(sh, MAP_FAILED);
    sh->result = 0;
    sh->msg[0] = 0;
    // Empties the stdio buffers first; otherwise the child would inherit unwritten output, and a
    // flush there would print it a second time.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      // Set in the child because a fork does not pass on a pending alarm. SIGALRM ends a process
      // by default, and the parent reads that signal from the wait status as kHung.
      alarm(5);
      // Starts empty, so that a first byte of zero after a negative answer means the call left no
      // message.
      char msg[1024] = "";
      sh->result = call(msg);
      // Reached only if the call returns. After a crash or a hang the shared message is still
      // empty, and so is the text shown in the failure.
      memcpy(sh->msg, msg, sizeof msg);
      // Leaves without exit handlers or destructors, which belong to the parent's test run, and
      // keeps the child from going on into the parent's code below. Status 0 stands for "the call
      // came back".
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Outcome o;
    // The alarm is tested before the crash branch, because a child killed by SIGALRM has not
    // exited normally either and would be counted as crashed. A nonzero exit status, such as a
    // sanitizer's abort, counts as a crash. For a child that came back, an answer of 0 is
    // kAccepted, -1 with a text is kRefused, and -1 with an empty text is kSilent.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
      o = kHung;
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      o = kCrashed;
    else if (sh->result >= 0)
      o = kAccepted;
    else
      o = sh->msg[0] ? kRefused : kSilent;
    *text = sh->msg;
    // The text was copied into the caller's string just before, so nothing points into the page
    // any more.
    munmap(sh, sizeof(Shared));
    return o;
  }

  int closed_ = -1;
};

TEST_F(BadTableCalls, EveryBadArgumentIsRefusedWithAMessage) {
  // The first list of lambdas captures by reference. That works because these locals live until
  // the end of the test, after the loop that runs the cases.
  const int t = table_, v = volume_;
  // The result arrays hold four entries, matching the count 4 given in the calls where the count
  // is not the bad argument.
  int n = 0, ids[4], returned = 0, total = 0;
  unsigned ranks[4];
  int matches[4];
  char* name = nullptr;
  char* type = nullptr;
  int i1 = 0, i2 = 0, i3 = 0, i4 = 0;
  double avg = 0;
  char key[TS_TABLE_KEY_SIZE];
  char kw[64];
  int kwlen = 0;
  char* kws[4];
  int kwlens[4], kwcount = 0;
  char buffer[256];
  char* aliases[4];
  int alias_lengths[4];
  char out[256];
  int out_length = 0;
  struct Case {
    // Names the case in a failure; its beginning also decides below whether an empty message is
    // acceptable.
    std::string call;
    std::function<int(char*)> run;
  };
  // Each entry spoils one thing and keeps the other arguments usable, so that a refusal can be
  // traced to the thing the name states. A new entry should keep to that, or a refusal for another
  // reason would hide an accepted bad argument.
  std::vector<Case> cases = {
      {"field count, null count", [&](char* m) { return ts_table_get_field_count(m, t, nullptr); }},
      {"field schema, null name",
       [&](char* m) { return ts_table_get_field_schema(m, t, 0, nullptr, &type, &i1, &i2, &i3, &i4, &avg); }},
      {"field schema, null type",
       [&](char* m) { return ts_table_get_field_schema(m, t, 0, &name, nullptr, &i1, &i2, &i3, &i4, &avg); }},
      {"field schema, null largest",
       [&](char* m) { return ts_table_get_field_schema(m, t, 0, &name, &type, nullptr, &i2, &i3, &i4, &avg); }},
      {"field schema, null staleness",
       [&](char* m) { return ts_table_get_field_schema(m, t, 0, &name, &type, &i1, nullptr, &i3, &i4, &avg); }},
      {"field schema, null smallest",
       [&](char* m) { return ts_table_get_field_schema(m, t, 0, &name, &type, &i1, &i2, nullptr, &i4, &avg); }},
      {"field schema, null smallest staleness",
       [&](char* m) { return ts_table_get_field_schema(m, t, 0, &name, &type, &i1, &i2, &i3, nullptr, &avg); }},
      {"field schema, null average",
       [&](char* m) { return ts_table_get_field_schema(m, t, 0, &name, &type, &i1, &i2, &i3, &i4, nullptr); }},
      {"field schema by name, null field name",
       [&](char* m) {
         return ts_table_get_field_schema_by_name(m, t, nullptr, &i1, &type, &i1, &i2, &i3, &i4, &avg);
       }},
      {"field schema by name, null number",
       [&](char* m) {
         return ts_table_get_field_schema_by_name(m, t, (char*)"id", nullptr, &type, &i1, &i2, &i3, &i4, &avg);
       }},
      {"field schema by name, null average",
       [&](char* m) {
         return ts_table_get_field_schema_by_name(m, t, (char*)"id", &i1, &type, &i1, &i2, &i3, &i4, nullptr);
       }},
      {"index count, null count", [&](char* m) { return ts_table_get_index_count(m, t, nullptr); }},
      {"index schema, null name", [&](char* m) { return ts_table_get_index_schema(m, t, 0, nullptr, &n); }},
      {"index schema, null count", [&](char* m) { return ts_table_get_index_schema(m, t, 0, &name, nullptr); }},
      {"index fields, null fields",
       [&](char* m) { return ts_table_get_index_field_schema(m, t, (char*)"ix_title", nullptr, &n); }},
      {"index fields, null count",
       [&](char* m) { return ts_table_get_index_field_schema(m, t, (char*)"ix_title", ids, nullptr); }},
      {"index fields, null index name",
       [&](char* m) { return ts_table_get_index_field_schema(m, t, nullptr, ids, &n); }},
      {"key value, null key", [&](char* m) { return ts_table_get_key_value(m, t, (char*)"title", 0, nullptr, 64); }},
      {"key value, no room", [&](char* m) { return ts_table_get_key_value(m, t, (char*)"title", 0, key, -1); }},
      {"insert keyword, null locations",
       [&](char* m) { return ts_table_insert_internal_keyword(m, t, (char*)"title", (char*)"k", 0, nullptr, 3); }},
      {"insert keyword, negative count",
       [&](char* m) {
         // The array has one element while the count is INT_MIN, the one int whose negation
         // overflows, so a check that first flips the sign would not catch it.
         unsigned short loc[1] = {1};
         return ts_table_insert_internal_keyword(m, t, (char*)"title", (char*)"k", 0, loc, INT_MIN);
       }},
      {"delete keyword, null ids",
       [&](char* m) { return ts_table_delete_internal_keyword(m, t, (char*)"title", (char*)"apple", nullptr, 2); }},
      {"delete keyword, negative count",
       [&](char* m) { return ts_table_delete_internal_keyword(m, t, (char*)"title", (char*)"apple", ids, -1); }},
      {"search, null returned",
       [&](char* m) { return ts2_table_search(m, t, ids, ranks, 0, 4, nullptr, &total, kw, &kwlen, 64); }},
      {"search, null total",
       [&](char* m) { return ts2_table_search(m, t, ids, ranks, 0, 4, &returned, nullptr, kw, &kwlen, 64); }},
      {"search, negative count",
       [&](char* m) { return ts2_table_search(m, t, ids, ranks, 0, -1, &returned, &total, kw, &kwlen, 64); }},
      {"qx search, null returned",
       [&](char* m) {
         return ts_table_qx_search(m, t, ids, ranks, matches, nullptr, &total, 0, 4, 4, kws, kwlens, &kwcount, 64);
       }},
      {"qx search, null total",
       [&](char* m) {
         return ts_table_qx_search(m, t, ids, ranks, matches, &returned, nullptr, 0, 4, 4, kws, kwlens, &kwcount, 64);
       }},
      {"select, null returned",
       [&](char* m) {
         return ts_table_select(m, t, (char*)"title = 'apple'", (char*)"", 0, 0, 0, ids, 4, nullptr, &total, kw, 64);
       }},
      {"select, null total",
       [&](char* m) {
         return ts_table_select(m, t, (char*)"title = 'apple'", (char*)"", 0, 0, 0, ids, 4, &returned, nullptr, kw,
                                64);
       }},
      {"select, count INT_MAX",
       [&](char* m) {
         // ids has room for four. INT_MAX entries of four bytes come to 8589934588 bytes, which
         // does not fit in an int, so a size computed in 32 bits would be wrong.
         return ts_table_select(m, t, (char*)"title = 'apple'", (char*)"", 0, 0, 0, ids, INT_MAX, &returned, &total,
                                kw, 64);
       }},
      {"select, count INT_MIN",
       [&](char* m) {
         // In 32 bits INT_MIN times four wraps to 0, so the count itself has to be refused before
         // a size is made from it.
         return ts_table_select(m, t, (char*)"title = 'apple'", (char*)"", 0, 0, 0, ids, INT_MIN, &returned, &total,
                                kw, 64);
       }},
      {"retrieve, null returned",
       [&](char* m) {
         return ts_table_retrieve(m, t, (char*)"title = 'apple'", (char*)"", 0, 0, 0, ids, ranks, 4, nullptr, &total,
                                  kw, 64);
       }},
      {"retrieve, count INT_MAX",
       [&](char* m) {
         return ts_table_retrieve(m, t, (char*)"title = 'apple'", (char*)"", 0, 0, 0, ids, ranks, INT_MAX, &returned,
                                  &total, kw, 64);
       }},
      {"qx retrieve, null total",
       [&](char* m) {
         return ts_table_qx_retrieve(m, t, ids, ranks, matches, &returned, nullptr, 0, 4, 4, kws, kwlens, &kwcount,
                                     64, (char*)"title = 'apple'", (char*)"", 0, 0);
       }},
      {"term aliases, null count",
       [&](char* m) {
         return ts_mod_get_term_aliases(m, "word", 4, 0, 0, buffer, 256, aliases, alias_lengths, 4, nullptr);
       }},
      {"summary, negative length",
       [&](char* m) { return ts_mod_summarize_text(m, "a", "a b", -1, "<", ">", out, 256, &out_length); }},
      {"summary, no text", [&](char* m) { return ts_mod_summarize_text(m, "a", nullptr, 3, "<", ">", out, 256, &out_length); }},
      {"create table, name not UTF-8",
       [&](char* m) {
         // One field name and one type, both well formed, leave the table name as the only bad
         // text. The byte C3 opens a two-byte sequence, and "(" cannot be its second byte.
         char* f[] = {(char*)"a"};
         char* d[] = {(char*)"STRING"};
         return ts_volume_create_table(m, v, (char*)"T\xC3(", f, d, 1, nullptr, 0);
       }},
      {"create table, field name not UTF-8",
       [&](char* m) {
         // The three bytes have the right shape for UTF-8 but decode to U+D800, which UTF-8
         // excludes. A check of lead and continuation bytes alone would let them pass.
         char* f[] = {(char*)"\xED\xA0\x80"};  // a surrogate
         char* d[] = {(char*)"STRING"};
         return ts_volume_create_table(m, v, (char*)"U", f, d, 1, nullptr, 0);
       }},
      {"create index, name not UTF-8",
       [&](char* m) {
         char* members[] = {(char*)"id"};
         // C0 AF spells "/" (2F) in two bytes. UTF-8 allows only the shortest form, so this is
         // refused although its bits decode to a plain character.
         return ts_table_create_index(m, t, (char*)"ix\xC0\xAF", members, 1);
       }},
      {"schedule, name not UTF-8",
       [&](char* m) { return ts_sys_conf_attach_schedule(m, (char*)"\xFF", 0, (char*)"SELECT", 60, -1, -1, -1, -1); }},
      {"schedule, name of 1 MB",
       [&](char* m) {
         // 1 << 20 is 1048576 characters. The string is built inside the lambda, so only the child
         // running this case pays for it, and it lives until the call returns.
         std::string big(1 << 20, 'n');
         return ts_sys_conf_attach_schedule(m, big.data(), 0, (char*)"SELECT", 60, -1, -1, -1, -1);
       }},
      {"replace files under the caller's own write transaction",
       [&](char* m) {
         // Here the state is what counts: the fork carries the fixture's open write transaction
         // into the child, and the call meets it there.
         return ts_volume_replace_disk_files(m, volume_name_, (char*)"vd1", 1, (char*)"pv1", 1);
       }},
  };
  // Every table export that takes a handle, with handles that name no open
  // table of this kind.
  const struct {
    const char* what;
    int handle;
  } bad_handles[] = {{"zero", 0}, {"-1", -1}, {"INT_MIN", INT_MIN}, {"INT_MAX", INT_MAX},
                     {"closed", closed_}, {"never opened", 0x3FFF0007}, {"a volume handle", volume_}};
  // Seven handles times thirteen exports add 91 cases to the list.
  for (const auto& b : bad_handles) {
    // The lambdas in this loop capture by value, because h, vh and b are gone by the time the
    // cases run. Their output variables are declared inside each lambda for the same reason.
    const int h = b.handle;
    std::string p = std::string(" of a ") + b.what + " handle";
    cases.push_back({"field count" + p, [=](char* m) {
                       int c = 0;
                       return ts_table_get_field_count(m, h, &c);
                     }});
    cases.push_back({"select" + p, [=](char* m) {
                       int i[4], r = 0, a = 0;
                       char k[8];
                       return ts_table_select(m, h, (char*)"", (char*)"", 0, 0, 0, i, 4, &r, &a, k, 8);
                     }});
    cases.push_back({"close" + p, [=](char* m) { return ts_table_close(m, h); }});
    cases.push_back({"record count" + p, [=](char* m) {
                       int c = 0;
                       return ts_table_get_record_count(m, h, &c);
                     }});
    cases.push_back({"store" + p, [=](char* m) {
                       // A complete record for the two fields, with lengths that match, so the
                       // handle is the only thing wrong.
                       char* values[] = {(char*)"9", (char*)"x"};
                       int lengths[] = {1, 1};
                       return ts_table_store_record(m, h, values, lengths, 0, 0);
                     }});
    cases.push_back({"create index" + p, [=](char* m) {
                       char* members[] = {(char*)"id"};
                       return ts_table_create_index(m, h, (char*)"ix2", members, 1);
                     }});
    // The volume exports with the same handles (the table handle, here,
    // is the wrong kind).
    const int vh = h == volume_ ? table_ : h;
    // For the row "a volume handle", volume_ would be a good argument here, so vh is table_
    // instead; the case name still says "a volume handle". In the other rows vh equals h.
    cases.push_back({"volume begin" + p, [=](char* m) { return ts_volume_bot(m, vh, 0, 0, 0); }});
    cases.push_back({"volume end" + p, [=](char* m) { return ts_volume_eot(m, vh); }});
    cases.push_back({"volume age" + p, [=](char* m) {
                       unsigned a = 0;
                       return ts_volume_get_age(m, vh, &a);
                     }});
    cases.push_back({"volume segment count" + p, [=](char* m) {
                       int c = 0;
                       return ts_volume_get_segment_count(m, vh, &c);
                     }});
    cases.push_back({"open a table on the volume" + p, [=](char* m) {
                       int th = -1, c = 0;
                       return ts_table_open(m, vh, (char*)"T", &th, &c);
                     }});
    cases.push_back({"volume close" + p, [=](char* m) { return ts_volume_close(m, vh); }});
    // This export takes no message buffer, so the lambda leaves it untouched. Only an answer of
    // exactly -1 is passed on as a refusal; any other value becomes 0 and shows up as accepted.
    cases.push_back({"session number" + p,
                     [=](char*) { return ts_sys_get_session_no_of_table_handle(h) == -1 ? -1 : 0; }});
  }
  for (const Case& c : cases) {
    // Adds the case name to a failure raised in this round, including one raised inside in_child.
    SCOPED_TRACE(c.call);
    std::string text;
    Outcome o = in_child(c.run, &text);
    // The session number of a bad handle has no message buffer: -1 is its
    // whole refusal.
    bool silent_ok = c.call.rfind("session number", 0) == 0;
    // Only silence is forgiven, and only for names that begin with "session number"; an accepted,
    // crashed or hung call of that group still fails below.
    if (silent_ok && o == kSilent) o = kRefused;
    EXPECT_EQ(o, kRefused) << outcome_text(o) << " (" << text << ")";
  }
  // The session number of the open table's handle is that of its session.
  EXPECT_GE(ts_sys_get_session_no_of_table_handle(table_), 0);
}

}  // namespace
