// The engine configuration of a small installation for tests on a real
// local engine, as set-up writes it: below the root, the program folder
// bin/ with sys.rc naming the volumes file, mail and hist, each with its own
// rc file whose volume folder and log folder lie below the root. The log
// folders are made; the volume folders are not, since making them is the
// volume creation's own work. A failure is a fatal test failure.
#ifndef TESTS_INDEXER_ENGINE_INSTALL_H
#define TESTS_INDEXER_ENGINE_INSTALL_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

inline void writeEngineFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  ASSERT_TRUE(out.good()) << path;
}

// Writes bin/ and log/ below root; the kernel logs to sys_log.
inline void writeEngineInstallation(const std::string& root, const std::string& sys_log) {
  std::string bin = root + "/bin";
  ASSERT_EQ(mkdir(bin.c_str(), 0700), 0) << bin;
  ASSERT_EQ(mkdir((root + "/log").c_str(), 0700), 0) << root;
  std::string conf = "SYS_LOG = \"" + sys_log + "\"\nDATA_LOCATION = \"" + TQV_DATA_DIR +
                     "\"\nCREATE_MANAGING_THREADS = NO\nCREATE_VOLUME_BY_FORCE = NO\n";
  for (const char* v : {"file", "mail", "hist"}) {
    writeEngineFile(bin + "/" + v + ".rc", "VOLUME_DEVICE = \"" + root + "/" + v + "\"\nLOG_DEVICE = \"" + root +
                                               "/log/" + v + "\"\n");
    ASSERT_EQ(mkdir((root + "/log/" + v).c_str(), 0700), 0);
    conf += std::string("VOLUME = ") + v + ", \"" + bin + "/" + v + ".rc\"\n";
  }
  writeEngineFile(bin + "/sys.rc", conf);
}

#endif
