// GIF through giflib: the first frame only, read line by line (never the
// whole file's frames at once), its transparent colour laid onto white.
#include <gif_lib.h>
#include <string.h>

#include "imaging/img-decode.h"

namespace {

// The read position over the caller's bytes; at never passes size, so size - at cannot wrap.
struct Source {
  const uint8_t* data;
  size_t size;
  size_t at;
};

// Near the end it hands over fewer than n bytes, and 0 once nothing is left, which giflib takes as
// a failed read.
int readBytes(GifFileType* gif, GifByteType* into, int n) {
  Source* s = (Source*)gif->UserData;
  size_t take = s->size - s->at < (size_t)n ? s->size - s->at : (size_t)n;
  memcpy(into, s->data + s->at, take);
  s->at += take;
  return (int)take;
}

// Walks the records up to the first image, keeping the transparent index met on the way, since
// that extension comes before its picture. Each break out of the loop ends in the no-picture
// error.
int readFirstFrame(GifFileType* gif, Raster* out, std::string* err) {
  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) break;
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code;
      GifByteType* ext;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) break;
      // ext[0] is the block's length; bit 0 of ext[1] tells whether the index in ext[4] applies.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1))
        transparent = ext[4];
      // The remaining sub-blocks must be consumed, or the next record read would start inside this
      // extension.
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) {
          *err = "GIF extension cut short";
          return -1;
        }
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) break;
    int w = gif->Image.Width, h = gif->Image.Height;
    ColorMapObject* map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
    if (!map) {
      *err = "GIF without colours";
      return -1;
    }
    if (!rasterAllocate(out, w, h)) {
      *err = "GIF size refused";
      return -1;
    }
    std::vector<GifPixelType> line(w);
    static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    int passes = gif->Image.Interlace ? 4 : 1;
    // Interlaced rows arrive in four passes: for height 10 they are 0 and 8, then 4, then 2 and 6,
    // then the odd rows.
    for (int p = 0; p < passes; p++) {
      for (int y = passes == 1 ? 0 : kStart[p]; y < h; y += passes == 1 ? 1 : kStep[p]) {
        if (DGifGetLine(gif, line.data(), w) == GIF_ERROR) {
          *err = "GIF picture cut short";
          // Drops the rows already written, so a failure leaves no half picture.
          out->rgb.clear();
          return -1;
        }
        uint8_t* dst = out->rgb.data() + (size_t)y * w * 3;
        for (int x = 0; x < w; x++, dst += 3) {
          int i = line[x];
          // An index beyond the colour table also becomes white, which keeps the lookup below
          // inside Colors.
          if (i == transparent || i >= map->ColorCount) {
            dst[0] = dst[1] = dst[2] = 255;
          } else {
            dst[0] = map->Colors[i].Red, dst[1] = map->Colors[i].Green, dst[2] = map->Colors[i].Blue;
          }
        }
      }
    }
    return 0;
  }
  *err = "GIF holds no picture";
  return -1;
}

}  // namespace

int decodeGif(const uint8_t* data, size_t size, Raster* out, std::string* err) {
  Source source{data, size, 0};
  int code = 0;
  GifFileType* gif = DGifOpen(&source, readBytes, &code);
  if (!gif) {
    *err = "not a readable GIF";
    return -1;
  }
  // giflib holds a pointer to the local source, so the file must be closed before this function
  // returns, whatever rc is.
  int rc = readFirstFrame(gif, out, err);
  DGifCloseFile(gif, &code);
  return rc;
}
