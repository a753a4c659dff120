// An installation root for the benchmarks that run the indexing engine's
// table layer: bin/ with sys.rc and the volume files file.rc, mail.rc and
// hist.rc, the volumes made with the client schema.
#ifndef BENCH_ENGINE_ROOT_H
#define BENCH_ENGINE_ROOT_H

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "bench/gimp_corpus.h"
#include "indexer/iz-log.h"
#include "indexer/ts-manager.h"
#include "indexer/ts-schema.h"

// Makes the root and sets it as the program folder; returns bin/.
inline std::string bench_installation(const std::string& root) {
  std::string bin = root + "/bin";
  mkdir(root.c_str(), 0700);
  mkdir(bin.c_str(), 0700);
  mkdir((root + "/log").c_str(), 0700);
  std::string conf = "SYS_LOG = \"" + root + "/kernel.log\"\nDATA_LOCATION = \"" + TQV_DATA_DIR + "\"\n";
  for (const char* v : {"file", "mail", "hist"}) {
    mkdir((root + "/log/" + v).c_str(), 0700);
    std::ofstream(bin + "/" + v + ".rc") << "VOLUME_DEVICE = \"" << root << "/" << v << "\"\nLOG_DEVICE = \"" << root
                                         << "/log/" << v << "\"\n";
    conf += std::string("VOLUME = ") + v + ", \"" + bin + "/" + v + ".rc\"\n";
  }
  std::ofstream(bin + "/sys.rc") << conf;
  setProgramFolder(bin);
  char err[VRXC_ERROR_BUFFER_SIZE] = "";
  if (TS_CreateVolume(err, 'c') != 0) bench_fail("set-up", err);
  return bin;
}

// bin/ with sys.rc naming the volumes file, mail and hist, for a program
// that makes the volumes itself through the indexing interface
// (HWZI_CreateVolume, as set-up does); returns bin/.
inline std::string bench_interface_installation(const std::string& dir) {
  std::string bin = dir + "/bin";
  mkdir(bin.c_str(), 0700);
  mkdir((dir + "/log").c_str(), 0700);
  std::string conf = "SYS_LOG = \"" + dir + "/kernel.log\"\nDATA_LOCATION = \"" + TQV_DATA_DIR +
                     "\"\nCREATE_MANAGING_THREADS = NO\nCREATE_VOLUME_BY_FORCE = NO\n";
  for (const char* v : {"file", "mail", "hist"}) {
    std::ofstream(bin + "/" + v + ".rc")
        << "VOLUME_DEVICE = \"" << dir << "/" << v << "\"\nLOG_DEVICE = \"" << dir << "/log/" << v << "\"\n";
    mkdir((dir + "/log/" + v).c_str(), 0700);
    conf += std::string("VOLUME = ") + v + ", \"" + bin + "/" + v + ".rc\"\n";
  }
  std::ofstream(bin + "/sys.rc") << conf;
  return bin;
}

#endif
