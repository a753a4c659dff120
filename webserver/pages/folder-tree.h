// The local folder tree of the folder pickers (local-action page, ajax_mode
// 1): one level a request, as the tree control's XML, percent-encoded.
//
// Document: <?xml version="1.0" encoding="UTF-8"?><tree id="ID"> then one
// <item child="0|1" id="PATH/" text="NAME"></item> per folder, then
// </tree>; without items <tree id="ID"></tree>. The top level (an empty
// path) is the one item "/"; a path "/a/b/" lists the folders of /a/b.
//
// Invariants:
// - Names and the id are escaped for XML ("&", "<", ">", '"', "'", and "%"
//   so that the percent-decoding of the browser cannot change them) before
//   the whole is percent-encoded; the ids handed out are exactly the paths
//   the next request sends back.
// - Listed are real folders only (no links), never one whose name begins
//   with "." or whose name the browser could not hand back unchanged (not
//   UTF-8, or holding a control byte), and never the mount point of a
//   pseudo file system or of removable or USB media; network mounts stay.
//   A requested path is walked by the same rules, so a path no tree hands
//   out gives the empty tree.
#ifndef WEBSERVER_PAGES_FOLDER_TREE_H
#define WEBSERVER_PAGES_FOLDER_TREE_H

#include <string>

// 1 when the folder has no subfolder (hidden ones count), else 0.
int hasNoSubfolder(const std::string& path);

// The mount points left out of the tree, from the text of
// /proc/self/mountinfo and the block devices' removable and USB facts.
bool isLeftOutMount(const std::string& mountinfo, const std::string& path);

// The tree level below `path` for the node `id` (the document above, not
// yet encoded); false for a path or id longer than PATH_MAX.
// An attribute value of the tree document: & < > " ' and % as references.
std::string xmlText(const std::string& text);

bool folderTreeDocument(const std::string& path, const std::string& id, std::string* doc);

#endif
