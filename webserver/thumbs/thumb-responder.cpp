// The "/run.img*" responder; see thumb-responder.h.
#include "webserver/thumbs/thumb-responder.h"

#include <stdio.h>
#include <string.h>

#include "imaging/img-thumb.h"
#include "webserver/http-date.h"
#include "webserver/pages/page-base.h"
#include "webserver/thumbs/thumb-size.h"

// Both paths are relative to the app path; skinPicture joins them per request, so neither depends
// on the working directory.
const char* const kNoThumbPicture = "skin/default/image/nothumb.bmp";
const char* const kNoThumbVideoPicture = "skin/default/image/nothumb_video.bmp";

namespace {

constexpr int kFileVolume = 0;
constexpr int kMediaTable = 2;

// The text goes in as an argument, so a percent sign in it is not read as a format; longer texts
// are cut to fit the client's buffer size.
void setError(char* errbuf, const std::string& text) {
  snprintf(errbuf, INDEX_ERRBUF_SIZE, "%s", text.c_str());
}

// EMF and WMF are accepted picture extensions of the index, but no
// decoder for them exists here: they get the skin picture.
bool isPictureExtension(const std::string& ext) {
  // The match is exact: a record whose EXT reads "jpg" or ".JPG" counts as no picture and gets the
  // skin picture.
  static const char* const kDecodable[] = {"JPG", "JPEG", "BMP", "PNG", "GIF", "ICO"};
  for (const char* e : kDecodable)
    if (ext == e) return true;
  return false;
}

// The skin picture below app_path; empty when app_path is unreadable.
std::string skinPicture(const char* relative) {
  std::string app = PageBase::getAppPath();
  return app.empty() ? std::string() : pageFilePath(app, relative);
}

int makeSkinThumbnail(const char* relative, ThumbSize size, std::string* jpeg,
                      std::string* path, std::string* err) {
  std::string file = skinPicture(relative);
  if (file.empty()) {
    *err = "Cannot Get App Path";
    return -1;
  }
  // Set before decoding, so a caller that passes path learns which file was tried even on failure.
  // Null leaves the caller's own path alone.
  if (path) *path = file;
  return makeThumbnailFromFile(file.c_str(), size.width, size.height, jpeg, err);
}

// The record's stored thumbnail at `size`; `path` gets the record's KEY.
int makeStoredThumbnail(char* errbuf, IndexClient& index, IndexHandle handle, int rowid,
                        ThumbSize size, std::string* jpeg, std::string* path) {
  ItemFieldValues item;
  if (index.getByID(errbuf, handle, kFileVolume, kMediaTable, rowid, "KEY EXT THUMB", &item) != 0)
    return -1;
  // Values are read by their place in the field list: 0 KEY, 1 EXT, 2 THUMB. The resize fills
  // absent ones with empty texts, so the indexing stays in range and a missing THUMB takes the
  // zero-size branch below.
  item.values.resize(3);
  *path = item.values[0];
  const std::string& thumb = item.values[2];
  if (thumb.empty()) {
    setError(errbuf, "Cannot Get Thumnail Data : Zero Size Data");
    return -1;
  }
  std::string err;
  if (makeThumbnail((const uint8_t*)thumb.data(), thumb.size(), size.width, size.height, jpeg,
                    &err) != 0) {
    setError(errbuf, "Cannot Decode Thumbnail Image : " + err);
    return -1;
  }
  return 0;
}

// A thumbnail of the record's file itself; `path` gets the picture used.
int makeImageThumbnail(char* errbuf, IndexClient& index, int rowid, ThumbSize size,
                       std::string* jpeg, std::string* path) {
  IndexHandle handle = INDEX_NO_HANDLE;
  if (index.createHandle(errbuf, &handle) != 0) return -1;
  ItemFieldValues item;
  int rc = index.getByID(errbuf, handle, kFileVolume, kMediaTable, rowid, "KEY EXT", &item);
  // The destroy call gets a buffer of its own, so its text cannot replace the lookup's failure in
  // errbuf. It runs before rc is looked at, so a failed lookup gives its handle back too.
  char ignored[INDEX_ERRBUF_SIZE];
  index.destroyHandle(ignored, handle);
  if (rc != 0) return -1;
  item.values.resize(2);
  std::string err;
  if (isPictureExtension(item.values[1])) {
    *path = item.values[0];
    if (makeThumbnailFromFile(path->c_str(), size.width, size.height, jpeg, &err) == 0) return 0;
    // A picture that cannot be read or decoded is shown as no picture.
  }
  // Reached for records that are no picture and for pictures that failed to decode. path now
  // becomes the skin file, so Last-Modified describes the picture really sent.
  if (makeSkinThumbnail(kNoThumbPicture, size, jpeg, path, &err) != 0) {
    setError(errbuf, err);
    return -1;
  }
  return 0;
}

// Returns 1, the error result of serveThumbnail, so a caller can send the reply and leave in one
// statement.
int errorReply(PageConnection& c, const char* errbuf) {
  c.setStatus(503);
  c.addHeader("Content-Type", "text/plain; charset=euc-kr");
  c.addNoCacheHeaders();
  c.setBodyText(errbuf);
  c.setBodyKind(BODY_MEMORY);
  return 1;
}

}  // namespace

int serveThumbnail(PageConnection& c, IndexClient& index) {
  // Starts empty: a negative rowid or type is refused before anything writes here, so that 503 has
  // an empty text.
  char errbuf[INDEX_ERRBUF_SIZE] = "";
  int rowid = c.getParamInt("rowid");
  if (rowid < 0) return errorReply(c, errbuf);
  int type = c.getParamInt("type");
  if (type < 0) return errorReply(c, errbuf);
  int mode = c.getParamInt("mode");
  ThumbSize box = thumbBox(type, mode);
  // For example type 1 in mode 0 has the box 120 x 90; a request for 240 x 120 is wider than 4:3
  // (720 > 480) and comes out as 120 x 60.
  ThumbSize size = thumbFit(box, c.getParamInt("w"), c.getParamInt("h"));

  std::string jpeg, path, lastModified;
  if (mode == 1) {
    IndexHandle handle = INDEX_NO_HANDLE;
    if (index.createHandle(errbuf, &handle) != 0) return errorReply(c, errbuf);
    int rc = makeStoredThumbnail(errbuf, index, handle, rowid, size, &jpeg, &path);
    char ignored[INDEX_ERRBUF_SIZE];
    index.destroyHandle(ignored, handle);
    if (rc != 0) {
      std::string err;
      if (makeSkinThumbnail(kNoThumbVideoPicture, box, &jpeg, nullptr, &err) != 0)
        return errorReply(c, errbuf);
      // This stamp lasts only when no file time is found below: makeStoredThumbnail sets path to
      // the KEY before it checks the thumbnail, so path may be filled although the call failed.
      lastModified = formatNowPlusSeconds(0);
    }
  } else if (makeImageThumbnail(errbuf, index, rowid, size, &jpeg, &path) != 0) {
    return errorReply(c, errbuf);
  }
  // In mode 1 path is the record's file even though the picture came from the index; otherwise it
  // is the file that was decoded.
  if (!path.empty()) {
    std::string fileTime = formatFileTimeGmt(path.c_str(), 0);
    if (!fileTime.empty()) lastModified = fileTime;
  }
  c.setStatus(200);
  c.addHeader("Content-Type", "image/jpeg");
  if (!lastModified.empty()) c.addHeader("Last-Modified", lastModified.c_str());
  c.setBodyData(jpeg.data(), jpeg.size());
  c.setBodyKind(BODY_MEMORY_ALT);
  return 0;
}
