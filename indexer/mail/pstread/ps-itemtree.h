// An index of libpff's item tree, so that opening a PST and finding its
// items take time linear in the file's count of items.
//
// libpff 20180714 builds, at every open, a tree of all the file's nodes
// (folders, messages, their tables): each node is put below its parent,
// which is found by a depth-first search of the whole tree built so far,
// and among its siblings by a walk from the first one. Listing a folder
// finds each message among the folder's children by the same walk. Both
// are quadratic: about 0.2 s for 10 folders of 500 messages, 3 s for one
// folder of 20,000, two minutes for some 150,000.
//
// pstread defines three of libpff's own functions (libpff calls them
// through its procedure linkage table, so the program's definitions take
// their place) and answers them from a map of node ids to tree nodes that
// it keeps while a file is open; whatever it cannot answer exactly goes to
// libpff's definition:
// - putting a node below its parent: when it sorts after the parent's last
//   child it is appended (the library's walk would end there too);
// - finding a node by id from the tree's root, and a child of a node by id:
//   from the map.
//
// Invariants:
// - The map holds every node of the tree of the open file and nothing
//   else: it is begun before libpff_file_open, so it sees the tree's first
//   node put in, and ended before the file is closed (or its open failed),
//   so it never holds a freed node. libpff puts nodes into that tree only
//   through the interposed function and frees them only at close.
// - Node ids are unique in the tree while the map answers: libpff refuses
//   a second child of one id below one parent, and the first node put in
//   with an id the map holds (a damaged file naming one node under two
//   parents) ends the map's answers for that file: from then on libpff's
//   own searches answer, the first match in their order as before.
// - The answers are those of libpff's own definitions for the same tree:
//   the same node, the same 0 for none; a call with arguments the library
//   would refuse goes to the library, for the same error.
// - One thread: pstread serves one request at a time.
#ifndef INDEXER_MAIL_PSTREAD_PS_ITEMTREE_H
#define INDEXER_MAIL_PSTREAD_PS_ITEMTREE_H

#include <stdint.h>

#include <string>

// Before libpff_file_open, and before libpff_file_close or after a failed
// open.
void pstItemTreeIndexBegin();
void pstItemTreeIndexEnd();

// Whether the index answers at all (on unless turned off; the tests compare
// the walks of both).
void pstItemTreeIndexEnable(bool on);

// What answered the calls since the program started: the map, or libpff's
// own definitions (a call each, however many nodes it visits), and the
// nodes appended without a walk.
struct PstItemTreeCounts {
  uint64_t indexed = 0, library = 0, appended = 0;
};
PstItemTreeCounts pstItemTreeCounts();
// "indexed=N library=N appended=N".
std::string pstItemTreeCountsText();

#endif
