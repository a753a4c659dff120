/*
 * Builds item addresses as a head, a key and a tail, which joinedAddress turns into one text,
 * obscuring the key on the way. The Pieces functions leave the key as a view, so their result must
 * not outlive the caller's key; the Address functions join at once, while the key is still there.
 * Thumbnail, mail and attachment addresses have no pieces form and are written directly.
 */
#include "webserver/pages/xml-address.h"

#include "webserver/pages/page-links.h"
#include "webserver/pages/server-key.h"

namespace {

// Ends without an &, so callers begin their first parameter with one. The modes passed here are 4
// for a folder, 5 for a file and 6 for mails and attachments.
std::string localAction(const std::string& origin, int ajaxMode) {
  return origin + "/run.run*?cgi_mode=8&ajax_mode=" + std::to_string(ajaxMode);
}

}  // namespace

std::string joinedAddress(const XmlAddress& address) {
  return address.head + obscured(std::string(address.key)) + address.tail;
}

XmlAddress fileOpenPieces(const std::string& origin, std::string_view key, std::string_view extension) {
  return {localAction(origin, 5) + "&open_file_path=", key,
          "&open_file_type=" + encodeServerText(extension)};
}

XmlAddress folderOpenPieces(const std::string& origin, std::string_view key) {
  return {localAction(origin, 4) + "&open_file_path=", key, "&open_file_type=FOLDER"};
}

XmlAddress previewPieces(const std::string& origin, int previewType, const std::string& query, int32_t id) {
  // The id is a plain number and goes into the tail with no key: for id 42 the head ends in
  // "preview_id=" and the tail is "42", so the head does not depend on the item.
  return {origin + "/run.run*?cgi_mode=4&preview_type=" + std::to_string(previewType) + "&highlight_query=" +
              encodeServerText(query) + "&cgi_target=1&preview_id=",
          std::string_view(), std::to_string(id)};
}

std::string fileOpenAddress(const std::string& origin, const std::string& key, const std::string& extension) {
  return joinedAddress(fileOpenPieces(origin, key, extension));
}

std::string folderOpenAddress(const std::string& origin, const std::string& key) {
  return joinedAddress(folderOpenPieces(origin, key));
}

std::string previewAddress(const std::string& origin, int previewType, const std::string& query, int32_t id) {
  return joinedAddress(previewPieces(origin, previewType, query, id));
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

// Differs from a mail's address only in the fixed kind.
std::string attachOpenAddress(const std::string& origin, const std::string& key, const std::string& name) {
  return mailOpenAddress(origin, key, name, "ATTACH");
}
