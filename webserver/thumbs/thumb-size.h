// The size of a thumbnail: the box of its picture class and mode, and the
// asked size fitted into it.
#ifndef WEBSERVER_THUMBS_THUMB_SIZE_H
#define WEBSERVER_THUMBS_THUMB_SIZE_H

struct ThumbSize {
  int width;
  int height;
};

// The largest thumbnail of picture class `type` in `mode` (1: stored).
ThumbSize thumbBox(int type, int mode);

// The asked w x h (either below 1: the box) kept when it fits the box, else
// scaled to the box's width when wider than 4:3, otherwise to its height;
// the quotient and product in double precision, truncated, and never below
// one pixel.
ThumbSize thumbFit(ThumbSize box, int w, int h);

#endif
