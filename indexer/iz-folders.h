// The user's folders, the engine's private temporary folder, and the guard
// against an item that crashes the indexer.
//
// Other users' homes are the home folders of the people's accounts in the
// password database (uid 0, or uid 1000 and above other than nobody's
// 65534), never "/", our own home, or a folder that holds our own home.
//
// The temporary folder is "<program folder>/temp/tmp", mode 0700, refused
// when it is a link or not ours; files in it are made with mkstemps.
//
// Before each item the indexer writes the item's path to
// "<program folder>/temp/current-item" and removes it afterwards. A left-over
// entry at start means the last run died on that item: it is logged and
// appended to "<program folder>/temp/skip-items", which every later run
// reads, so one poisoned file cannot crash the indexer on every restart.
#ifndef INDEXER_IZ_FOLDERS_H
#define INDEXER_IZ_FOLDERS_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// $HOME, or the password entry's folder; 0, or 1 with "error code is %d".
int getUserProfilePath(char* err, std::string& out);
// One entry of the password database.
struct UserAccount {
  uid_t uid;
  std::string home;
};
// The homes of the people's accounts among accounts other than ours (our
// uid, our home): without trailing slashes, each once, in their order.
std::vector<std::string> otherUserHomes(const std::vector<UserAccount>& accounts, uid_t ownUid,
                                        const std::string& ownHome);
// Stands in an account list for the password database (an empty function
// restores the database); for tests.
void setUserAccountSource(std::function<std::vector<UserAccount>()> source);
// The other users' homes, beside ownHome, from the password database (or
// the stand-in list).
std::vector<std::string> otherUserHomesBeside(const std::string& ownHome);
// The other users' homes from the password database; 0 or 1.
int listOtherUserProfiles(char* err, std::vector<std::string>& out);
// The private temporary folder (created when missing); 0, or -1 with
// "cannot get TEMP path (%d)".
int getTempDir(char* err, std::string& out);
// A new empty file in the temporary folder ending with suffix; its
// descriptor, or -1 with the reason in err.
int makeTempFile(char* err, const std::string& suffix, std::string& path);

// Reads the skip list, moving a left-over current item into it (logged).
void loadSkipList();
bool isSkippedItem(const std::string& path);
// Marks the start and the end of the work on one item.
void beginItem(const std::string& path);
void endItem();

#endif
