// The index of libpff's item tree (see indexer/mail/pstread/ps-itemtree.h).
#include "indexer/mail/pstread/ps-itemtree.h"

#include <dlfcn.h>
#include <stdint.h>
#include <stdlib.h>

#include <unordered_map>

// libpff's tree nodes and errors, opaque here. The functions below are
// libpff's (its own copy of libcdata included): exported by libpff.so,
// declared by none of its public headers.
struct PffTreeNode;
struct PffError;
typedef int (*PffCompare)(intptr_t* first, intptr_t* second, PffError** error);

extern "C" {
int libcdata_tree_node_get_value(PffTreeNode* node, intptr_t** value, PffError** error);
int libcdata_tree_node_get_parent_node(PffTreeNode* node, PffTreeNode** parent, PffError** error);
int libcdata_tree_node_get_number_of_sub_nodes(PffTreeNode* node, int* count, PffError** error);
int libcdata_tree_node_get_sub_node_by_index(PffTreeNode* node, int index, PffTreeNode** sub, PffError** error);
int libcdata_tree_node_append_node(PffTreeNode* parent, PffTreeNode* node, PffError** error);
int libpff_item_tree_get_identifier(PffTreeNode* node, uint32_t* identifier, PffError** error);
int libpff_item_descriptor_compare(intptr_t* first, intptr_t* second, PffError** error);
void libpff_error_free(PffError** error);

// The three that pstread defines in libpff's place.
__attribute__((visibility("default"))) int libcdata_tree_node_insert_node(PffTreeNode* parent, PffTreeNode* node,
                                                                          PffCompare compare, uint8_t flags,
                                                                          PffError** error);
__attribute__((visibility("default"))) int libpff_item_tree_get_tree_node_by_identifier(PffTreeNode* start,
                                                                                        uint32_t identifier,
                                                                                        PffTreeNode** found,
                                                                                        PffError** error);
__attribute__((visibility("default"))) int libpff_item_tree_get_sub_node_by_identifier(PffTreeNode* node,
                                                                                       uint32_t identifier,
                                                                                       PffTreeNode** found,
                                                                                       PffError** error);
}

namespace {

// libcdata's compare result for "the first sorts after the second".
constexpr int kCompareGreater = 2;

typedef int (*InsertNode)(PffTreeNode*, PffTreeNode*, PffCompare, uint8_t, PffError**);
typedef int (*FindNode)(PffTreeNode*, uint32_t, PffTreeNode**, PffError**);

struct Library {
  InsertNode insertNode = nullptr;
  FindNode treeNode = nullptr, subNode = nullptr;
};

// libpff's own definitions, the next ones after the program's. Without
// them pstread cannot read a file at all: it ends, as a crash would.
const Library& library() {
  static const Library lib = [] {
    Library l;
    l.insertNode = reinterpret_cast<InsertNode>(dlsym(RTLD_NEXT, "libcdata_tree_node_insert_node"));
    l.treeNode = reinterpret_cast<FindNode>(dlsym(RTLD_NEXT, "libpff_item_tree_get_tree_node_by_identifier"));
    l.subNode = reinterpret_cast<FindNode>(dlsym(RTLD_NEXT, "libpff_item_tree_get_sub_node_by_identifier"));
    if (l.insertNode == nullptr || l.treeNode == nullptr || l.subNode == nullptr) abort();
    return l;
  }();
  return lib;
}

// ok, with libpff's error freed (there is one only when a call failed).
bool settled(bool ok, PffError** e) {
  if (*e == nullptr) return ok;
  libpff_error_free(e);
  return false;
}

struct Index {
  bool enabled = true;
  // Between begin and end: the map answers while not ambiguous.
  bool open = false, ambiguous = false;
  PffTreeNode* root = nullptr;
  std::unordered_map<uint32_t, PffTreeNode*> nodes;
  PstItemTreeCounts counts;

  bool answers() const { return open && !ambiguous; }

  bool identifier(PffTreeNode* node, uint32_t* id) const {
    PffError* e = nullptr;
    return settled(libpff_item_tree_get_identifier(node, id, &e) == 1, &e);
  }

  // Whether node is the root or a node of the indexed tree.
  bool holds(PffTreeNode* node) const {
    if (node == nullptr) return false;
    if (node == root) return true;
    uint32_t id = 0;
    if (!identifier(node, &id)) return false;
    auto it = nodes.find(id);
    return it != nodes.end() && it->second == node;
  }

  void clear() {
    nodes.clear();
    root = nullptr;
    ambiguous = false;
  }
};

Index& index() {
  static Index i;
  return i;
}

// Whether value sorts after the value of parent's last child (false when
// parent has none or anything cannot be read: the library then walks).
bool sortsLast(PffTreeNode* parent, PffTreeNode* node, PffCompare compare) {
  PffError* e = nullptr;
  int count = 0;
  PffTreeNode* last = nullptr;
  intptr_t* lastValue = nullptr;
  intptr_t* value = nullptr;
  bool read = libcdata_tree_node_get_number_of_sub_nodes(parent, &count, &e) == 1 && count > 0 &&
              libcdata_tree_node_get_sub_node_by_index(parent, count - 1, &last, &e) == 1 &&
              libcdata_tree_node_get_value(last, &lastValue, &e) == 1 &&
              libcdata_tree_node_get_value(node, &value, &e) == 1;
  if (!settled(read, &e) || lastValue == nullptr || value == nullptr) return false;
  return settled(compare(value, lastValue, &e) == kCompareGreater, &e);
}

// Whether node is free: no parent (the library refuses to put in one that
// is part of a tree; a tree's root has none).
bool isFree(PffTreeNode* node) {
  PffError* e = nullptr;
  PffTreeNode* parent = nullptr;
  return settled(libcdata_tree_node_get_parent_node(node, &parent, &e) == 1, &e) && parent == nullptr;
}

// Whether node has no children: a node put in with children would bring
// nodes the map never saw.
bool isLeaf(PffTreeNode* node) {
  PffError* e = nullptr;
  int count = -1;
  return settled(libcdata_tree_node_get_number_of_sub_nodes(node, &count, &e) == 1, &e) && count == 0;
}

}  // namespace

extern "C" int libcdata_tree_node_insert_node(PffTreeNode* parent, PffTreeNode* node, PffCompare compare,
                                              uint8_t flags, PffError** error) {
  Index& x = index();
  const Library& lib = library();
  // Only the item tree of the open file is indexed; every other tree of
  // libpff (and every other order) is the library's.
  if (!x.open || compare != &libpff_item_descriptor_compare || parent == nullptr || node == nullptr)
    return lib.insertNode(parent, node, compare, flags, error);
  if (x.root == nullptr) {
    // The first node put in goes below the tree's root, which has no
    // parent itself; else the map could not know the whole tree.
    if (isFree(parent))
      x.root = parent;
    else
      x.ambiguous = true;
  }
  if (!x.holds(parent)) return lib.insertNode(parent, node, compare, flags, error);
  if (!isLeaf(node)) x.ambiguous = true;
  int rc = 0;
  if (isFree(node) && sortsLast(parent, node, compare)) {
    rc = libcdata_tree_node_append_node(parent, node, error);
    if (rc == 1) x.counts.appended++;
  } else {
    rc = lib.insertNode(parent, node, compare, flags, error);
  }
  if (rc != 1) return rc;
  uint32_t id = 0;
  if (!x.identifier(node, &id)) {
    x.ambiguous = true;
    return rc;
  }
  if (!x.nodes.emplace(id, node).second) x.ambiguous = true;
  return rc;
}

extern "C" int libpff_item_tree_get_tree_node_by_identifier(PffTreeNode* start, uint32_t identifier,
                                                            PffTreeNode** found, PffError** error) {
  Index& x = index();
  // The root's own id is matched first by the library too; a call it
  // would refuse is its own.
  if (!x.answers() || start == nullptr || start != x.root || found == nullptr || *found != nullptr) {
    x.counts.library++;
    return library().treeNode(start, identifier, found, error);
  }
  uint32_t rootId = 0;
  if (!x.identifier(start, &rootId) || rootId == identifier) {
    x.counts.library++;
    return library().treeNode(start, identifier, found, error);
  }
  x.counts.indexed++;
  auto it = x.nodes.find(identifier);
  if (it == x.nodes.end()) return 0;
  *found = it->second;
  return 1;
}

extern "C" int libpff_item_tree_get_sub_node_by_identifier(PffTreeNode* node, uint32_t identifier,
                                                           PffTreeNode** found, PffError** error) {
  Index& x = index();
  if (!x.answers() || found == nullptr || *found != nullptr || !x.holds(node)) {
    x.counts.library++;
    return library().subNode(node, identifier, found, error);
  }
  x.counts.indexed++;
  auto it = x.nodes.find(identifier);
  if (it == x.nodes.end()) return 0;
  PffError* e = nullptr;
  PffTreeNode* parent = nullptr;
  if (!settled(libcdata_tree_node_get_parent_node(it->second, &parent, &e) == 1, &e)) {
    x.counts.library++;
    return library().subNode(node, identifier, found, error);
  }
  if (parent != node) return 0;
  *found = it->second;
  return 1;
}

void pstItemTreeIndexBegin() {
  Index& x = index();
  library();
  x.clear();
  x.open = x.enabled;
}

void pstItemTreeIndexEnd() {
  Index& x = index();
  x.open = false;
  x.clear();
}

void pstItemTreeIndexEnable(bool on) { index().enabled = on; }

PstItemTreeCounts pstItemTreeCounts() { return index().counts; }

std::string pstItemTreeCountsText() {
  const PstItemTreeCounts c = index().counts;
  return "indexed=" + std::to_string(c.indexed) + " library=" + std::to_string(c.library) +
         " appended=" + std::to_string(c.appended);
}
