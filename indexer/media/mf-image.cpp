// The answer for a picture (see indexer/media/mf-image.h).
#include "indexer/media/mf-image.h"

#include <libexif/exif-data.h>
#include <limits.h>

#include "indexer/media/mf-answer.h"
#include "indexer/media/mf-header.h"

namespace {

const ExifTag kExifTags[] = {EXIF_TAG_MAKE,          EXIF_TAG_MODEL,     EXIF_TAG_DATE_TIME_ORIGINAL,
                             EXIF_TAG_EXPOSURE_TIME, EXIF_TAG_FNUMBER,   EXIF_TAG_ISO_SPEED_RATINGS,
                             EXIF_TAG_ORIENTATION};

void exifFields(const uint8_t* data, size_t size, MediaAnswer& a) {
  ExifData* exif = nullptr;
  if (size <= UINT_MAX) exif = exif_data_new_from_data(data, static_cast<unsigned>(size));
  for (ExifTag tag : kExifTags) {
    ExifEntry* e = exif != nullptr ? exif_data_get_entry(exif, tag) : nullptr;
    char value[MF_FIELD_MAX + 1] = "";
    if (e != nullptr) exif_entry_get_value(e, value, sizeof value);
    value[sizeof value - 1] = '\0';
    a.text(value);
  }
  if (exif != nullptr) exif_data_unref(exif);
}

}  // namespace

std::string imageAnswer(const uint8_t* data, size_t size, int64_t fileSize) {
  ImageHeader h;
  if (readImageHeader(data, size, &h) != 0) return "";
  MediaAnswer a;
  a.text("IMAGE");
  a.text(h.format);
  a.number(fileSize);
  a.number(h.bits > 0 ? h.bits : -1);
  a.number(h.width);
  a.number(h.height);
  if (h.format[0] == 'J') {
    exifFields(data, size, a);
  } else {
    for (size_t i = 0; i < sizeof kExifTags / sizeof kExifTags[0]; i++) a.missing();
  }
  return a.answer();
}
