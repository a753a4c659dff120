// The addresses the XML answer hands out for its items: the local-action
// page's opening of a file, its folder, a mail or an attachment, the
// preview page and the thumbnails, all on the origin the request came to.
//
// Invariant: a key or name is always its ObscureText hex (the pages reveal
// it), every other value percent-encoded in full, so no value can add,
// end or change a parameter. The results are plain texts; the answer
// writes them in CDATA.
#ifndef WEBSERVER_PAGES_XML_ADDRESS_H
#define WEBSERVER_PAGES_XML_ADDRESS_H

#include <stdint.h>

#include <string>
#include <string_view>

// An address in the pieces the answer keeps of it: what stands before the
// obscured key, the key (a view of the caller's bytes, written obscured;
// may be empty) and what follows it. Every item's addresses begin alike,
// so the answer keeps one copy of the head for all of them.
struct XmlAddress {
  std::string head;
  std::string_view key;
  std::string tail;
};
// The address as one text.
std::string joinedAddress(const XmlAddress& address);

XmlAddress fileOpenPieces(const std::string& origin, std::string_view key, std::string_view extension);
XmlAddress folderOpenPieces(const std::string& origin, std::string_view key);
XmlAddress previewPieces(const std::string& origin, int previewType, const std::string& query, int32_t id);

std::string fileOpenAddress(const std::string& origin, const std::string& key, const std::string& extension);
std::string folderOpenAddress(const std::string& origin, const std::string& key);
std::string previewAddress(const std::string& origin, int previewType, const std::string& query, int32_t id);
// "/run.img*?rowid=..&type=..[&mode=1]&w=..&h=..".
std::string thumbnailAddress(const std::string& origin, int32_t id, int viewMode, bool video, const std::string& width,
                             const std::string& height);
// A mail (open_item its key, open_mail_name its title, open_mail_type its
// kind) or an attachment (kind "ATTACH", the attachment's key and name).
std::string mailOpenAddress(const std::string& origin, const std::string& key, const std::string& title,
                            const std::string& kind);
std::string attachOpenAddress(const std::string& origin, const std::string& key, const std::string& name);

#endif
