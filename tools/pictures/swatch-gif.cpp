// Writes the plain pictures of the document root: for each line
// "PATH WIDTH HEIGHT RRGGBB" of a list (html-src/html-pictures.txt; "#"
// lines are comments), a GIF of that size in that one colour at
// OUTDIR/PATH, its folders made as needed.
//
// Invariants: every picture is a single GIF89a frame of a two-entry colour
// table whose every pixel is entry 0; a bad line, a size outside 1..4096 or
// a file that cannot be written ends the program with status 1 and a
// message naming the line, so the build stops rather than install a broken
// picture.
#include <fcntl.h>
#include <gif_lib.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool writeSwatch(const std::string& path, int width, int height, unsigned rgb) {
  int error = 0;
  // Opened here rather than by giflib, which would make the file private
  // to its owner.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  GifFileType* gif = EGifOpenFileHandle(fd, &error);
  if (gif == nullptr) {
    close(fd);
    return false;
  }
  GifColorType colours[2] = {{(GifByteType)(rgb >> 16), (GifByteType)(rgb >> 8), (GifByteType)rgb},
                             {0, 0, 0}};
  ColorMapObject* map = GifMakeMapObject(2, colours);
  EGifSetGifVersion(gif, true);
  bool ok = map != nullptr && EGifPutScreenDesc(gif, width, height, 1, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
  std::vector<GifPixelType> line(width, 0);
  for (int y = 0; ok && y < height; y++) ok = EGifPutLine(gif, line.data(), width) == GIF_OK;
  ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
  GifFreeMapObject(map);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: swatch-gif LIST OUTDIR\n");
    return 1;
  }
  std::ifstream list(argv[1]);
  if (!list) {
    fprintf(stderr, "swatch-gif: cannot read %s\n", argv[1]);
    return 1;
  }
  int number = 0;
  for (std::string text; std::getline(list, text);) {
    number++;
    if (text.empty() || text[0] == '#') continue;
    std::istringstream words(text);
    std::string rel, colour;
    int width = 0, height = 0;
    char* end = nullptr;
    bool good = static_cast<bool>(words >> rel >> width >> height >> colour) && colour.size() == 6;
    unsigned rgb = good ? (unsigned)strtoul(colour.c_str(), &end, 16) : 0;
    good = good && *end == '\0' && width >= 1 && width <= 4096 && height >= 1 && height <= 4096 &&
           rel[0] != '/' && rel.find("..") == std::string::npos;
    std::filesystem::path out = std::filesystem::path(argv[2]) / rel;
    std::error_code ec;
    if (good) std::filesystem::create_directories(out.parent_path(), ec);
    if (!good || ec || !writeSwatch(out.string(), width, height, rgb)) {
      fprintf(stderr, "swatch-gif: %s:%d: cannot write \"%s\"\n", argv[1], number, text.c_str());
      return 1;
    }
  }
  return 0;
}
