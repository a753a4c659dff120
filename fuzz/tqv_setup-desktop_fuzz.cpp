// Any bytes as the desktop files set-up reads: a mount table, a MIME glob
// list with its icon lists, and a folder path. The parsers keep to their
// input, every extension they give is a non-empty simple name, and the
// folder helpers always give a folder that ends in one "/".
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "setup/default-folders.h"
#include "setup/icon-theme.h"
#include "setup/iconprep-run.h"
#include "setup/setup-folders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (const MountEntry& m : parseMountInfo(text))
    if (m.mountPoint.size() > size) abort();
  (void)indexFolders("/home/u", parseMountInfo(text), [](const std::string&) { return false; });
  MimeIcons mime;
  mime.parse(text, text, text);
  for (const MimeExtension& e : mime.extensions()) {
    if (e.extension.empty() || e.extension.find_first_of("*?[]\\") != std::string::npos) abort();
    if (iconExtensionAllowed(e.extension) && e.extension.find('/') != std::string::npos) abort();
    if (mime.iconNames(e.type).empty()) abort();
  }
  std::string collapsed = collapseSeparators(text);
  if (collapsed.find("//") != std::string::npos || collapsed.find('\\') != std::string::npos) abort();
  std::string base;
  if (baseFolderOf(text, &base) && (base.empty() || base.back() != '/' || base.find("//") != std::string::npos))
    abort();
  return 0;
}
