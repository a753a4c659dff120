// The mail folder lists of the settings page: the folders of a mail source
// as a tree flattened into parallel arrays (id, parent id, name).
//
// Invariants:
// - The list is in depth-first pre-order: every entry follows its parent,
//   the children of one parent keep the order in which the source handed
//   them out, and an entry whose parent chain does not reach the top (id 0)
//   is left out, so a cycle or a missing parent never loops or shows.
// - Outlook's ids are numbers given in walk order: 1, 2, 3 ... over stores
//   and folders; a store's parent is 0, a folder's the number of the folder
//   with its parent entry id, else its store's.
// - The sources' folders come through MailFolderSources, which the engine
//   binds at start-up; a source not bound (or found unavailable there)
//   answers count 0 and succeeds.
#ifndef INDEXER_IZ_MAIL_FOLDERS_H
#define INDEXER_IZ_MAIL_FOLDERS_H

#include <functional>
#include <string>
#include <vector>

// One folder as the source hands it out.
struct MailFolderEntry {
  int id = 0;
  int parent = 0;
  std::string name;
};

struct MailFolderList {
  std::vector<int> ids, parents;
  std::vector<std::string> names;
  int count() const { return (int)ids.size(); }
};

MailFolderList izWalkMailFolders(const std::vector<MailFolderEntry>& recorded);

// An Outlook store as its walk gives it: the store's name and its folders
// in walk order.
struct OutlookFolderSeen {
  std::string name, entryId, parentEntryId;
};
struct OutlookStoreSeen {
  std::string name;
  std::vector<OutlookFolderSeen> folders;
};

// The entries of the Outlook list, numbered in walk order.
std::vector<MailFolderEntry> izNumberOutlookFolders(const std::vector<OutlookStoreSeen>& stores);

// The readers of the sources' folders: 0 with the entries, 1 with a text
// in err (HWZI_ERRBUF_SIZE bytes).
struct MailFolderSources {
  // Outlook Express: (folder id, parent id, name) of each mail box of the
  // folder store, in its entry order.
  std::function<int(char* err, std::vector<MailFolderEntry>* entries)> outlookExpress;
  // Outlook: each store with its folders, in walk order.
  std::function<int(char* err, std::vector<OutlookStoreSeen>* stores)> outlook;
};
// Replaces the readers (empty members: that source lists nothing).
void izSetMailFolderSources(const MailFolderSources& sources);

// The two lists: 0, or 1 with the source's text.
int izOutlookExpressMailFolders(char* err, MailFolderList* out);
int izOfficeOutlookMailFolders(char* err, MailFolderList* out);

#endif
