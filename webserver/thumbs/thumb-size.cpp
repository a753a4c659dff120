// Thumbnail boxes and fitting; see thumb-size.h.
#include "webserver/thumbs/thumb-size.h"

ThumbSize thumbBox(int type, int mode) {
  if (type == 1) return mode == 1 ? ThumbSize{80, 60} : ThumbSize{120, 90};
  if (type == 2) return ThumbSize{40, 30};
  return mode == 1 ? ThumbSize{120, 90} : ThumbSize{160, 120};
}

ThumbSize thumbFit(ThumbSize box, int w, int h) {
  if (w < 1 || h < 1) return box;
  if (w <= box.width && h <= box.height) return ThumbSize{w, h};
  ThumbSize s;
  if (3.0 * w > 4.0 * h) {
    s.width = box.width;
    s.height = (int)((double)box.width / w * h);
  } else {
    s.height = box.height;
    s.width = (int)((double)box.height / h * w);
  }
  // A very thin picture would truncate to no pixels, which no encoder takes.
  if (s.width < 1) s.width = 1;
  if (s.height < 1) s.height = 1;
  return s;
}
