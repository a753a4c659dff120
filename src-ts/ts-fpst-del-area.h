// Finding the post of one rowid inside a data area, for the deletes that
// mark a single post and the finders of a rowid's post: posts with
// locations (post type 0) or bare rowid parts (rowid lists). Works on the
// caller's bytes; allocates nothing and takes no lock.
#ifndef SRC_TS_TS_FPST_DEL_AREA_H
#define SRC_TS_TS_FPST_DEL_AREA_H

#include <stdint.h>

// Walks the posts of the area with the readers' end rule for the post type
// (deleted posts are decoded too, so that the delta rowids after them stay
// right, and can be the match). 0 with *offset at the first byte of the
// first post whose rowid is the one sought; 1 with *offset -1 when no post
// has it; -1 with *offset -1 when a post runs past the area (the caller
// reports it as corrupt with its place). *consumed gets the bytes walked:
// to the end of the match, or of the last whole post.
int fpst_find_area_rowid(int post_type, const uint8_t* data, int length, int32_t rowid, int* offset,
                         int* consumed);
// The same for posts with locations (post type 0).
int fpst_find_rowid_in_area(const uint8_t* data, int length, int* consumed, int32_t rowid, int* offset);

#endif
