// The system statements through VRXC_Query on a local link: EXEC (off by
// default and on remote links, no shell, its words, its output through a
// pipe or into a file, its status, its bounds), RECONFIGURE, SHOW CONF and
// EXTRACT FEATURES, and RUN of a script file.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/hwzm.h"
#include "client/statements/exec/vrx-exec-system.h"
#include "client/statements/run/vrx-interpreter.h"
#include "src-ts/hwzl.h"
#include "tests/hwzm-api/hwzm_fixture.h"

namespace {

void keep(const char*, const char*, const char* output, int length, int*, void* user) {
  ((std::vector<std::string>*)user)->push_back(std::string(output, (size_t)length));
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class System : public LocalLink {
 protected:
  int run(const std::string& text) {
    seen_.clear();
    return VRXC_Query(err_, link_, "", volume_name_, text.c_str(), keep, &seen_);
  }
  // The statement as the engine daemon would run it for a remote link.
  int run_remote(const std::string& text) {
    VrxPosition position;
    int end = 0, more = 0, first = 0, second = 0;
    char tag[64], volume[64];
    output_.length = 0;
    return vrx_evaluate_statement(err_, "", text.data(), (int64_t)text.size(), &end, &more, &position, &first,
                                  &second, tag, volume, &output_, 1);
  }
  // The one output of the last run.
  std::string output() { return seen_.size() == 1 ? seen_[0] : "<" + std::to_string(seen_.size()) + " outputs>"; }
  // A statement string holding text (quotes and backslashes escaped).
  static std::string quoted(const std::string& text) {
    std::string q = "'";
    for (char c : text) {
      if (c == '\'' || c == '\\') q += '\\';
      q += c;
    }
    return q + "'";
  }
  // A path as one word of a command, whatever blanks it holds.
  static std::string word(const std::string& path) { return "'" + path + "'"; }
  void TearDown() override {
    vrx_out_free(&output_);
    LocalLink::TearDown();
  }
  char volume_name_[64] = "";
  std::vector<std::string> seen_;
  VrxOutput output_ = {};
};

class ExecOn : public System {
 protected:
  ExecOn() { extra_conf_ += "ALLOW_EXEC_STATEMENT = YES\n"; }
};

TEST_F(System, ExecIsOffUnlessTheConfigurationTurnsItOn) {
  std::string marker = dir_ + "/ran";
  EXPECT_EQ(run("exec " + quoted("touch " + word(marker)) + " ;"), -1);
  EXPECT_STREQ(err_, "EXEC not allowed (ALLOW_EXEC_STATEMENT = NO).");
  EXPECT_NE(access(marker.c_str(), F_OK), 0);
  // No statement can turn it on.
  EXPECT_LT(run("reconfigure ALLOW_EXEC_STATEMENT = YES ;"), 0);
  EXPECT_NE(strstr(err_, "'ALLOW_EXEC_STATEMENT' not reconfigurable."), nullptr) << err_;
  EXPECT_EQ(run("exec " + quoted("touch " + word(marker)) + " ;"), -1);
  EXPECT_NE(access(marker.c_str(), F_OK), 0);
  EXPECT_NE(log_text().find("EXEC/ EXEC not allowed (ALLOW_EXEC_STATEMENT = NO).\n"), std::string::npos);
}

TEST_F(ExecOn, RunsWithoutAShellAndTakesTheProgramsOutput) {
  // The text is words of one program: the ";" and what follows are echo's
  // arguments, and no file is made.
  std::string x = dir_ + "/x";
  ASSERT_EQ(run("exec " + quoted("echo a; touch " + word(x)) + " ;"), 0) << err_;
  EXPECT_EQ(output(), "a; touch " + x + "\n");
  EXPECT_NE(access(x.c_str(), F_OK), 0);
  EXPECT_STREQ(err_, "");
  ASSERT_EQ(run("exec 'echo a; touch /tmp/x' ;"), 0) << err_;
  EXPECT_EQ(output(), "a; touch /tmp/x\n");
  const struct {
    const char* command;
    const char* printed;
  } cases[] = {
      // Quotes group words and go; $ and * are plain characters.
      {"printf '<%s>' \"a b\" c'd e'f $HOME *", "<a b><cd ef><$HOME><*>"},
      {"printf '[%s]' '' \"\"", "[][]"},
      // A quoted ">" is an argument.
      {"echo '>' x", "> x\n"},
      // The program reads /dev/null, not the engine's input, so this ends.
      {"cat", ""},
      // It inherits no descriptor of the engine (3 is ls's own).
      {"ls /proc/self/fd", "0\n1\n2\n3\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    ASSERT_EQ(run("exec " + quoted(c.command) + " ;"), 0) << err_;
    EXPECT_EQ(output(), c.printed);
  }
}

TEST_F(ExecOn, AStatusIsAPositiveResultThatTheCallerSees) {
  EXPECT_EQ(run("exec 'sh -c \"echo out; exit 3\"' ;"), 3);
  EXPECT_STREQ(err_, "command exited with status 3.");
  EXPECT_EQ(output(), "out\n");
  // A positive result does not stop the text.
  EXPECT_EQ(run("exec 'false' ;exec 'echo next' ;"), 0) << err_;
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[1], "next\n");
  EXPECT_EQ(run("exec 'sh -c \"kill -TERM $$\"' ;"), 128 + 15);
  EXPECT_STREQ(err_, "command ended by signal 15.");
  EXPECT_EQ(run("exec 'tqv-no-such-program' ;"), -1);
  EXPECT_STREQ(err_, "cannot run 'tqv-no-such-program' (No such file or directory).");
}

TEST_F(ExecOn, RedirectsIntoAFileItMakesWithoutFollowingLinks) {
  std::string out = dir_ + "/out.txt";
  ASSERT_EQ(run("exec " + quoted("echo hi > " + word(out)) + " ;"), 0) << err_;
  EXPECT_EQ(output(), "");
  EXPECT_EQ(read_file(out), "hi\n");
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Truncated when it exists; the redirection may stand before arguments.
  ASSERT_EQ(run("exec " + quoted("echo > " + word(out) + " b") + " ;"), 0) << err_;
  EXPECT_EQ(read_file(out), "b\n");
  // A link at the path is not followed; its target stays as it was.
  std::string target = dir_ + "/target", link = dir_ + "/link";
  std::ofstream(target) << "kept";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(run("exec " + quoted("echo bad > " + word(link)) + " ;"), -5);
  EXPECT_EQ(std::string(err_).rfind("cannot open file '" + link + "'", 0), 0u) << err_;
  EXPECT_EQ(read_file(target), "kept");
}

TEST_F(ExecOn, RefusesWhatItCannotRunSafely) {
  const struct {
    std::string command;
    const char* message;
  } cases[] = {
      {"echo 'a", "unbalanced quote in command."},
      {"echo a >", "file name expected after '>'."},
      {"echo a > ''", "file name expected after '>'."},
      {"echo > a > b", "only one '>' allowed in a command."},
      {"   ", "command expected."},
      {"echo " + std::string(VRX_EXEC_COMMAND_MAX - 4, 'a'), "command too long (1024 characters, at most 1023)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command.substr(0, 40));
    EXPECT_EQ(run("exec " + quoted(c.command) + " ;"), -1);
    EXPECT_STREQ(err_, c.message);
  }
  // At the limit it runs.
  std::string longest = "echo " + std::string(VRX_EXEC_COMMAND_MAX - 5, 'a');
  ASSERT_EQ(run("exec " + quoted(longest) + " ;"), 0) << err_;
  EXPECT_EQ(output().size(), (size_t)VRX_EXEC_COMMAND_MAX - 5 + 1);
}

TEST_F(ExecOn, KeepsOutputUpToItsBound) {
  const int max = VRX_EXEC_OUTPUT_MAX;
  ASSERT_EQ(run("exec 'head -c " + std::to_string(max) + " /dev/zero' ;"), 0) << err_;
  EXPECT_EQ(output(), std::string((size_t)max, '\0'));
  EXPECT_STREQ(err_, "");
  // One byte more: the bound's bytes, and the program, which goes on
  // writing into the closed pipe, ends.
  int rc = run("exec 'head -c " + std::to_string(max + 1) + " /dev/zero' ;");
  EXPECT_GE(rc, 0) << err_;
  EXPECT_EQ(output().size(), (size_t)max);
  EXPECT_NE(strstr(err_, "output cut at 1048576 bytes."), nullptr) << err_;
  rc = run("exec 'yes' ;");
  EXPECT_EQ(rc, 128 + 13) << err_;
  EXPECT_STREQ(err_, "command ended by signal 13. output cut at 1048576 bytes.");
  EXPECT_EQ(output().size(), (size_t)max);
}

TEST_F(ExecOn, IsRefusedOnARemoteLinkAndInWhatItRuns) {
  std::string marker = dir_ + "/ran";
  std::string exec = "exec " + quoted("touch " + word(marker)) + " ;";
  EXPECT_EQ(run_remote(exec), -1);
  EXPECT_STREQ(err_, "EXEC not allowed on a remote link.");
  // Through a script, or through a condition's query.
  std::string script = dir_ + "/s.vrx";
  std::ofstream(script) << exec << "\n";
  EXPECT_LT(run_remote("run " + quoted(script) + " ;"), 0);
  EXPECT_NE(strstr(err_, "EXEC not allowed on a remote link."), nullptr) << err_;
  EXPECT_EQ(run_remote("if (query(" + quoted(exec) + ") = '') show tables ; else show tables ;"), -1);
  EXPECT_NE(access(marker.c_str(), F_OK), 0);
  // The same statements on the local link run.
  ASSERT_EQ(run(exec), 0) << err_;
  EXPECT_EQ(access(marker.c_str(), F_OK), 0);
}

TEST_F(System, ReconfigureAppliesSettingsAndTheNoOpsSucceed) {
  ASSERT_EQ(run("reconfigure CONNECTION_TIME_OUT = 77 SEC ;"), 0) << err_;
  EXPECT_EQ(ts_sys_conf_get_connection_time_out(), 77);
  EXPECT_EQ(output(), "");
  // The kernel's refusals pass through, and nothing changes.
  EXPECT_LT(run("reconfigure MAX_NO_OF_OPEN_FILES = 5 ;"), 0);
  EXPECT_NE(strstr(err_, "'MAX_NO_OF_OPEN_FILES' not reconfigurable."), nullptr) << err_;
  EXPECT_LT(run("reconfigure CONNECTION_TIME_OUT = 1 SEC NOSUCH = 2 ;"), 0);
  EXPECT_EQ(ts_sys_conf_get_connection_time_out(), 77);
  for (const char* text : {"show conf ;", "show conf in detail ;"}) {
    SCOPED_TRACE(text);
    ASSERT_EQ(run(text), 0) << err_;
    EXPECT_EQ(output(), "");
    EXPECT_STREQ(err_, "");
  }
}

TEST_F(System, RunReadsAScriptAndPlacesItsFailureOnce) {
  ASSERT_EQ(run("create volume by force DOCS ;"), 0) << err_;
  std::string good = dir_ + "/good.vrx";
  std::ofstream(good) << "use volume DOCS ;\ncreate table R(K\tint32 null) ;\n";
  ASSERT_EQ(run("run " + quoted(good) + " ;show tables ;"), 0) << err_;
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[0], "");
  EXPECT_NE(seen_[1].find("R"), std::string::npos) << seen_[1];
  EXPECT_STREQ(volume_name_, "DOCS");

  std::string bad = dir_ + "/bad.vrx";
  std::ofstream(bad) << "use volume DOCS ;\nshow tables ;\n  frobnicate ;\n";
  EXPECT_LT(run("run " + quoted(bad) + " ;"), 0);
  EXPECT_EQ(std::string(err_).rfind("bad.vrx(3:", 0), 0u) << err_;
  EXPECT_EQ(std::string(err_).find("bad.vrx", 1), std::string::npos) << err_;
  EXPECT_NE(strstr(err_, "unknown keyword 'frobnicate'."), nullptr) << err_;
  EXPECT_EQ(std::string(err_).find(dir_), std::string::npos) << err_;
  // Only regular files are scripts: a FIFO would hold the statement.
  std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, dir_}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(run("run " + quoted(path) + " ;"), -5);
    EXPECT_NE(strstr(err_, "is not a regular file."), nullptr) << err_;
  }
}

}  // namespace
