// The search page's frame: the view settings, the target and category
// dispatch, the local overview in menu order and the shared server's
// failure defaults.
#include "webserver/pages/search-page.h"

#include <stdlib.h>
#include <string.h>

#include <new>
#include <set>

#include "platform/config/registry-config.h"
#include "webserver/pages/page-escape.h"
#include "webserver/pages/page-format.h"
#include "webserver/pages/search-kinds.h"
#include "websupport/ws-reg.h"

namespace {

const char kDefaultOrder[] = "1;2;3;4;5;6;7;8;";

// The category words of template names, by code 1-8.
const char* const kWords[] = {"", "doc", "mail", "web", "image", "music", "video", "msg", "etc"};

const char* const kTemplates[] = {"html/tqv_search_total.html",  "html/tqv_search_doc.html",
                                  "html/tqv_search_mail.html",   "html/tqv_search_web.html",
                                  "html/tqv_search_image.html",  "html/tqv_search_music.html",
                                  "html/tqv_search_video.html",  "html/tqv_search_messenger.html",
                                  "html/tqv_search_etc.html"};

int indexSwitch(const char* name) {
  int32_t v = 0;
  uint32_t type = 0, size = sizeof v;
  if (GetRegValue(kIndexKey, name, &type, &v, &size, 0) != 0 || size != sizeof v) return 0;
  return v == 1 ? 1 : 0;
}

// A menu text of Config\View through a 256-byte buffer; `fallback` when it
// is missing, does not fit or reads as zero bytes.
std::string menuText(const char* name, const char* fallback) {
  char buf[256] = {};
  uint32_t type = 0, size = sizeof buf - 1;
  if (GetRegValue(kViewKey, name, &type, buf, &size, 0) != 0 || size == 0) return fallback;
  return std::string(buf, strnlen(buf, size));
}

}  // namespace

int isFileIndexOn() { return indexSwitch(kRegUseFileIndex); }
int isDocumentIndexOn() { return indexSwitch(kRegUseFileDocIndex); }
int isImageIndexOn() { return indexSwitch(kRegUseFileImgIndex); }
int isMusicIndexOn() { return indexSwitch(kRegUseFileMusicIndex); }
int isVideoIndexOn() { return indexSwitch(kRegUseFileVideoIndex); }
int isEtcIndexOn() { return indexSwitch(kRegUseFileEtcIndex); }
int isHistoryIndexOn() { return indexSwitch(kRegUseHistoryIndex); }
int isMailIndexOn() { return indexSwitch(kRegUseMailIndex); }
int isChatIndexOn() { return indexSwitch(kRegUseChatIndex); }

std::vector<int> menuCodes(const std::string& text) {
  std::vector<int> codes;
  for (const std::string& piece : splitText(text, ";")) codes.push_back(atoi(piece.c_str()));
  return codes;
}

PageBase* makeSearchPage() { return new (std::nothrow) SearchPage; }

void SearchPage::readViewSettings() {
  struct Setting {
    const char* value;
    const char* variable;
    int32_t* member;
  } settings[] = {{kRegViewFile, "view_file", &viewFileMode_},
                  {kRegViewImage, "view_image", &viewImageMode_},
                  {kRegViewMultimedia, "view_multimedia", &viewMultimediaMode_}};
  for (const Setting& s : settings) {
    int32_t v = 0;
    uint32_t type = 0, size = sizeof v;
    if (GetRegValue(kViewKey, s.value, &type, &v, &size, 0) == 0 && size == sizeof v) {
      store()->put(s.variable, v);
      *s.member = v;
    } else {
      store()->put(s.variable, "0");
    }
  }
}

namespace {

int rowsFor(int mode, int one, int two, int other) {
  return mode == 1 ? one : mode == 2 ? two : other;
}

}  // namespace

int SearchPage::Run(char* errbuf) {
  const std::string app = getAppPath();
  std::string path = app;
  store()->put("tqv_dir", app);
  runningTotal_ = 0;
  readViewSettings();
  const RequestRecord& r = *record();
  int pageSize = 0;
  switch (r.search_category) {
    case kCategoryImage: pageSize = rowsFor(viewImageMode_, 20, 25, 12); break;
    case kCategoryVideo: pageSize = rowsFor(viewMultimediaMode_, 15, 25, 10); break;
    case kCategoryDocument: case kCategoryMail: case kCategoryWeb: case kCategoryMusic: case kCategoryChat:
    case kCategoryOther:
      pageSize = rowsFor(viewFileMode_, 15, 25, 10);
      break;
    default: break;
  }
  int rc = 0;
  switch (r.cgi_target) {
    case kTargetLocal: rc = searchLocal(errbuf, pageSize, path); break;
    case kTargetServer: rc = searchServer(errbuf, pageSize, path); break;
    case kTargetAll:
      rc = searchLocal(errbuf, pageSize, path);
      if (rc == 0) rc = searchServer(errbuf, pageSize, path);
      path = pageFilePath(app, "html/search_all.html");
      break;
    default:
      setPageError(errbuf, "invalid target.\n");
      rc = -1;
      break;
  }
  // The echo once: a second one would declare the tabs' array again.
  putRequestVariables();
  if (rc == 0) {
    store()->put("open_item", r.open_item);
    if (runPageScript(path) == 0) return 0;
    setPageError(errbuf, "runscript failed\n");
  }
  store()->put("error_message", errbuf);
  return runPageScript(pageFilePath(app, "html/tqv_err.html"));
}

int SearchPage::searchLocal(char* errbuf, int pageSize, std::string& templatePath) {
  const int category = record()->search_category;
  if (category < kCategoryAll || category > kCategoryOther) {
    setPageError(errbuf, "invalid category.\n");
    return -1;
  }
  int rc = category == kCategoryAll ? fillLocalOverview(errbuf, pageSize, -1)
                         : runCategory(errbuf, category, pageSize, -1);
  if (rc != 0) return rc;
  templatePath = pageFilePath(templatePath, kTemplates[category]);
  return 0;
}

int SearchPage::runCategory(char* errbuf, int code, int rows, int uploadFlag) {
  switch (code) {
    case kCategoryDocument: return fillLocalDocResults(errbuf, rows, uploadFlag);
    case kCategoryMail: return fillLocalMailResults(errbuf, rows, uploadFlag);
    case kCategoryWeb: return fillLocalWebResults(errbuf, rows);
    case kCategoryImage: return fillLocalImageResults(errbuf, rows, uploadFlag);
    case kCategoryMusic: return fillLocalMusicResults(errbuf, rows, uploadFlag);
    case kCategoryVideo: return fillLocalVideoResults(errbuf, rows, uploadFlag);
    case kCategoryChat: return fillLocalMessengerResults(errbuf, rows);
    case kCategoryOther: return fillLocalEtcResults(errbuf, rows, uploadFlag);
    default: return 0;
  }
}

// A category whose list already ran on this page (its array is declared)
// keeps its values: the extra menu may name a category of the main menu,
// and the combined page clears the extra menu again after the local lists.
void putEmptyCategory(QCgi& s, int code) {
  const std::string w = kWords[code];
  if (s.arrays().count("result_item_" + w) != 0) return;
  s.put("result_" + w + "_cnt", 0);
  s.put("result_" + w + "_str_cnt", "0");
  s.put("disp_" + w + "_cnt", 0);
  s.put("preview_type_" + w, 0);
  s.declareArray("result_item_" + w, 0, 0);
}

int SearchPage::fillLocalOverview(char* errbuf, int pageSize, int uploadFlag) {
  (void)pageSize;  // the overview's rows are its own
  QCgi& s = *store();
  runningTotal_ = 0;
  const std::string order = menuText(kRegSearchMenu, kDefaultOrder);
  const int pictureRows = viewImageMode_ == 1 || viewImageMode_ == 2 ? 8 : 6;
  s.put("disp_file_cnt", 0);
  s.put("disp_images_cnt", 0);
  s.put("disp_multimedia_cnt", 0);
  // A code twice in the menu would count its total twice and pour its
  // second run's cells into the first run's array: the first place wins.
  std::set<int> ran;
  for (int code : menuCodes(order)) {
    if (code < kCategoryDocument || code > kCategoryOther || !ran.insert(code).second) continue;
    if (runCategory(errbuf, code, code == kCategoryImage ? pictureRows : 5, uploadFlag) != 0) return -1;
  }
  // The extra menu's categories and those of neither menu get their empty
  // values after the lists ran, so that a category of both menus ends with
  // its list's values: the overview templates name every category, and an
  // undefined name stops a template.
  clearExtraCategories();
  for (int code = kCategoryDocument; code <= kCategoryOther; code++) putEmptyCategory(s, code);
  s.put("result_total_tqv_cnt", runningTotal_);
  s.put("result_total_str_tqv_cnt", formatThousands(runningTotal_));
  s.put("disp_file_cnt", 5);
  s.put("disp_images_cnt", pictureRows);
  s.put("disp_multimedia_cnt", 5);
  return 0;
}

void SearchPage::clearExtraCategories() {
  for (int code : menuCodes(menuText(kRegExtMenu, "")))
    if (code >= kCategoryDocument && code <= kCategoryOther) putEmptyCategory(*store(), code);
}

