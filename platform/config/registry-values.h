// The value codes of the product's registry configuration, one name for
// each, grouped by the key they lie in (the keys are in
// platform/config/registry-config.h). Every program that reads or writes a
// setting names it here: the indexer, the hosts, the web server and its
// pages, set-up and the settings-file import (whose readable names map to
// these same codes).
//
// Invariants: each code is the stored value name, spelled exactly as the
// registry files hold it; a code appears in this header once. Changing one
// changes the stored format, so they never change.
#ifndef PLATFORM_CONFIG_REGISTRY_VALUES_H
#define PLATFORM_CONFIG_REGISTRY_VALUES_H

// SOFTWARE\TQV.
constexpr char kRegAppPath[] = "app_path";
constexpr char kRegConfigFile[] = "cfg_file";
constexpr char kRegInstallUser[] = "install_user";
constexpr char kRegVersion[] = "version";
constexpr char kRegProductLine[] = "pline";
constexpr char kRegRunLevel[] = "runlevel";
constexpr char kRegVolumePath[] = "vol_path";
constexpr char kRegUpdateUrl[] = "update_url";

// Config\Index.
constexpr char kRegUseFileIndex[] = "I1";
constexpr char kRegUseMailIndex[] = "I2";
constexpr char kRegUseHistoryIndex[] = "I3";
constexpr char kRegUseChatIndex[] = "I4";
constexpr char kRegFolderToIndex[] = "I5";
constexpr char kRegFolderToSkip[] = "I6";
constexpr char kRegExtToSkip[] = "I7";
constexpr char kRegTextSizeLimit[] = "I8";
constexpr char kRegExtForDocument[] = "I9";
constexpr char kRegExtForPicture[] = "I10";
constexpr char kRegExtForAudio[] = "I11";
constexpr char kRegExtForVideo[] = "I12";
constexpr char kRegAdditionalExtToIndex[] = "I13";
constexpr char kRegOoFolderToIndex[] = "I14";
constexpr char kRegOeFolderToIndex[] = "I15";
constexpr char kRegAddressToSkip[] = "I16";
constexpr char kRegHistoryValidDays[] = "I17";
constexpr char kRegScheduleList[] = "I18";
constexpr char kRegUsingSchedule[] = "I19";
constexpr char kRegUseIdle[] = "I20";
constexpr char kRegIdleTime[] = "I21";
constexpr char kRegEnableIdleIndexing[] = "I22";
constexpr char kRegEnableTriggeredIndexing[] = "I23";
constexpr char kRegSkipOtherUserFolder[] = "I24";
constexpr char kRegAdditionalTextExtToIndex[] = "I25";
constexpr char kRegOeFolderToSkip[] = "I26";
constexpr char kRegOoFolderToSkip[] = "I27";
constexpr char kRegHistoryCacheCountLimit[] = "I28";
constexpr char kRegWorkingPriority[] = "I29";
constexpr char kRegDaemonPort[] = "I30";
constexpr char kRegClientOrServer[] = "I31";
constexpr char kRegUseFileDocIndex[] = "I32";
constexpr char kRegUseFileImgIndex[] = "I33";
constexpr char kRegUseFileMusicIndex[] = "I34";
constexpr char kRegUseFileVideoIndex[] = "I35";
constexpr char kRegUseFileEtcIndex[] = "I36";
constexpr char kRegUseFileMailIndex[] = "I37";  // files attached to mail
constexpr char kRegScFolderToIndex[] = "I40";
constexpr char kRegIndexOn[] = "I61";
constexpr char kRegDaemonPass[] = "I62";    // the indexing protocol's pass text
constexpr char kRegDaemonScript[] = "I63";  // 1 lets socket clients run engine statements
// This system's own additions to Config\Index (the folders and stores the
// Linux readers are pointed at, and the scan's batch bounds).
constexpr char kRegChatLogFolders[] = "CHAT_LOG_FOLDERS";
constexpr char kRegHistoryStores[] = "HISTORY_STORES";
constexpr char kRegOeStoreRoot[] = "OE_STORE_ROOT";
constexpr char kRegOoPstFiles[] = "OO_PST_FILES";
constexpr char kRegScanBatchDocuments[] = "SCAN_BATCH_DOCUMENTS";
constexpr char kRegScanBatchMs[] = "SCAN_BATCH_MS";
constexpr char kRegFilterWorkers[] = "FILTER_WORKERS";
// The user's own extension classes are "EXT_FOR_DEFINED1", "...2", ...
constexpr char kRegExtForDefinedPrefix[] = "EXT_FOR_DEFINED";

// Config\Etc.
constexpr char kRegBootStart[] = "E1";
constexpr char kRegUseLog[] = "E2";
constexpr char kRegInitOk[] = "E3";
constexpr char kRegWhenLogonStart[] = "E4";
constexpr char kRegUploadExt[] = "E1001";

// Config\Lock.
constexpr char kRegLockState[] = "L1";
constexpr char kRegLockPassword[] = "L2";
constexpr char kRegAutoLock[] = "L3";
constexpr char kRegLockTime[] = "L4";

// Config\SS (the shared search server).
constexpr char kRegServerIp[] = "F1";
constexpr char kRegServerPort[] = "F2";
constexpr char kRegServerTicket[] = "T0";
constexpr char kRegServerKeyPart[] = "T1";
constexpr char kRegServerUser[] = "U1";
constexpr char kRegUploadRoot[] = "S2";

// Config\View.
constexpr char kRegViewFile[] = "V1";
constexpr char kRegViewImage[] = "V2";
constexpr char kRegViewMultimedia[] = "V3";
constexpr char kRegSearchMenu[] = "V4";
constexpr char kRegExtMenu[] = "V5";

// Config\WebServer.
constexpr char kRegDocumentRoot[] = "W1";
constexpr char kRegWebServerPort[] = "W2";
constexpr char kRegDefaultIndexFile[] = "W3";
constexpr char kRegCgiFolder[] = "CgiFolder";  // none as shipped: no program runs

#endif
