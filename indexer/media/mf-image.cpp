// The answer for a picture (see indexer/media/mf-image.h).
#include "indexer/media/mf-image.h"

#include <libexif/exif-data.h>
#include <limits.h>

#include "indexer/media/mf-answer.h"
#include "indexer/media/mf-header.h"

namespace {

// The camera's values around the size, in the places the result pages
// label them: items 1-3 (maker, model, date taken), then 6-19 (flash,
// focal length, zoom, exposure time, aperture, subject distance, CCD size,
// ISO, white balance, metering, exposure program and mode, light source,
// description). EXIF has no CCD size: its place stays missing.
const ExifTag kBeforeSize[] = {EXIF_TAG_MAKE, EXIF_TAG_MODEL, EXIF_TAG_DATE_TIME_ORIGINAL};
const int kNoTag = -1;
const int kAfterSize[] = {EXIF_TAG_FLASH,         EXIF_TAG_FOCAL_LENGTH,     EXIF_TAG_DIGITAL_ZOOM_RATIO,
                          EXIF_TAG_EXPOSURE_TIME, EXIF_TAG_FNUMBER,          EXIF_TAG_SUBJECT_DISTANCE,
                          kNoTag,                 EXIF_TAG_ISO_SPEED_RATINGS, EXIF_TAG_WHITE_BALANCE,
                          EXIF_TAG_METERING_MODE, EXIF_TAG_EXPOSURE_PROGRAM, EXIF_TAG_EXPOSURE_MODE,
                          EXIF_TAG_LIGHT_SOURCE,  EXIF_TAG_IMAGE_DESCRIPTION};
// "IMAGE", the three values before the size, width and height, then these.
static_assert(6 + sizeof kAfterSize / sizeof kAfterSize[0] == MF_IMAGE_ANSWER_FIELDS);

std::string exifValue(ExifData* exif, int tag) {
  ExifEntry* e = exif != nullptr && tag != kNoTag ? exif_data_get_entry(exif, static_cast<ExifTag>(tag)) : nullptr;
  char value[MF_FIELD_MAX + 1] = "";
  if (e != nullptr) exif_entry_get_value(e, value, sizeof value);
  value[sizeof value - 1] = '\0';
  return value;
}

// "YYYY:MM:DD HH:MM:SS" as the 14 digits the pages show as a date; any
// other text is no date.
std::string dateDigits(const std::string& exifDate) {
  std::string digits;
  for (char c : exifDate)
    if (c >= '0' && c <= '9') digits += c;
  return digits.size() == 14 && exifDate.size() == 19 ? digits : std::string();
}

}  // namespace

std::string imageAnswer(const uint8_t* data, size_t size, int64_t fileSize) {
  (void)fileSize;
  ImageHeader h;
  if (readImageHeader(data, size, &h) != 0) return "";
  ExifData* exif = nullptr;
  if (h.format[0] == 'J' && size <= UINT_MAX) exif = exif_data_new_from_data(data, static_cast<unsigned>(size));
  MediaAnswer a;
  a.text("IMAGE");
  a.text(exifValue(exif, kBeforeSize[0]));
  a.text(exifValue(exif, kBeforeSize[1]));
  a.text(dateDigits(exifValue(exif, kBeforeSize[2])));
  a.number(h.width);
  a.number(h.height);
  for (int tag : kAfterSize) a.text(exifValue(exif, tag));
  if (exif != nullptr) exif_data_unref(exif);
  return a.answer();
}
