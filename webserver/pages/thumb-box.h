// The box a picture is shown in on the external view's lists: within 160
// x 120, its sides in proportion.
#ifndef WEBSERVER_PAGES_THUMB_BOX_H
#define WEBSERVER_PAGES_THUMB_BOX_H

#include <string>

constexpr int kThumbBoxWidth = 160;
constexpr int kThumbBoxHeight = 120;

struct ThumbBox {
  int width = kThumbBoxWidth;
  int height = kThumbBoxHeight;
};

// sized: the picture's width and height are known. A picture of unknown
// size, or of an extension other than JPG, JPEG, BMP, PNG, EMF, WMF, GIF
// and ICO (upper case, byte for byte), takes the whole box; a smaller one
// its own size; a larger one the box's width (wider than 4:3) or height,
// the other side in proportion, truncated. Negative sizes count as 0.
ThumbBox thumbnailBox(bool sized, int width, int height, const std::string& extension);

#endif
