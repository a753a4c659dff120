// Engine roots for the remote-link tests: a private folder holding a
// configuration "sys.rc" whose volumes each have their own device folders
// and file, the build's data location, a trace file, and (for a daemon) a
// LISTENER on 127.0.0.1 and a free port. A RemoteLink test starts the real
// tqv-engined on such a root and holds a remote link to it.
#ifndef TESTS_HWZM_RPC_RPC_FIXTURE_H
#define TESTS_HWZM_RPC_RPC_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "client/hwzm.h"
#include "tests/hwzm-rpc/rpc_peers.h"
#include "tests/tqv-test-paths.h"
#include "tests/tqv-test-scratch.h"
#include "tests/tqv-test-spawn.h"

namespace rpcfix {

inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A scratch folder (tests/tqv-test-scratch.h) with an engine's
// configuration in it, removed with the root.
struct EngineRoot {
  TqvScratchDir scratch;
  std::string dir, conf, log;
  int port = 0;

  // Makes the folder and the configuration of volumes; port 0: no
  // listener (a configuration for a local link).
  bool make(const std::string& name, const std::vector<std::string>& volumes, int listen_port,
            const std::string& extra = "") {
    if (!scratch.make(name)) return false;
    dir = scratch.path();
    conf = dir + "/sys.rc";
    log = dir + "/trace.log";
    port = listen_port;
    std::string text = "SYS_LOG = \"" + log + "\"\nDATA_LOCATION = \"" + tqvTestPath("TQV_DATA_DIR") + "\"\n";
    for (const std::string& v : volumes) {
      mkdir((dir + "/" + v + "-v").c_str(), 0700);
      mkdir((dir + "/" + v + "-l").c_str(), 0700);
      write_file(dir + "/" + v + ".rc",
                 "VOLUME_DEVICE = \"" + dir + "/" + v + "-v\"\nLOG_DEVICE = \"" + dir + "/" + v + "-l\"\n");
      text += "VOLUME = " + v + ", \"" + dir + "/" + v + ".rc\"\n";
    }
    if (listen_port > 0) text += "LISTENER = 127.0.0.1, " + std::to_string(listen_port) + "\n";
    else text += "CREATE_MANAGING_THREADS = NO\n";
    write_file(conf, text + extra);
    return true;
  }
  std::string trace() const { return read_file(log); }
  // Waits until the trace holds text (the daemon writes it after its
  // reply).
  bool trace_has(const std::string& text, int wait_ms = 10000) const {
    for (int waited = 0; waited < wait_ms; waited += 20) {
      if (trace().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

// A daemon on its own root with the volumes given, and a remote link to
// it named by "127.0.0.1:<port>".
class RemoteLink : public ::testing::Test {
 protected:
  virtual std::vector<std::string> volumes() { return {"DOCS"}; }
  virtual std::string extra_conf() { return ""; }

  void SetUp() override {
    ASSERT_TRUE(root_.make("rpc", volumes(), tqvFreePort(), extra_conf()));
    ASSERT_TRUE(daemon_.start(root_.dir, root_.conf, root_.port, root_.dir + "/engined.out"))
        << read_file(root_.dir + "/engined.out");
    address_ = "127.0.0.1:" + std::to_string(root_.port);
    ASSERT_EQ(VRXC_Initialize(err_, "TQV", address_.c_str(), &link_), 0) << err_;
  }
  void TearDown() override {
    if (link_ != nullptr) VRXC_Finalize(err_, link_);
    link_ = nullptr;
    daemon_.stop();
  }
  int query(const std::string& text, char* volume = nullptr) {
    char own[64] = "";
    return VRXC_Query(err_, link_, "tag", volume != nullptr ? volume : own, text.c_str(), nullptr, nullptr);
  }
  // "(127.0.0.1:<port>) ", the prefix some remote failures carry.
  std::string prefix() const { return "(" + address_ + ") "; }

  EngineRoot root_;
  rpcpeer::EngineProcess daemon_;
  std::string address_;
  char err_[VRXC_ERROR_BUFFER_SIZE] = "";
  T_VRXC_LINK* link_ = nullptr;
};

}  // namespace rpcfix

#endif
