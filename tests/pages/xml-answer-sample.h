// The XML search's answer the writer's benchmark measures: six categories
// and 100 items (Korean titles and summaries in the page code page, keys
// of file-system bytes with Korean names, texts holding "&", "<", ">" and
// "]]>", CDATA sections, obscured keys and addresses), built as the
// executors build one. Shared by the benchmark and by the test that holds
// the writer's output to the bytes it has always written.
//
// Invariant: the hits and the answer depend on nothing but the item count
// (no clock, no locale, no machine): the same bytes on every run.
#ifndef TESTS_PAGES_XML_ANSWER_SAMPLE_H
#define TESTS_PAGES_XML_ANSWER_SAMPLE_H

#include <string>
#include <vector>

#include "webserver/pages/page-text.h"
#include "webserver/pages/search-executor.h"
#include "webserver/pages/xml-address.h"
#include "webserver/pages/xml-document.h"

namespace xml_sample {

constexpr int kItems = 100;
inline const char kOrigin[] = "http://127.0.0.1:7179";
inline const char kQuery[] = "보고서 & 계획";

// One hit as the index gives it: texts of the page code page, a key of
// file system bytes.
struct Hit {
  int id;
  std::string key, title, body, ext, time, size, label;
};

struct Category {
  const char* result;
  const char* item;
  int items;
};
inline const Category kCategories[] = {{"DocResult", "DocItem", 25},     {"ImageResult", "ImageItem", 15},
                                       {"MusicResult", "MusicItem", 15}, {"VideoResult", "VideoItem", 15},
                                       {"EMailResult", "MailItem", 15},  {"EtcResult", "EtcItem", 15}};

inline std::vector<Hit> makeHits() {
  std::vector<Hit> hits;
  const char* exts[] = {"HWP", "DOC", "PDF", "JPG", "MP3", "WMV"};
  for (int i = 0; i < kItems; i++) {
    const std::string n = std::to_string(i);
    Hit h;
    h.id = 1000 + i;
    h.key = "/home/kim/문서/프로젝트 " + n + "/연간 보고서 " + n + ".hwp";
    h.title = toPageText("연간 <b>보고서</b> " + n + " & 계획 (2007년)");
    h.body = toPageText("올해의 <b>보고서</b>는 매출 & 비용 <표> " + n +
                     "을 다룹니다. 조건: a < b > c ]]> 끝맺음. 다음 해의 계획과 일정, 담당자 연락처를 함께 싣습니다.");
    h.ext = exts[i % 6];
    h.time = "20070627143500";
    h.size = std::to_string(1000 + i * 37);
    h.label = toPageText("업무");
    hits.push_back(h);
  }
  return hits;
}

// The answer built into d: the hits' texts as views with their sources
// (converted as written when convert is set, else taken as UTF-8), the
// addresses in their pieces. Returns the root, or null.
inline XmlNode* buildAnswer(XmlDocument& d, const std::vector<Hit>& hits, bool convert) {
  if (d.writeDeclaration() != 0) return nullptr;
  XmlNode* root = d.newElement("ProxyResponse", nullptr);
  if (d.linkToDeclaration(root) != 0) return nullptr;
  XmlNode* info = d.newElement("ResponseInfo", nullptr);
  xmlLinkChild(d, root, info);
  xmlAddChild(d, info, "ReturnCode", "0");
  xmlAddChild(d, info, "ReturnMessage", "ACCESS_ADMITTED");
  xmlAddChild(d, info, "TotalCount", std::to_string(kItems));
  xmlAddChild(d, info, "HighlightKeyWord", "보고서");
  size_t at = 0;
  for (const Category& c : kCategories) {
    XmlNode* result = d.newElement(c.result, nullptr);
    xmlLinkChild(d, root, result);
    xmlAddChild(d, result, "TotalCount", std::to_string(c.items));
    for (int i = 0; i < c.items && at < hits.size(); i++, at++) {
      const Hit& h = hits[at];
      const XmlTextSource page = convert ? XML_TEXT_PAGE : XML_TEXT_UTF8;
      const XmlTextSource key = convert ? XML_TEXT_KEY : XML_TEXT_UTF8;
      XmlItemWriter item(d, c.item);
      item.plain("RowID", std::to_string(h.id));
      item.view("Key", h.key, key, true);
      item.view("Path", h.key, key, true);
      item.view("EncPath", h.key, XML_TEXT_OBSCURED);
      item.address("FileOpenURL", fileOpenPieces(kOrigin, h.key, h.ext));
      item.address("FolderOpenURL", folderOpenPieces(kOrigin, h.key));
      item.address("PreviewOpenURL", previewPieces(kOrigin, 1, kQuery, h.id));
      item.view("FileName", h.title, page, true);
      item.view("DateTime", h.time, page);
      item.view("Size", h.size, page);
      item.view("Extension", h.ext, page);
      item.view("Icon", h.ext, page);
      item.view("Summary", h.body, page, true);
      item.view("Label", h.label, page);
      item.empty("SharedID");
      if (item.finish(result) != 0) return nullptr;
    }
  }
  return root;
}

}  // namespace xml_sample

#endif
