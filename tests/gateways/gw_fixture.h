// An engine in this test process for the gateway tests: a private folder
// with the volume DOCS (its temporary device "t"), a data location "data"
// that holds the stand-in program (standin.cpp) under every module name,
// a private runtime folder (XDG_RUNTIME_DIR), the stand-ins' order and
// record folder (TQV_STANDIN_DIR), and a local link with the engine daemon
// of this process listening on a free loopback port (or none).
//
// The helpers write a stand-in's orders, read what each of its runs and
// requests recorded, and end the agents the stand-ins started (by the ids
// they wrote, and only processes running a stand-in copy).
#ifndef TESTS_GATEWAYS_GW_FIXTURE_H
#define TESTS_GATEWAYS_GW_FIXTURE_H

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "client/gateways/gw-support.h"
#include "client/hwzm.h"
#include "client/local/vrxc-local.h"
#include "src-ts/hwzl.h"
#include "tests/tqv-test-scratch.h"
#include "tests/tqv-test-spawn.h"

// Every module file name of the gateways, programs and agents.
inline const std::vector<std::string>& gw_program_modules() {
  static const std::vector<std::string> names = {
      "vrx020.mod", "vrx022.mod", "vrx024.mod", "vrx026.mod", "vrx028.mod", "vrx030.mod", "vrx031.mod",
      "vrx032.mod", "vrx033.mod", "vrx052.mod", "vrx053.mod", "vrx054.mod", "vrx055.mod", "vrx056.mod",
      "vrx057.mod", "vrx058.mod", "vrx059.mod", "vrx077.mod", "vrx078.mod", "vrx079.mod", "vrx089.mod",
      "vrx090.mod", "vrx091.mod"};
  return names;
}

// One run of a stand-in program, as it recorded it.
struct GwRun {
  std::vector<std::string> args;
  std::string fd3, cmdline, fds;
  bool start = false;  // an agent's start run
};
// One request an agent stand-in served.
struct GwReq {
  char letter = 0;
  std::string name, mode;
  std::vector<std::string> lines;
};

class GatewayEngine : public ::testing::Test {
 public:
  static void write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 protected:
  bool daemon_ = true;          // run the engine daemon in this process
  std::string extra_conf_;      // further configuration lines

  void SetUp() override {
    ASSERT_TRUE(scratch_.make("gw"));
    dir_ = scratch_.path();
    for (const char* d : {"v", "l", "t", "standin", "run", "run/tqv"}) mkdir((dir_ + "/" + d).c_str(), 0700);
    data_ = dir_ + "/data";
    mkdir(data_.c_str(), 0755);
    for (const std::string& m : gw_program_modules()) install(m);
    standin_dir_ = dir_ + "/standin";
    keep_env("TQV_STANDIN_DIR", standin_dir_);
    keep_env("XDG_RUNTIME_DIR", dir_ + "/run");
    port_ = tqvFreePort();
    ASSERT_GT(port_, 0);
    write(dir_ + "/docs.rc", "VOLUME_DEVICE = \"" + dir_ + "/v\"\nLOG_DEVICE = \"" + dir_ + "/l\"\nTEMP_DEVICE = \"" +
                                 dir_ + "/t\"\n");
    conf_ = dir_ + "/sys.rc";
    log_ = dir_ + "/kernel.log";
    write(conf_, "SYS_LOG = \"" + log_ + "\"\nVOLUME = DOCS, \"" + dir_ + "/docs.rc\"\nDATA_LOCATION = \"" + data_ +
                     "\"\nLISTENER = \"127.0.0.1\", " + std::to_string(port_) + "\nPEER_WAIT_TIME = 1\n" +
                     extra_conf_);
    vrxc_local_force_managing_threads(daemon_ ? 1 : 0);
    ASSERT_EQ(VRXC_Initialize(err_, "TQV", conf_.c_str(), &link_), 0) << err_;
    gw_agent_table_clear();
    ASSERT_EQ(run("create volume by force DOCS ;use volume DOCS ;"), 0) << err_;
  }
  void TearDown() override {
    if (link_ != nullptr) VRXC_Finalize(err_, link_);
    vrxc_local_force_managing_threads(-1);
    end_agents();
    for (auto& e : kept_env_) {
      if (e.second.first)
        setenv(e.first.c_str(), e.second.second.c_str(), 1);
      else
        unsetenv(e.first.c_str());
    }
    scratch_.remove();
  }

  void keep_env(const std::string& name, const std::string& value) {
    const char* old = getenv(name.c_str());
    kept_env_.push_back({name, {old != nullptr, old != nullptr ? old : ""}});
    setenv(name.c_str(), value.c_str(), 1);
  }
  // The stand-in under the module's name in the data location.
  void install(const std::string& module) {
    std::string to = data_ + "/" + module;
    std::error_code ec;
    std::filesystem::remove(to, ec);
    std::filesystem::copy_file(GATEWAY_STANDIN, to, ec);
    ASSERT_FALSE(ec) << ec.message();
    chmod(to.c_str(), 0755);
  }

  int run(const std::string& text) { return VRXC_Query(err_, link_, "", volume_name_, text.c_str(), nullptr, nullptr); }

  // The stand-in's orders for a module ("key=value" lines).
  void order(const std::string& module, const std::string& lines) { write(standin_dir_ + "/" + module + ".ctl", lines); }

  static std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
      if (s[i] == '%' && i + 2 < s.size()) {
        out += (char)strtol(s.substr(i + 1, 2).c_str(), nullptr, 16);
        i += 2;
      } else {
        out += s[i];
      }
    }
    return out;
  }
  std::vector<GwRun> runs(const std::string& module) {
    std::vector<GwRun> out;
    std::istringstream in(read(standin_dir_ + "/" + module + ".runs"));
    GwRun r;
    for (std::string l; std::getline(in, l);) {
      if (l == "RUN" || l == "START") {
        r = GwRun{};
        r.start = l == "START";
      } else if (l == "END") {
        out.push_back(r);
      } else if (l.rfind("arg=", 0) == 0) {
        r.args.push_back(unescape(l.substr(4)));
      } else if (l.rfind("fd3=", 0) == 0) {
        r.fd3 = unescape(l.substr(4));
      } else if (l.rfind("cmdline=", 0) == 0) {
        r.cmdline = unescape(l.substr(8));
      } else if (l.rfind("fds=", 0) == 0) {
        r.fds = l.substr(4);
      }
    }
    return out;
  }
  // The program runs alone (no agent starts).
  std::vector<GwRun> program_runs(const std::string& module) {
    std::vector<GwRun> out;
    for (const GwRun& r : runs(module))
      if (!r.start) out.push_back(r);
    return out;
  }
  std::vector<GwReq> reqs(const std::string& module) {
    std::vector<GwReq> out;
    std::istringstream in(read(standin_dir_ + "/" + module + ".reqs"));
    GwReq q;
    for (std::string l; std::getline(in, l);) {
      if (l == "REQ") {
        q = GwReq{};
      } else if (l == "END") {
        out.push_back(q);
      } else if (l.rfind("letter=", 0) == 0) {
        q.letter = l.size() > 7 ? l[7] : 0;
      } else if (l.rfind("name=", 0) == 0) {
        q.name = unescape(l.substr(5));
      } else if (l.rfind("mode=", 0) == 0) {
        q.mode = l.substr(5);
      } else if (l.rfind("line=", 0) == 0) {
        q.lines.push_back(unescape(l.substr(5)));
      }
    }
    return out;
  }
  // The requests other than the probes and quits of the agent's upkeep.
  std::vector<GwReq> commands(const std::string& module) {
    std::vector<GwReq> out;
    for (const GwReq& q : reqs(module))
      if (q.letter != 'P' && q.letter != 'Q') out.push_back(q);
    return out;
  }
  void forget_records(const std::string& module) {
    for (const char* kind : {".runs", ".reqs"}) unlink((standin_dir_ + "/" + module + kind).c_str());
  }
  // The agents the stand-ins started, by the ids they wrote.
  std::vector<int> agent_pids(const std::string& module) {
    std::vector<int> out;
    std::istringstream in(read(standin_dir_ + "/" + module + ".pid"));
    for (int pid; in >> pid;) out.push_back(pid);
    return out;
  }
  bool runs_standin(int pid) {
    char link[64], target[4096];
    snprintf(link, sizeof link, "/proc/%d/exe", pid);
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return false;
    target[n] = 0;
    return strncmp(target, data_.c_str(), data_.size()) == 0 && gw_process_alive(pid);
  }
  void end_agents() {
    for (const std::string& m : gw_program_modules())
      for (int pid : agent_pids(m))
        if (runs_standin(pid)) kill(pid, SIGKILL);
  }
  std::string log_text() const { return read(log_); }

  TqvScratchDir scratch_;
  std::string dir_, data_, standin_dir_, conf_, log_;
  int port_ = 0;
  T_VRXC_LINK* link_ = nullptr;
  char err_[VRXC_ERROR_BUFFER_SIZE] = "";
  char volume_name_[64] = "";
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> kept_env_;
};

#endif
