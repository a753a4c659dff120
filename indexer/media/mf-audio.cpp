// The answer for music (see indexer/media/mf-audio.h).
#include "indexer/media/mf-audio.h"

#include <taglib/aifffile.h>
#include <taglib/asffile.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <unistd.h>

#include <memory>

#include "indexer/media/mf-answer.h"

namespace {

// The classes tested are siblings under TagLib::File, so the order of the casts does not matter. A
// type without a test here, such as FLAC inside Ogg, comes out as "AUDIO".
const char* formatOf(TagLib::File* f) {
  if (dynamic_cast<TagLib::MPEG::File*>(f) != nullptr) return "MP3";
  if (dynamic_cast<TagLib::Ogg::Vorbis::File*>(f) != nullptr) return "OGG";
  if (dynamic_cast<TagLib::Ogg::Opus::File*>(f) != nullptr) return "OPUS";
  if (dynamic_cast<TagLib::FLAC::File*>(f) != nullptr) return "FLAC";
  if (dynamic_cast<TagLib::MP4::File*>(f) != nullptr) return "MP4";
  if (dynamic_cast<TagLib::RIFF::WAV::File*>(f) != nullptr) return "WAV";
  if (dynamic_cast<TagLib::RIFF::AIFF::File*>(f) != nullptr) return "AIFF";
  if (dynamic_cast<TagLib::ASF::File*>(f) != nullptr) return "WMA";
  return "AUDIO";
}

// Rounds half up: 1499 gives 1 and 1500 gives 2. A negative time stays -1, which number() writes
// as missing.
int64_t roundedSeconds(int64_t milliseconds) { return milliseconds < 0 ? -1 : (milliseconds + 500) / 1000; }

// Items 14-17 of the pages' table: running time, sample rate, channels,
// bit rate.
void streamFields(MediaAnswer& a, int64_t milliseconds, int sampleRate, int channels, int bitRate) {
  a.number(roundedSeconds(milliseconds));
  // Zero means unknown here, so it is turned into -1; number() would otherwise print "0" as if it
  // were a real value.
  a.number(sampleRate > 0 ? sampleRate : -1);
  a.number(channels > 0 ? channels : -1);
  a.number(bitRate > 0 ? bitRate : -1);
}

}  // namespace

std::string audioAnswer(int fd, int64_t fileSize) {
  (void)fileSize;
  // The copy shares its file offset with fd, so the caller's position moves as taglib reads.
  int copy = dup(fd);
  if (copy < 0) return "";
  // The stream owns the copy and closes it.
  std::unique_ptr<TagLib::FileStream> stream(new TagLib::FileStream(copy, true));
  if (!stream->isOpen()) return "";
  // The FileRef does not own the stream. Being declared after it, ref is destroyed first, while
  // the stream still exists.
  TagLib::FileRef ref(stream.get(), true, TagLib::AudioProperties::Average);
  if (ref.isNull() || ref.audioProperties() == nullptr) return "";
  TagLib::AudioProperties* p = ref.audioProperties();
  TagLib::Tag* t = ref.tag();
  MediaAnswer a;
  a.text("AUDIO");
  a.text(formatOf(ref.file()));
  auto tagText = [&](const TagLib::String& s) { a.text(s.to8Bit(true)); };
  if (t != nullptr) {
    tagText(t->title());
    tagText(t->artist());
    tagText(t->album());
    // taglib gives 0 for a track or year that is not set.
    a.number(t->track() > 0 ? static_cast<int64_t>(t->track()) : -1);
    a.number(t->year() > 0 ? static_cast<int64_t>(t->year()) : -1);
    tagText(t->genre());
    tagText(t->comment());
  } else {
    // Stands in for title to comment (fields 2-8), so that the composer stays at 9.
    for (int i = 0; i < 7; i++) a.missing();
  }
  // The tags that the common ones leave out (ID3 TCOM, TOPE, TCOP, WOAF,
  // TENC and their kin in the other formats).
  TagLib::PropertyMap more = ref.file()->properties();
  // The order of the keys fixes fields 9-13. Only the first value of a key with several is
  // written.
  for (const char* key : {"COMPOSER", "ORIGINALARTIST", "COPYRIGHT", "URL", "ENCODEDBY"}) {
    auto it = more.find(key);
    // A key can be present with an empty list, on which front() must not be called.
    if (it != more.end() && !it->second.isEmpty()) {
      tagText(it->second.front());
    } else {
      a.missing();
    }
  }
  streamFields(a, p->lengthInMilliseconds() > 0 ? p->lengthInMilliseconds() : -1, p->sampleRate(), p->channels(),
               p->bitrate());
  return a.answer();
}

std::string audioAnswerOfLength(const char* format, int64_t fileSize, int64_t milliseconds, int bitRate,
                                int sampleRate, int channels) {
  (void)fileSize;
  MediaAnswer a;
  a.text("AUDIO");
  a.text(format);
  // Fields 2-13 are all tags, which keeps the running time at 14. A time of 0 is written as "0"
  // here, whereas audioAnswer makes it missing.
  for (int i = 0; i < 12; i++) a.missing();
  streamFields(a, milliseconds, sampleRate, channels, bitRate);
  return a.answer();
}
