// Where an update lives while it is fetched and applied: the folder
// "<root>/update/" on the installation's own file system, so every rename
// of the apply is atomic and nothing of it lies in a shared folder.
//
//   <root>/update/            0700, this user's, a real folder (lstat)
//     staging/                the fetched files, made anew by every run
//     backup/                 the replaced files while an apply runs
//     journal                 the apply's record (up-journal.h)
//     ZOREN_Desktop_Search_UPDATE.txt   the update notes
//
// Invariants: nothing here follows a symbolic link. The update folder is
// refused, never repaired, when it is a link, another user's or open to
// others; a staging entry that is a link is removed as a link. Paths below
// a folder are opened one part at a time with openat and O_NOFOLLOW, so a
// link planted anywhere on the way fails the open instead of leading out.
#ifndef UPDATE_UP_PLACES_H
#define UPDATE_UP_PLACES_H

#include <sys/types.h>

#include <string>

struct UpdatePlaces {
  std::string root;    // the installation root, ending in "/"
  std::string folder;  // root + "update/"
  std::string staging() const { return folder + "staging"; }
  std::string backup() const { return folder + "backup"; }
  std::string journal() const { return folder + "journal"; }
  std::string notes() const { return folder + "ZOREN_Desktop_Search_UPDATE.txt"; }
};

// The places of the installation root (a "/" is added when missing).
UpdatePlaces updatePlacesOf(const std::string& root);

// Makes the update folder (0700) when missing; false with the reason when
// it is not a real folder of this user closed to everyone else.
bool openUpdateFolder(const UpdatePlaces& places, std::string* why);

// Removes path and all below it without following any link (a link is
// removed itself); true when nothing is left.
bool removeTree(const std::string& path);

// Removes staging/ as removeTree does and makes it anew, 0700.
bool freshStaging(const UpdatePlaces& places, std::string* why);

// "a/b/c" into the folder "a/b" ("" for none) and the name "c".
void splitUpdatePath(const std::string& path, std::string* folder, std::string* name);

// The folder rel below dirfd, opened part by part without following a
// link (O_NOFOLLOW | O_DIRECTORY); with create, missing parts are made
// with mode. A descriptor, or -1 with errno set.
int openFolderBelow(int dirfd, const std::string& rel, bool create, mode_t mode);

// fsync of a folder or file by path (O_NOFOLLOW); true when synced.
bool syncPath(const std::string& path);

#endif
