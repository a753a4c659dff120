/*
 * Converts a message to page text and stores it before rendering, so the template finds it; any
 * non-zero script result becomes -1.
 */
#include "webserver/pages/item-error.h"

#include "webserver/pages/page-text.h"

const char kPreviewErrorText[] = "파일이 이동되었거나 삭제되어 미리보기를 할 수 없습니다.";
const char kDuplicateErrorText[] = "파일이 이동되었거나 삭제되어 중복파일 검색을 할 수 없습니다.";

int showItemErrorPage(PageBase& page, QCgi& store, const char* messageUtf8) {
  store.put("error_message", toPageText(messageUtf8));
  return page.runPageScript(pageFilePath(PageBase::getAppPath(), "html/tqv_pre_n_dup_err.html")) == 0
             ? 0
             : -1;
}
