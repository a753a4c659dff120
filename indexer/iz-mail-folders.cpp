// The mail folder lists; see iz-mail-folders.h.
#include "indexer/iz-mail-folders.h"

#include <map>
#include <mutex>

MailFolderList izWalkMailFolders(const std::vector<MailFolderEntry>& recorded) {
  // Equal keys keep their insertion order, so siblings stay in source order.
  std::multimap<int, const MailFolderEntry*> byParent;
  for (const MailFolderEntry& e : recorded) byParent.emplace(e.parent, &e);
  MailFolderList out;
  std::vector<int> stack = {0};
  while (!stack.empty()) {
    auto it = byParent.find(stack.back());
    if (it == byParent.end()) {
      stack.pop_back();
      continue;
    }
    const MailFolderEntry& e = *it->second;
    byParent.erase(it);
    out.ids.push_back(e.id);
    out.parents.push_back(e.parent);
    out.names.push_back(e.name);
    stack.push_back(e.id);
  }
  return out;
}

std::vector<MailFolderEntry> izNumberOutlookFolders(const std::vector<OutlookStoreSeen>& stores) {
  std::vector<MailFolderEntry> out;
  std::map<std::string, int> numberOf;  // entry id -> number, over all stores
  int counter = 0;
  for (const OutlookStoreSeen& s : stores) {
    int store = ++counter;
    out.push_back({store, 0, s.name});
    for (const OutlookFolderSeen& f : s.folders) {
      int number = ++counter;
      // Only a folder walked before this one can be its parent.
      auto parent = numberOf.find(f.parentEntryId);
      out.push_back({number, parent == numberOf.end() ? store : parent->second, f.name});
      numberOf[f.entryId] = number;
    }
  }
  return out;
}

namespace {

std::mutex sourcesLock;
MailFolderSources boundSources;

MailFolderSources sources() {
  std::lock_guard<std::mutex> hold(sourcesLock);
  return boundSources;
}

}  // namespace

void izSetMailFolderSources(const MailFolderSources& s) {
  std::lock_guard<std::mutex> hold(sourcesLock);
  boundSources = s;
}

int izOutlookExpressMailFolders(char* err, MailFolderList* out) {
  if (err) err[0] = '\0';
  *out = MailFolderList();
  MailFolderSources s = sources();
  if (!s.outlookExpress) return 0;
  std::vector<MailFolderEntry> entries;
  if (s.outlookExpress(err, &entries) != 0) return 1;
  *out = izWalkMailFolders(entries);
  return 0;
}

int izOfficeOutlookMailFolders(char* err, MailFolderList* out) {
  if (err) err[0] = '\0';
  *out = MailFolderList();
  MailFolderSources s = sources();
  if (!s.outlook) return 0;
  std::vector<OutlookStoreSeen> stores;
  if (s.outlook(err, &stores) != 0) return 1;
  *out = izWalkMailFolders(izNumberOutlookFolders(stores));
  return 0;
}
