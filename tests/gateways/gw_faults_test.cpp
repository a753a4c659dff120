// The faults the gateways must not have: a password in a program's
// arguments, a file or a log line; answer names that reach outside the
// agents' folder or block; a status line that makes any process the agent;
// waits without end; counts and update times taken on trust; fixed buffers
// for composed vectors; a module anyone may replace; a transaction held
// while an outside program stores through the daemon.
#include <gtest/gtest.h>
#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "client/gateways/gw-family.h"
#include "client/gateways/gw-gateways.h"
#include "client/gateways/gw-programs.h"
#include "sys/sy-clock.h"
#include "tests/gateways/gw_fixture.h"

namespace {

// The token occurs in no other name, answer or path these tests write, so a plain substring search
// for it is enough to show a leaked password.
constexpr const char* kToken = "Tok3nPw9";

// Every file of the folder that holds the token, but the stand-ins' own
// records (they keep what fd 3 held, to show it) and the agents' private
// folder.
std::vector<std::string> files_with(const std::string& dir, const std::string& skip1, const std::string& skip2,
                                    const std::string& token) {
  std::vector<std::string> found;
  std::error_code ec;
  // The error_code overloads end the walk on an error instead of throwing, so a folder that cannot
  // be read does not abort the test program.
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec); it != std::filesystem::end(it);
       it.increment(ec)) {
    std::string p = it->path().string();
    // rfind(x, 0) == 0 asks whether the path starts with x. The walk still descends into a skipped
    // folder; its files are just not read. The skips must be non-empty, since an empty prefix
    // matches every path and nothing would be searched.
    if (p.rfind(skip1, 0) == 0 || p.rfind(skip2, 0) == 0 || !it->is_regular_file(ec)) continue;
    if (GatewayEngine::read(p).find(token) != std::string::npos) found.push_back(p);
  }
  return found;
}

// With WNOHANG, waitpid gives 0 while a child still runs and a pid when it has just reaped a
// finished one. Only -1 with ECHILD means that no child remains, so a killed but unreaped program
// makes this false too.
bool no_child_left() {
  int status;
  return waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

class Faults : public GatewayEngine {
 protected:
  void SetUp() override {
    // The 60 seconds set here come back in the message that the hanging-program test compares, so
    // the two must change together.
    extra_conf_ += "GATEWAY_RUN_TIME_LIMIT = 60 SEC\nAGENT_WAIT_TIME = 20 SEC\n";
    GatewayEngine::SetUp();
    // The gateways cover three database families (GD, GM, GO), NOTES (GN) and the file system
    // (GF), which the type mismatch test needs. ASSERT is fatal here, so if one statement fails
    // the test body does not run.
    ASSERT_EQ(run("create table T(A\tstring null, B\tstring null, C\tstring null) ;"
                  "create gateway GD on T to db2 EMP format A = c1, B = c2 ;"
                  "create gateway GM on T to mysql EMP format A = c1, B = c2 ;"
                  "create gateway GO on T to oracle EMP format A = c1 ;"
                  "create gateway GN on T to notes 'n.nsf' format A = 'Subject' ;"
                  "create gateway GF on T to file system format field line starts with A = 'A:' ;"),
              0)
        << err_;
  }
  void expect_no_token_outside() {
    for (const std::string& f : files_with(dir_, standin_dir_, dir_ + "/run/tqv/dbwc", kToken)) ADD_FAILURE() << f;
    for (const std::string& m : gw_program_modules())
      for (const GwRun& r : runs(m)) {
        EXPECT_EQ(r.cmdline.find(kToken), std::string::npos) << m;
        for (const std::string& a : r.args) EXPECT_EQ(a.find(kToken), std::string::npos) << m;
      }
  }
  // Every statement form that carries the password, with the token as it.
  std::vector<std::string> forms() {
    // The token must stand where each family takes its password: third for db2, mysql and notes,
    // but second for oracle, whose clause starts with the user.
    std::string db2 = std::string("db2 ('a1', 'b2', '") + kToken + "', 'd4')";
    std::string mysql = std::string("mysql ('a1', 'b2', '") + kToken + "', 'd4')";
    std::string oracle = std::string("oracle ('b2', '") + kToken + "', 'a1')";
    return {"create watcher on 'o' at " + db2 + " ;",
            "drop watcher at " + mysql + " ;",
            "restart watcher at " + oracle + " 's' ;",
            "unnotify watcher at " + db2 + " 's' ;",
            "notify watcher at " + mysql + " get key field A from E.I get view field B from E put to GM of T ;",
            "import records using watcher from " + db2 + " to T through GD ;",
            "import records using watcher from " + mysql + " to T through GM write_method = buffered ;",
            "import records from " + db2 + " to T through GD ;",
            "import records from " + mysql + " to T through GM ;",
            "import records from " + oracle + " to T through GO ;",
            std::string("import records from notes ('n1', 'n2', '") + kToken + "') to T through GN ;"};
  }
};

TEST_F(Faults, APasswordReachesProgramsOnFdThreeOnly) {
  // Successes, then failures of every program with and without answers.
  for (const char* orders : {"COUNT.answer=2\nanswer=20240101000000\n", "exit=3\n",
                             "exit=5\nanswer=failed for a reason\n"}) {
    for (const std::string& m : gw_program_modules()) order(m, orders);
    // The result is ignored on purpose: two of the three rounds order the programs to fail, and a
    // failing statement must keep the password hidden as well.
    for (const std::string& f : forms()) run(f);
  }
  expect_no_token_outside();
  EXPECT_EQ(log_text().find(kToken), std::string::npos);
  // And the programs did get it.
  int with_secret = 0;
  // Without this count the test would also pass if no program had started or none had been given a
  // password. The eleven forms run in three rounds make 33 statements; 20 is a lower bound, since
  // the number of runs differs by statement and outcome.
  for (const std::string& m : gw_program_modules())
    for (const GwRun& r : runs(m)) with_secret += r.fd3 == kToken;
  EXPECT_GE(with_secret, 20);
}

TEST_F(Faults, CountsThatAreNoCountsFailAndZeroRunsNothing) {
  // A bad count fails after the count run alone. A count of zero succeeds, also with one run, and
  // hands the answer back untrimmed as the message: ' 0 ' and a newline stay as they were. A count
  // of 7 leads to a second run, the import, and an empty message. 12345678901 is all digits but
  // larger than a 32-bit int holds.
  struct Case {
    const char* answer;
    int rc;
    const char* message;
    size_t runs;  // of the watcher program, the count's included
  } cases[] = {
      {"abc", -1, "invalid count answer 'abc'.", 1},
      {"-5", -1, "invalid count answer '-5'.", 1},
      {"", -1, "invalid count answer ''.", 1},
      {"12345678901", -1, "invalid count answer '12345678901'.", 1},
      {"7 apples", -1, "invalid count answer '7 apples'.", 1},
      {"0", 0, "0", 1},
      {" 0 \\n", 0, " 0 \n", 1},
      {"7\\n", 0, "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // Records add up over runs, so without this the second case would find two runs where it
    // expects one.
    forget_records("vrx033.mod");
    order("vrx033.mod", std::string("COUNT.answer=") + c.answer + "\n");
    EXPECT_EQ(run("import records using watcher from db2 ('a', 'b', 'c') to T through GD ;"), c.rc);
    EXPECT_STREQ(err_, c.message);
    EXPECT_EQ(program_runs("vrx033.mod").size(), c.runs);
  }
}

TEST_F(Faults, ANotesTimeOfAnotherFormIsRefusedAndTheTimeKept) {
  const char* import = "import records from notes ('a', 'b', 'c') to T through GN ;";
  // The first import through GN runs vrx030.mod and its answer becomes the gateway's update time.
  // Later imports run vrx031.mod, which is asked for a count first and then for the import.
  order("vrx030.mod", "answer=20240102030405\n");
  ASSERT_EQ(run(import), 0) << err_;
  std::string forty(40, '7');
  // One answer too short, one all digits but too long, one without digits, and one with a good
  // time followed by a stray letter, which a parser that stops after fourteen digits would accept.
  for (const std::string& bad : {std::string("2024"), forty, std::string("abc"), std::string("20240102030405x")}) {
    SCOPED_TRACE(bad);
    order("vrx031.mod", "COUNT.answer=1\nIMPORT.answer=" + bad + "\n");
    EXPECT_EQ(run(import), -1);
    EXPECT_EQ(std::string(err_).rfind("invalid NOTES update time '", 0), 0u) << err_;
  }
  // Every count since still asks from the good time.
  for (const GwRun& r : program_runs("vrx031.mod"))
    if (r.args[0] == "COUNT") {
      // The sixth argument of a count is the time it asks from. Each round after the first thus
      // shows whether the answer refused in the round before had overwritten the stored time.
      EXPECT_EQ(r.args[5], "20240102030405");
    }
}

TEST_F(Faults, GatewaysOfTheWrongKindAreRefusedBeforeAnyProgramRuns) {
  struct Case {
    const char* text;
    const char* program;
  } cases[] = {
      {"import records from db2 ('a', 'b', 'c') to T through GF ;", "vrx032.mod"},
      {"import records from db2 ('a', 'b', 'c') to T through GN ;", "vrx032.mod"},
      {"import records from mysql ('a', 'b', 'c', 'd') to T through GF ;", "vrx024.mod"},
      {"import records from mysql ('a', 'b', 'c', 'd') to T through GN ;", "vrx024.mod"},
      {"import records from oracle ('a', 'b', 'c') to T through GD ;", "vrx020.mod"},
      {"import records using watcher from db2 ('a', 'b', 'c') to T through GM ;", "vrx033.mod"},
      {"import records from notes ('a', 'b', 'c') to T through GD ;", "vrx030.mod"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(run(c.text), -1);
    EXPECT_STREQ(err_, "gateway type mismatch.");
    EXPECT_TRUE(runs(c.program).empty());
  }
  // Another database family's gateway runs the source's program.
  ASSERT_EQ(run("import records from db2 ('a', 'b', 'c') to T through GM ;"), 0) << err_;
  // The source clause picks the program: db2 with the mysql gateway GM runs db2's vrx032.mod. The
  // plain import allows this mix, while the watcher form with the same pair is refused in the
  // table above. The count is exact because the refused cases left no record.
  EXPECT_EQ(program_runs("vrx032.mod").size(), 1u);
}

TEST_F(Faults, LongNamesAndManyFieldsAreComposedToSize) {
  GwRecord r;
  r.type = GW_MYSQL;
  r.outside = std::string(200, 'x');
  for (int i = 0; i < 300; i++) {
    r.right.push_back(std::string(199, 'r') + (char)('a' + i % 26));
    r.left.push_back(std::string(200, 'l'));
    r.formats.push_back(i % 3);
  }
  GwSourceRun run;
  // Each connection value repeats its own digit, so c[2], the password, is 200 times '3' and
  // cannot be mistaken for another value when the arguments are searched.
  for (int i = 0; i < 4; i++) run.c[i] = std::string(200, (char)('1' + i));
  run.host = "127.0.0.1";
  run.port = "6176";
  run.volume = std::string(200, 'v');
  run.answer = "/tmp/answer";
  GwImportTarget t;
  t.table = std::string(200, 't');
  t.select = std::string(200, 's');
  t.operation = "INSERT";
  for (int type : {GW_ORACLE, GW_MYSQL, GW_MSSQL, GW_DB2, GW_SYBASE, GW_EXCHANGE, GW_CUBRID}) {
    const GwFamily& f = *gw_family(type);
    GwProgramArgs a = gw_source_program_args(f, run, r, t);
    EXPECT_EQ(a.secret, run.c[2]);
    size_t total = 0;
    for (const std::string& e : a.argv) {
      total += e.size();
      EXPECT_EQ(e.find(run.c[2]), std::string::npos) << f.name;
    }
    if (f.source.crawler) {
      ASSERT_EQ(a.argv.size(), 10u) << f.name;
      // The crawler gets the 300 names of 200 characters as one joined argument: 300 * 200 plus
      // 299 separators is 60299, which is 300 * 201 - 1.
      EXPECT_GE(a.argv[3].size(), 300u * 201 - 1) << f.name;
      EXPECT_NE(a.argv[2].find(r.outside), std::string::npos) << f.name;
    } else {
      // Other programs get three entries per field pair, so 300 pairs give 14 + 900 + 1 = 915
      // arguments, or 916 for a family that takes the data location last.
      EXPECT_EQ(a.argv.size(), 14u + 3 * 300 + 1 + (f.source.data_location_last ? 1 : 0)) << f.name;
    }
    // The left and right names alone come to 300 * (200 + 200) = 120000 characters, so a total no
    // larger than that means something was cut.
    EXPECT_GT(total, 120000u) << f.name;
  }
  // Through the statements: an outside table of 200 characters reaches
  // the count, the steps, the notification and the crawler whole, and
  // three NOTES pairs their module.
  std::string outside(200, 'E');
  // The local GwSourceRun named run hides the fixture's method, hence this->run from here on.
  ASSERT_EQ(this->run("create gateway GL on T to mysql " + outside + " format A = c1, B = c2 ;"
                      "create gateway G3 on T to notes 'n.nsf' format A = 'a', B = 'b', C = 'c' ;"),
            0)
      << err_;
  // The count must not be 0, or the buffered import would end after its count and its steps would
  // never show the name.
  order("vrx059.mod", "COUNT.answer=1\n");
  order("vrx024.mod", "");
  ASSERT_EQ(this->run("import records using watcher from mysql ('a', 'b', 'c', 'd') to T through GL "
                      "write_method = buffered ;"),
            0)
      << err_;
  ASSERT_EQ(this->run("notify watcher at mysql ('a', 'b', 'c', 'd') get key field A from E.I get view field B from E "
                      "put to GL of T ;"),
            0)
      << err_;
  ASSERT_EQ(this->run("import records from mysql ('a', 'b', 'c', 'd') to T through GL ;"), 0) << err_;
  int whole = 0;
  // Only an argument equal to the whole name counts, so a shortened one is missed and the total
  // falls short.
  for (const GwRun& w : program_runs("vrx059.mod"))
    for (const std::string& a : w.args) whole += a == outside;
  EXPECT_EQ(whole, 4);  // count, steps 1 and 3, notify
  ASSERT_EQ(program_runs("vrx024.mod").size(), 1u);
  EXPECT_NE(program_runs("vrx024.mod")[0].args[2].find(outside), std::string::npos);
  order("vrx030.mod", "answer=20240102030405\n");
  ASSERT_EQ(this->run("import records from notes ('a', 'b', 'c') to T through G3 ;"), 0) << err_;
  std::vector<GwRun> notes = program_runs("vrx030.mod");
  ASSERT_EQ(notes.size(), 1u);
  // 12 fixed entries, six pair entries and the output file.
  EXPECT_EQ(notes[0].args.size(), 19u);
}

TEST_F(Faults, ModulesAnyoneMayReplaceAreNotInstalled) {
  std::string outside_dir = dir_ + "/elsewhere";
  mkdir(outside_dir.c_str(), 0755);
  std::filesystem::copy_file(GATEWAY_STANDIN, outside_dir + "/vrx033.mod");
  struct Case {
    const char* what;
    std::function<void()> spoil;
  } cases[] = {
      {"group-writable", [&] { chmod((data_ + "/vrx033.mod").c_str(), 0775); }},
      {"writable by others", [&] { chmod((data_ + "/vrx033.mod").c_str(), 0757); }},
      {"another user's", [&] { ASSERT_EQ(chown((data_ + "/vrx033.mod").c_str(), 65534, 65534), 0); }},
      {"a link out of the data location",
       [&] {
         unlink((data_ + "/vrx033.mod").c_str());
         ASSERT_EQ(symlink((outside_dir + "/vrx033.mod").c_str(), (data_ + "/vrx033.mod").c_str()), 0);
       }},
      {"in a group-writable folder", [&] { chmod(data_.c_str(), 0775); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (strcmp(c.what, "another user's") == 0 && geteuid() != 0) continue;
    c.spoil();
    forget_records("vrx033.mod");
    EXPECT_EQ(run("drop watcher at db2 ('a', 'b', 'c') ;"), -1);
    EXPECT_STREQ(err_, "DB2 watcher option pack not installed.");
    EXPECT_TRUE(runs("vrx033.mod").empty());
    // A library module is refused the same way.
    EXPECT_EQ(gw_load_module(err_, data_.c_str(), "vrx033.mod", "test"), nullptr);
    EXPECT_STREQ(err_, "test pack not installed.");
    // Undoes both kinds of damage, the folder's mode and the module itself, so that each case is
    // refused for its own fault and the last run can succeed.
    chmod(data_.c_str(), 0755);
    install("vrx033.mod");
  }
  // Put right again, it runs.
  EXPECT_EQ(run("drop watcher at db2 ('a', 'b', 'c') ;"), 0) << err_;
}

TEST_F(Faults, AHangingProgramIsStoppedAtItsLimitAndReaped) {
  SyClockSpeedScope fast(1000);
  for (const char* hang : {"plain", "stubborn"}) {
    SCOPED_TRACE(hang);
    order("vrx033.mod", std::string("hang=") + hang + "\n");
    EXPECT_EQ(run("drop watcher at db2 ('a', 'b', 'c') ;"), -1);
    EXPECT_STREQ(err_, "Spawn: time limit of 60 s passed.");
    // Checked as soon as the statement returns: the program must be both stopped and waited for by
    // then, as a zombie would still count as a child.
    EXPECT_TRUE(no_child_left());
  }
}

TEST_F(Faults, AnImportHoldsNoTransactionWhileItsProgramRuns) {
  std::string go = dir_ + "/go";
  order("vrx032.mod", "wait_for=" + go + "\n");
  // The waits are tied to the storing commands, so the count answers at once and only the run that
  // stores is held until the go file exists. The count of 3 makes the import go on to that run.
  order("vrx033.mod", "COUNT.answer=3\nIMPORT.wait_for=" + go + "\nBUFFERED_IMPORT_STEP2.wait_for=" + go + "\n");
  // The storing runs: an import program, a watcher's one run, a buffered
  // import's engine step.
  auto storing_run_started = [&] {
    if (!runs("vrx032.mod").empty()) return true;
    // A record of vrx033.mod alone proves nothing, because the count run comes first. The command
    // has to be looked at, and storing runs carry it as their second argument, after the host.
    for (const GwRun& r : program_runs("vrx033.mod"))
      if (r.args.size() > 1 && (r.args[1] == "IMPORT" || r.args[1] == "BUFFERED_IMPORT_STEP2")) return true;
    return false;
  };
  for (const char* text : {"import records from db2 ('a', 'b', 'c') to T through GD ;",
                           "import records using watcher from db2 ('a', 'b', 'c') to T through GD ;",
                           "import records using watcher from db2 ('a', 'b', 'c') to T through GD "
                           "write_method = buffered ;"}) {
    SCOPED_TRACE(text);
    // The go file and the records of the previous round must go first: the file would let the
    // program through without waiting, and old records would make the storing run seem started
    // already.
    unlink(go.c_str());
    forget_records("vrx032.mod");
    forget_records("vrx033.mod");
    char err[VRXC_ERROR_BUFFER_SIZE] = "";
    // Starts at 1 so that a result never set cannot pass for success.
    std::atomic<int> rc{1};
    // The statement returns only after its program ends, and the program waits for the go file, so
    // it needs a thread of its own while this one watches and later writes the file.
    std::thread import([&] {
      char volume[64] = "DOCS";
      rc = VRXC_Query(err, link_, "", volume, text, nullptr, nullptr);
    });
    // Wait until the program runs (its record is written first).
    for (int i = 0; i < 3000 && !storing_run_started(); i++) usleep(10000);
    ASSERT_TRUE(storing_run_started());
    // A writer of the same volume goes through while the program runs.
    std::atomic<bool> wrote{false};
    // The writer has its own session and sets wrote only when the transaction on DOCS has both
    // begun and ended. If the import held the volume, it would wait here.
    std::thread writer([&] {
      char msg[1024] = "";
      int session = 0, volume = 0;
      if (ts_session_connect(msg, &session) == 0 && ts_volume_open(msg, session, (char*)"DOCS", 3, &volume) == 0 &&
          ts_volume_bot(msg, volume, 1, 0, 0) == 0 && ts_volume_eot(msg, volume) == 0)
        wrote = true;
      ts_volume_close(msg, volume);
      ts_session_disconnect(msg, session);
    });
    // The wait is bounded, at 3000 times 10 ms or about 30 seconds, and the check after it is not
    // fatal. A blocked writer is therefore reported, and the go file is still written so that both
    // threads can be joined.
    for (int i = 0; i < 3000 && !wrote; i++) usleep(10000);
    EXPECT_TRUE(wrote) << "the writer waited for the import";
    write(go, "");
    writer.join();
    import.join();
    EXPECT_EQ(rc, 0) << err;
  }
  // Inside a compound of the volume, whose transaction the program's writes
  // would wait for, a storing run is refused at once.
  forget_records("vrx032.mod");
  // Cleared so that the empty records at the end speak for the compound statements alone. For the
  // watcher form, that means not even the count may have run before the refusal.
  forget_records("vrx033.mod");
  for (const char* text : {"( import records from db2 ('a', 'b', 'c') to T through GD ; )",
                           "( import records using watcher from db2 ('a', 'b', 'c') to T through GD ; )"}) {
    EXPECT_EQ(run(text), -1) << text;
    EXPECT_STREQ(err_, "gateway imports cannot run inside a compound statement.");
  }
  EXPECT_TRUE(runs("vrx032.mod").empty());
  EXPECT_TRUE(runs("vrx033.mod").empty());
}

}  // namespace
