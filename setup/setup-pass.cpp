/*
 * Brings an installation to its configured state and then finishes the user's side of it.
 * runSetupWait repeats runConfigurationPass until one pass succeeds, waits for the icon report and
 * updates the Firefox profiles. A pass carries nothing over in memory: it starts again from the
 * registry and the per-user settings file, so repeating it is how a failure is recovered from.
 * Inside a pass the order matters, because the engine files must be written before volumes are
 * created and the completion marks come last.
 */
#include "setup/setup-pass.h"

#include <unistd.h>

#include <filesystem>

#include "hosts/host-reg.h"
#include "platform/config/ini-file.h"
#include "platform/config/registry-config.h"
#include "platform/ipc/ipc-instance.h"
#include "platform/ipc/ipc-records.h"
#include "platform/registry/reg-store.h"
#include "setup/engine-files.h"
#include "setup/firefox-useragent.h"
#include "setup/hidden-folders.h"
#include "setup/setup-folders.h"
#include "sys/sy-clock.h"

const char kMsgNoRegistry[] = "조렌 데스크톱 검색의 레지스트리 정보를 얻을 수 없습니다.";
const char kMsgNoAppPath[] = "조렌 데스크톱 검색의 실행 정보를 얻을수 없습니다.";
const char kMsgVolumesFailed[] = "검색 목록을 초기화하지 못했습니다.\n\n환경설정에서 초기화한 후 사용해주세요.";
const char kMsgRetry[] = "환경 설정이 완료되지 않았습니다. 다시 시도하시겠습니까?";
const char kMsgBadVolumeFolder[] = "색인 폴더 이름에 큰따옴표나 줄바꿈이 있어 쓸 수 없습니다: ";
const char kMsgProductRunning[] = "조렌 데스크톱 검색이 실행 중입니다. 먼저 종료한 후 다시 시도해주세요.";

namespace {

constexpr size_t kAppPathMax = 1023;
constexpr size_t kPlineMax = 63;
constexpr size_t kVolInitMax = 31;
constexpr size_t kVolPathMax = 511;
constexpr size_t kIconStatusMax = 31;
constexpr size_t kVersionMax = 35;
constexpr size_t kFirefoxPlineMax = 31;
constexpr int kVolumeTries = 3;
constexpr int kPassesBeforeQuestion = 3;
constexpr int64_t kExistingVolumesPauseMs = 2000;

void logImport(const std::string&) {}

std::function<void(const std::string&)> logOf(const SetupEnv& env) {
  // Calling an empty std::function throws, so a missing log is replaced by one that does nothing.
  if (env.log) return env.log;
  return [](const std::string&) {};
}

// A product line other than the base one brings its own start-page and logo
// images; a failed copy leaves the base images in place.
void placeProductLineImages(const std::string& appPath, const std::string& pline) {
  if (pline == "TQV") return;
  std::string images = appPath + "/skin/default/image/";
  std::error_code ec;
  if (!std::filesystem::exists(images + "optimg/" + pline + "-main.gif", ec)) return;
  const auto overwrite = std::filesystem::copy_options::overwrite_existing;
  // With ec a failed copy does not throw, so missing or locked images cannot stop the pass.
  std::filesystem::copy_file(images + "optimg/" + pline + "-main.gif", images + "main_img01.gif", overwrite, ec);
  std::filesystem::copy_file(images + "optimg/" + pline + "-sub.gif", images + "logo.gif", overwrite, ec);
}

}  // namespace

int runConfigurationPass(SetupEnv& env) {
  importInstallSettings(env.root, logImport);
  if (!reg_key_exists(REG_HKLM, kTqvKey)) {
    env.tell(kMsgNoRegistry);
    return kPassFailed;
  }
  std::string appPath, base;
  if (!readText(kTqvKey, kRegAppPath, kAppPathMax, &appPath) || !baseFolderOf(appPath, &base)) {
    env.tell(kMsgNoAppPath);
    return kPassFailed;
  }
  std::string pline;
  if (!readText(kTqvKey, kRegProductLine, kPlineMax, &pline)) pline = "TQV";
  hidePageFolders(appPath, logOf(env));
  placeProductLineImages(appPath, pline);

  writeText(kIndexKey, kRegFolderToIndex, indexFolders(env.home, env.mounts, env.removable));
  writeText(kIndexKey, kRegFolderToSkip, skipFolders(env.home, env.templates, env.root));

  std::string cfgPath = userSettingsPath(env.root), why;
  IniFile cfg;
  cfg.load(&why, cfgPath);
  std::string volInit = cfg.get(kVolumeSection, kVolInitKey, "N", kVolInitMax);
  std::string volPath = cfg.get(kVolumeSection, kVolPathKey, base, kVolPathMax);
  std::string normal = collapseSeparators(volPath);
  // The cleaned path goes back to the settings file only when it changed, so "/data//idx/" is
  // stored once as "/data/idx/" and later passes leave the entry alone.
  if (normal != volPath) {
    cfg.set(kVolumeSection, kVolPathKey, normal);
    cfg.save(&why, cfgPath);
  }
  volPath = normal;
  // Checked before the path reaches the registry or the engine files, so a refused name is written
  // to neither.
  if (!engineFolderAllowed(volPath) || !engineFolderAllowed(base)) {
    env.tell(kMsgBadVolumeFolder + (engineFolderAllowed(volPath) ? base : volPath));
    return kPassFailed;
  }
  writeText(kTqvKey, kRegVolumePath, volPath);
  // This failure shows no message of its own; the user learns of it through the retry question
  // after repeated passes.
  if (writeEngineFiles(&why, base, volPath) != 0) return kPassFailed;

  // "Y" skips both the look into the folders and the creation. Any other value creates volumes
  // only when the folders hold no entry.
  if (!volInit.empty() && volInit[0] == 'Y') {
    sy_sleep_ms(kExistingVolumesPauseMs);
  } else if (!volumesPresent(volPath)) {
    bool made = false;
    for (int i = 0; i < kVolumeTries && !made; ++i) {
      why.clear();
      // The current folder is set to the program folder before each try, and a failed chdir uses
      // up a try without calling createVolume.
      made = chdir(appPath.c_str()) == 0 && env.createVolume(&why) == 0;
    }
    if (!made) {
      env.tell(kMsgVolumesFailed);
      return kPassVolumesFailed;
    }
  }
  // Also reached when volumes were found under another VOL_INIT, so the next run takes the "Y"
  // branch.
  cfg.set(kVolumeSection, kVolInitKey, "Y");
  cfg.save(&why, cfgPath);
  writeDword(kEtcKey, kRegInitOk, 1);
  return kPassDone;
}

int runSetupWait(SetupEnv& env) {
  if (ipcInstanceHeld(kIndexerMutex)) {
    env.tell(kMsgProductRunning);
    return -1;
  }
  for (int failures = 0;;) {
    int rc = runConfigurationPass(env);
    if (rc == kPassDone) break;
    if (rc == kPassVolumesFailed) return -1;
    // Failures 1 and 2 repeat at once and the third asks. Yes sets the count back to 0, which
    // allows three more passes before the next question.
    if (++failures < kPassesBeforeQuestion) continue;
    if (!env.ask(kMsgRetry)) return -1;
    failures = 0;
  }
  std::string cfgPath = userSettingsPath(env.root);
  for (int poll = 0; poll <= env.iconPolls; ++poll) {
    std::string why;
    // A new IniFile for each poll, so that the report is read from the disk again.
    IniFile cfg;
    cfg.load(&why, cfgPath);
    // Both "FAIL" (4 characters) and "SUCCESS" end the wait; a failed icon run does not fail
    // set-up.
    if (cfg.get(kIconSection, kIconStatusKey, "", kIconStatusMax).size() >= 4) break;
    // With 50 polls of 2000 ms there are at most 49 pauses, about 98 seconds, after which set-up
    // goes on without a report.
    if (poll < env.iconPolls - 1) sy_sleep_ms(env.iconPollMs);
  }
  std::string version, pline;
  readText(kTqvKey, kRegVersion, kVersionMax, &version);
  readText(kTqvKey, kRegProductLine, kFirefoxPlineMax, &pline);
  addFirefoxUserAgent(env.home, pline, version, logOf(env));
  return 0;
}
