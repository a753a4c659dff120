// PNG through libpng's simplified reader, laid onto white, refused by its
// announced size before any pixel memory is taken.
#include <png.h>

#include "imaging/img-decode.h"

int decodePng(const uint8_t* data, size_t size, Raster* out, std::string* err) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) {
    *err = image.message;
    png_image_free(&image);
    return -1;
  }
  if (!rasterSizeAllowed(image.width, image.height)) {
    png_image_free(&image);
    *err = "PNG size refused";
    return -1;
  }
  image.format = PNG_FORMAT_RGB;
  if (!rasterAllocate(out, image.width, image.height)) {
    png_image_free(&image);
    *err = "PNG size refused";
    return -1;
  }
  png_color white = {255, 255, 255};
  if (!png_image_finish_read(&image, &white, out->rgb.data(), 0, nullptr)) {
    *err = image.message;
    png_image_free(&image);
    out->rgb.clear();
    return -1;
  }
  return 0;
}
