// Web addresses of the web history indexer: the folder of a page address and
// the resolution of a link found on a page against that folder.
#ifndef INDEXER_IZ_URL_H
#define INDEXER_IZ_URL_H

#include <string>

// The address up to and including its last '/' when the part after it looks
// like a page ('&', '.', '=' or '?'); otherwise the whole address; always
// ending with '/'.
std::string getUrlFolder(const std::string& url);
// The absolute address of link on a page whose folder address is base; a
// "../" never climbs above the host.
std::string resolveUrl(const std::string& base, const std::string& link);

#endif
