// Starting and stopping the engine, making its volumes and running engine
// scripts.
//
// Start-up runs services (directories, locks, static tables, engine access,
// the mail stores, filter client), settings, indexing threads, socket
// server; shutdown the reverse. A failed start undoes every step it had
// started, in reverse order, so a retry starts from nothing. Shutdown joins
// a running configureEnv before anything it uses is closed.
//
// HWZI_RunScript and HWZI_CreateVolume stop and restart the indexing
// threads around a volume change; one process mutex serialises them, since
// the socket server calls them from any connection thread.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <mutex>
#include <string>

#include "indexer/hwzi.h"
#include "indexer/hz-environment.h"
#include "indexer/hz-frame.h"
#include "indexer/hz-lifecycle.h"
#include "indexer/hz-pipeline.h"
#include "indexer/hz-volume-rebuild.h"
#include "indexer/iz-fault.h"
#include "indexer/iz-log.h"
#include "indexer/iz-mail-item.h"
#include "indexer/iz-mail-folders.h"
#include "indexer/mail/ml-dbx.h"
#include "indexer/mail/ml-dbx-root.h"
#include "indexer/mail/ml-outlook.h"
#include "indexer/mail/ml-writers.h"
#include "indexer/ts-manager.h"
#include "indexer/ts-schema.h"

namespace {

constexpr const char* kVersion = "2.0.0 20070627:142400";

std::mutex volumeChangeMutex;

// The caller's text of the last start, for the restart after a damage.
std::mutex callerTextLock;
std::string lastCallerText;

// A damaged page met at run time: the interface stops and starts again
// once, and its start rebuilds the volume (hz-volume-rebuild.h).
void onEngineFailure(const char* volume, const char* text) {
  hzNoteEngineFailure(volume, text, [] {
    std::string caller;
    {
      std::lock_guard<std::mutex> hold(callerTextLock);
      caller = lastCallerText;
    }
    char err[HWZI_ERRBUF_SIZE] = "";
    if (hwzi_finalize(err) != 0 || hwzi_initialize(err, caller.c_str()) != 0)
      hzLog(std::string("\tError: cannot restart to rebuild the index\n\t") + err);
  });
}

void makeTempFolder() { mkdir((programFolder() + "/temp").c_str(), 0700); }

// Services started so far by initializeServices, undone in reverse.
struct Started {
  bool engine = false;
  bool txf = false;
};

void undoServices(const Started& s) {
  const HzPipeline& p = hzPipeline();
  char scratch[HWZI_ERRBUF_SIZE] = "";
  if (s.txf) p.finalizeTxf(scratch);
  if (s.engine) p.tsFinalize(scratch);
}

int initializeServices(char* err) {
  const HzPipeline& p = hzPipeline();
  std::string dir = programFolder();
  if (dir.empty()) {
    hzSetError(err, "cannot get cwd\n\tno program folder");
    return 1;
  }
  hzSetDirectories(dir);
  makeTempFolder();
  // A processor fault in any engine thread is logged before the process
  // ends (iz-fault.h).
  installFaultTranslator();
  p.buildStaticTables();

  Started started;
  char scratch[HWZI_ERRBUF_SIZE] = "";
  if (p.tsInitialize(scratch, engineConfigPath().c_str()) != 0) {
    hzSetError(err, std::string("cannot initialize vrx\n\t") + scratch);
    hzLog(std::string("\tError: ") + err);
    return 1;
  }
  started.engine = true;

  // Stored mail items are written out by the mail sources' writers.
  izSetMailStoreWriters(&mailSourceWriters());
  // The Outlook Express store folder is our own setting; without it the
  // source stays unavailable and start-up goes on.
  std::string oeRoot;
  scratch[0] = '\0';
  hzOutlookExpressAvailable = getOeStoreRoot(scratch, oeRoot) == 0;
  if (!hzOutlookExpressAvailable) hzLog(std::string("\tError: cannot read oe dbx directory\n\t") + scratch);
  p.outlookExpressFound(hzOutlookExpressAvailable);
  // Outlook's PST files are our own setting too (OO_PST_FILES); without a
  // file that opens as one, the source stays unavailable and start-up goes
  // on.
  scratch[0] = '\0';
  hzOutlookAvailable = OutlookReader::Initialize(scratch) == 0;
  if (!hzOutlookAvailable) hzLog(std::string("\tError: cannot initialize oo\n\t") + scratch);
  p.outlookFound(hzOutlookAvailable);
  // The settings page's mail folder lists; a source found unavailable
  // lists nothing.
  MailFolderSources folders;
  folders.outlookExpress = [](char* e, std::vector<MailFolderEntry>* entries) {
    entries->clear();
    return hzOutlookExpressAvailable ? readOeFolderEntries(e, entries) : 0;
  };
  folders.outlook = [](char* e, std::vector<OutlookStoreSeen>* stores) {
    stores->clear();
    return hzOutlookAvailable ? readOutlookFolderStores(e, stores) : 0;
  };
  izSetMailFolderSources(folders);

  if (p.initTxf(err) != 0) {
    hzLog(std::string("\tError: ") + err);
    undoServices(started);
    return 1;
  }
  return 0;
}

int finalizeServices(char*) {
  const HzPipeline& p = hzPipeline();
  char scratch[HWZI_ERRBUF_SIZE] = "";
  p.finalizeDetector(scratch);
  hzLog("finailzed detector");
  p.finalizeTxf(scratch);
  hzLog("finailzed TE");
  // Only the pstread children this process started.
  OutlookReader::Finalize(scratch);
  hzLog("finailzed OO");
  p.tsFinalize(scratch);
  hzLog("finailzed TS");
  return 0;
}

}  // namespace

bool isVolumeChangingScript(const std::string& script) {
  std::string lower = script;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower.find("create") != std::string::npos || lower.find("copy") != std::string::npos ||
         lower.find("swap") != std::string::npos;
}

const char* hzVersion() { return kVersion; }

int hwzi_initialize(char* err, const char* callerText) {
  hzLog(std::string("\n\t\t******   HWZI version ") + kVersion + "   ******");
  hzLogStart("hwzi_initialize");
  const HzPipeline& p = hzPipeline();
  char scratch[HWZI_ERRBUF_SIZE] = "";
  int failed = 0;
  bool rebuilt = false;
  {
    std::lock_guard<std::mutex> hold(callerTextLock);
    lastCallerText = callerText != nullptr ? callerText : "";
  }
  if (hzInitialized.load()) {
    hzSetError(err, "already initialized");
    failed = 1;
  } else if (initializeServices(err) != 0) {
    failed = 1;
  } else if (p.readEnvFromIni(err, callerText) != 0) {
    finalizeServices(scratch);
    failed = 1;
  } else if (hzRebuildDamagedVolumes(err, p, p.clientOrServer(), &rebuilt) != 0) {
    finalizeServices(scratch);
    failed = 1;
  } else if (p.initializeIndexing(err) != 0) {
    finalizeServices(scratch);
    failed = 1;
  } else if (p.startDaemon(err, p.daemonPort()) != 0) {
    p.finalizeIndexing(scratch);
    finalizeServices(scratch);
    failed = 1;
  }
  if (failed) {
    hzLog(std::string("\tError: cannot initialize\n\t\t") + (err != nullptr ? err : ""));
    return 1;
  }
  hzOpenConfigureEnv();
  hzInitialized = true;
  setEngineFailureHandler(onEngineFailure);
  // A volume made anew is filled again from the user's folders.
  if (rebuilt) p.startIndexing();
  hzLogEnd("hwzi_initialize");
  return 0;
}

int hwzi_finalize(char* err) {
  hzLogStart("hwzi_finalize");
  // A restart for a rebuild ends first (or this is it).
  hzJoinRebuildRestart();
  if (hzRefuseUninitialized(err)) return 1;
  setEngineFailureHandler(nullptr);
  // configureEnv reads the settings and drives the detector: it must end
  // before either is closed, and none may start from now on (a request on
  // the socket during the stop is refused as uninitialised).
  hzCloseConfigureEnv();
  const HzPipeline& p = hzPipeline();
  // The server stops while the interface still answers: its requests in
  // flight finish, and the handles of its clients that it destroys as it
  // stops are really destroyed (refused as uninitialised they would leak,
  // tables open).
  int daemon = p.killDaemon(err);
  hzInitialized = false;
  if (daemon != 0 || p.finalizeIndexing(err) != 0 || finalizeServices(err) != 0) {
    hzLog(std::string("\tError: cannot finalize\n\t\t") + (err != nullptr ? err : ""));
    return 1;
  }
  hzLogEnd("hwzi_finalize");
  return 0;
}

int hwzi_createVolume(char* err) {
  std::lock_guard<std::mutex> guard(volumeChangeMutex);
  hzLogStart("hwzi_createVolume");
  makeTempFolder();
  const HzPipeline& p = hzPipeline();
  char kind = p.clientOrServer();
  int failed;
  if (hzInitialized.load()) {
    failed = p.finalizeIndexing(err) != 0 || p.createVolume(err, kind) != 0 || p.initializeIndexing(err) != 0;
  } else {
    useLog = true;
    failed = p.createVolume(err, kind) != 0;
  }
  if (failed) {
    hzLog(std::string("\tError: cannot create volume\n\t\t") + (err != nullptr ? err : ""));
    return 1;
  }
  hzLogEnd("hwzi_createVolume");
  return 0;
}

int hwzi_runScript(char* err, char* answer, const char* script) {
  std::lock_guard<std::mutex> guard(volumeChangeMutex);
  hzLogStart("hwzi_runScript");
  std::string text = script != nullptr ? script : "";
  const HzPipeline& p = hzPipeline();
  char kind = p.clientOrServer();
  if (kind == 'c' || kind == 's') {
    std::string builtIn = builtInScriptByName(kind, text);
    if (!builtIn.empty()) text = builtIn;
  }
  bool changing = isVolumeChangingScript(text);
  int capacity = answer != nullptr ? HWZI_SCRIPT_ANSWER_SIZE : 0;
  int failed;
  if (hzInitialized.load()) {
    failed = (changing && p.finalizeIndexing(err) != 0) || p.runScript(err, answer, capacity, text.c_str()) != 0 ||
             (changing && p.initializeIndexing(err) != 0);
  } else {
    useLog = true;
    failed = p.runScript(err, answer, capacity, text.c_str()) != 0;
  }
  if (failed) {
    hzLog(std::string("\tError: cannot run script\n\t\t") + (err != nullptr ? err : ""));
    return 1;
  }
  hzLogEnd("hwzi_runScript");
  return 0;
}

int hwzi_ping(char*) { return 0; }
int hwzi_realTimeIndexing(char*, HwziHandle*) { return 0; }

extern "C" {
int HWZI_Initialize(char* err, const char* callerText) {
  return hzGuard(err, [&] { return hwzi_initialize(err, callerText); });
}
int HWZI_Finalize(char* err) {
  return hzGuard(err, [&] { return hwzi_finalize(err); });
}
int HWZI_CreateVolume(char* err) {
  return hzGuard(err, [&] { return hwzi_createVolume(err); });
}
int HWZI_RunScript(char* err, char* answer, const char* script) {
  return hzGuard(err, [&] { return hwzi_runScript(err, answer, script); });
}
int HWZI_Ping(char* err) { return hwzi_ping(err); }
int HWZI_PauseRealTimeIndexing(char* err, HwziHandle* handle) { return hwzi_realTimeIndexing(err, handle); }
int HWZI_ResumeRealTimeIndexing(char* err, HwziHandle* handle) { return hwzi_realTimeIndexing(err, handle); }
}
