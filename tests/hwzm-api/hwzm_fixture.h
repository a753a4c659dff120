// A private installation root with an engine configuration "sys.rc" that
// names the volume DOCS (devices "v" and "l" in the root, its own
// "docs.rc"), the build's data location and managing threads off, a local
// link started on it with VRXC_Initialize, and helpers that make the volume
// and its tables through the kernel's exports, as set-up would. The link is
// finalised after each test (unless the test did it). Public headers only.
#ifndef TESTS_HWZM_API_HWZM_FIXTURE_H
#define TESTS_HWZM_API_HWZM_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "client/hwzm.h"
#include "src-ts/hwzl.h"
#include "tests/hwzl-api/hwzl_fixture.h"

class LocalLink : public KernelFolder {
 protected:
  // Extra configuration lines; a test may set it in its constructor.
  std::string extra_conf_ = "CREATE_MANAGING_THREADS = NO\n";

  void SetUp() override {
    KernelFolder::SetUp();
    write(conf_, "SYS_LOG = \"" + log_ + "\"\nVOLUME = DOCS, \"" + dir_ + "/docs.rc\"\nDATA_LOCATION = \"" +
                     TQV_DATA_DIR + "\"\n" + extra_conf_ + more_conf());
    ASSERT_EQ(VRXC_Initialize(err_, "TQV", conf_.c_str(), &link_), 0) << err_;
  }
  void TearDown() override {
    close_all();
    if (link_ != nullptr) VRXC_Finalize(err_, link_);
    KernelFolder::TearDown();
  }

  // Further configuration lines, made when the folder exists (a test may
  // make further volume folders here).
  virtual std::string more_conf() { return ""; }
  // A further volume of the configuration with its own folders.
  std::string volume_conf(const std::string& name) {
    mkdir((dir_ + "/" + name + "-v").c_str(), 0700);
    mkdir((dir_ + "/" + name + "-l").c_str(), 0700);
    write(dir_ + "/" + name + ".rc",
          "VOLUME_DEVICE = \"" + dir_ + "/" + name + "-v\"\nLOG_DEVICE = \"" + dir_ + "/" + name + "-l\"\n");
    return "VOLUME = " + name + ", \"" + dir_ + "/" + name + ".rc\"\n";
  }

  // Formats the volume DOCS and makes the table with its fields (name,
  // declaration) and single-field indexes through the kernel's exports.
  void make_table(const char* table, const std::vector<std::pair<const char*, const char*>>& fields,
                  const std::vector<const char*>& indexed) {
    char msg[1024] = "";
    char docs[] = "DOCS";
    int created = 0;
    ASSERT_EQ(ts_sys_volume_created(msg, docs, &created), 0) << msg;
    if (!created) {
      ASSERT_EQ(ts_sys_create_volume(msg, docs, 0), 0) << msg;
    }
    int session = 0, volume = 0, handle = 0, count = 0;
    ASSERT_EQ(ts_session_connect(msg, &session), 0) << msg;
    ASSERT_EQ(ts_volume_open(msg, session, docs, 0, &volume), 0) << msg;
    ASSERT_EQ(ts_volume_bot(msg, volume, 1, 0, 0), 0) << msg;
    std::vector<char*> names, types;
    for (const auto& f : fields) {
      names.push_back((char*)f.first);
      types.push_back((char*)f.second);
    }
    ASSERT_EQ(ts_volume_create_table(msg, volume, (char*)table, names.data(), types.data(), (int)names.size(),
                                     nullptr, 0),
              0)
        << msg;
    ASSERT_EQ(ts_table_open(msg, volume, (char*)table, &handle, &count), 0) << msg;
    for (const char* f : indexed) {
      std::string name = std::string("ix_") + f;
      char* members[] = {(char*)f};
      ASSERT_EQ(ts_table_create_index(msg, handle, name.data(), members, 1), 0) << msg;
    }
    ASSERT_EQ(ts_table_close(msg, handle), 0) << msg;
    ASSERT_EQ(ts_volume_eot(msg, volume), 0) << msg;
    ASSERT_EQ(ts_session_disconnect(msg, session), 0) << msg;
  }

  // Connects a session with the fixture's bound buffer, opens DOCS (mode
  // 3) and the table.
  void open(const char* table) {
    ASSERT_EQ(VRXC_Connect(err_, link_, &session_), 0) << err_;
    ASSERT_EQ(VRXC_BindMessage(session_, msg_), 1);
    ASSERT_EQ(VRXC_OpenVolume(session_, "DOCS", 3, &volume_), 0) << msg_;
    ASSERT_EQ(VRXC_OpenTable(volume_, table, &table_), 0) << msg_;
  }
  void close_all() {
    if (table_) {
      EXPECT_EQ(VRXC_CloseTable(table_), 0) << msg_;
    }
    if (volume_) {
      EXPECT_EQ(VRXC_CloseVolume(volume_), 0) << msg_;
    }
    if (session_) {
      EXPECT_EQ(VRXC_Disconnect(session_), 0) << msg_;
    }
    table_ = nullptr;
    volume_ = nullptr;
    session_ = nullptr;
  }

  char err_[VRXC_ERROR_BUFFER_SIZE] = "";
  char msg_[VRXC_ERROR_BUFFER_SIZE] = "";
  T_VRXC_LINK* link_ = nullptr;
  T_VRXC_SESSION* session_ = nullptr;
  T_VRXC_VOLUME* volume_ = nullptr;
  T_VRXC_TABLE* table_ = nullptr;
};

#endif
