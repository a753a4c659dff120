#include "webserver/pages/xml-address.h"

#include "webserver/pages/page-links.h"
#include "webserver/pages/server-key.h"

namespace {

std::string localAction(const std::string& origin, int ajaxMode) {
  return origin + "/run.run*?cgi_mode=8&ajax_mode=" + std::to_string(ajaxMode);
}

}  // namespace

std::string fileOpenAddress(const std::string& origin, const std::string& key, const std::string& extension) {
  return localAction(origin, 5) + "&open_file_path=" + obscured(key) + "&open_file_type=" + encodeServerText(extension);
}

std::string folderOpenAddress(const std::string& origin, const std::string& key) {
  return localAction(origin, 4) + "&open_file_path=" + obscured(key) + "&open_file_type=FOLDER";
}

std::string previewAddress(const std::string& origin, int previewType, const std::string& query, int32_t id) {
  return origin + "/run.run*?cgi_mode=4&preview_type=" + std::to_string(previewType) +
         "&highlight_query=" + encodeServerText(query) + "&cgi_target=1&preview_id=" + std::to_string(id);
}

std::string thumbnailAddress(const std::string& origin, int32_t id, int viewMode, bool video, const std::string& width,
                             const std::string& height) {
  return origin + "/run.img*?rowid=" + std::to_string(id) + "&type=" + std::to_string(viewMode) +
         (video ? "&mode=1" : "") + "&w=" + encodeServerText(width) + "&h=" + encodeServerText(height);
}

std::string mailOpenAddress(const std::string& origin, const std::string& key, const std::string& title,
                            const std::string& kind) {
  return localAction(origin, 6) + "&open_item=" + obscured(key) + "&open_mail_name=" + obscured(title) +
         "&open_mail_type=" + encodeServerText(kind);
}

std::string attachOpenAddress(const std::string& origin, const std::string& key, const std::string& name) {
  return mailOpenAddress(origin, key, name, "ATTACH");
}
