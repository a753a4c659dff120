// LocalActionPage (cgi_mode 8): the small actions the page scripts ask for
// in the background, chosen by ajax_mode: 0 save the options, 1 one level
// of the folder tree, 3 reset the index, 4 and 5 open (or with
// file_exist_check 1 test) an indexed path, 6 open a mail or attachment,
// 7 the month table of a search, 9 open the product's help. No template:
// each action writes its answer text, or nothing.
//
// Invariants:
// - Modes 0, 3, 4, 5, 6 and 9 change state, open something or test a
//   path: the request entry lets them through only past the same-origin
//   gate (page-gate.h); 1 and 7 only read and stay GET.
// - Nothing waits for a person: a failing action answers "-1:" and its
//   message (the page shows it) or an HTTP status, never a message box.
// - A path is opened or tested only when the index holds it (item-open.h);
//   anything else is answered 403 and nothing runs.
//
// Run's result: 0 (the page text is the answer), 200 or 404 (the status
// of the existence test, no body), 403 (refused, nothing done) or 500 (the
// action failed; the page text says how).
#ifndef WEBSERVER_PAGES_LOCAL_ACTION_PAGE_H
#define WEBSERVER_PAGES_LOCAL_ACTION_PAGE_H

#include <stdint.h>

#include <string>

#include "webserver/pages/page-base.h"

constexpr int LOCAL_ACTION_REFUSED = 403;
constexpr int LOCAL_ACTION_FAILED = 500;

// True for the ajax modes that only a request past the gate may run.
bool localActionNeedsGate(int ajaxMode);

// 200 when the path exists, else 404.
int pathExistsStatus(const char* path);

// The stored form of a schedule list as the options page sends it: each
// ";"-ended entry "매일|매주 <요일> 오전|오후 <hour> <minutes>" (page code page)
// as 7 characters and ";".
std::string encodeScheduleList(const std::string& text);
// Category names, one a line, as the ";"-ended ids of the menu order.
std::string encodeMenuOrder(const std::string& names);

class LocalActionPage : public PageBase {
 public:
  int Run(char* errbuf) override;

  // ajax_mode 0: every option of the form into the registry, the autostart
  // entry, then the launcher told. 0, or LOCAL_ACTION_FAILED when a write
  // failed (all are still tried).
  int saveOptions();
  // ajax_mode 1: the tree level below `path` ("" the top) as the
  // percent-encoded XML of the tree control; 0, or LOCAL_ACTION_REFUSED
  // for a path or id that no tree hands out.
  int buildFolderTree(const std::string& path, const std::string& id);
  // Appends the folders of tree level `level` below `folder` (ending in
  // "/") on the way along `rest`.
  int appendFolderLevel(const std::string& folder, const std::string& rest, std::string& doc,
                        int level, const std::string& id);
  // ajax_mode 1 with connect 1 (server-folder-tree.cpp): the shared
  // server's tree level of open_item, re-emitted (only tree and item
  // elements with their id, child and text attributes, escaped, then
  // percent-encoded as the local tree) and kept in <root>/temp as
  // "data_Result.xml"; "error01" without F1/F2 (1), "error02" for an
  // answer that is no tree, "error03" for a failed or cut fetch (its
  // failure). 0 with the tree.
  int fetchServerFolderTree(char* errbuf, const std::string& host, uint32_t port, const std::string& id);
  // The access test: "success_Admitted", "error_Notexist", "error_Deny",
  // "error_result", "error_connect", "error_serverip" (empty address only)
  // or "error_serverport"; the fetch's result.
  int checkServerAccess(char* errbuf, const std::string& host, int port);
  // ajax_mode 3.
  int resetIndex(char* errbuf);
  // ajax_mode 7: the month blocks of the search's matches; 0, or
  // LOCAL_ACTION_REFUSED / LOCAL_ACTION_FAILED.
  int buildDateTable(char* errbuf, const std::string& openItem);
  // Opens a revealed path that the index holds (by open_file_type); 0, or
  // LOCAL_ACTION_FAILED with the message.
  int openTarget(const std::string& path);
  // ajax_mode 6.
  int openMailItem(char* errbuf);

 private:
  // The answer of a failed desktop action: "-1:" and the message.
  int failWith(const char* utf8Message);
  // ajax_mode 4 and 5: the obscured path checked against the index, then
  // tested or opened.
  int openPath(const std::string& obscuredPath);
  // Opens a path already checked, by open_file_type.
  int openChecked(const std::string& path);
  // ajax_mode 9.
  int openHelp(const std::string& target);

  int folderDepth = 0;
  int itemFound = 0;
};

PageBase* makeLocalActionPage();

#endif
