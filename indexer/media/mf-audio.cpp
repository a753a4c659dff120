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
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <unistd.h>

#include <memory>

#include "indexer/media/mf-answer.h"

namespace {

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

std::string runningText(int64_t seconds) {
  std::string s = std::to_string(static_cast<long long>(seconds % 60));
  return std::to_string(static_cast<long long>(seconds / 60)) + ":" + (s.size() < 2 ? "0" : "") + s;
}

void lengthFields(MediaAnswer& a, int64_t fileSize, int64_t milliseconds) {
  a.number(fileSize);
  if (milliseconds < 0) {
    a.missing();
    a.missing();
    return;
  }
  int64_t seconds = (milliseconds + 500) / 1000;
  a.text(runningText(seconds));
  a.number(seconds);
}

}  // namespace

std::string audioAnswer(int fd, int64_t fileSize) {
  int copy = dup(fd);
  if (copy < 0) return "";
  // The stream owns the copy and closes it.
  std::unique_ptr<TagLib::FileStream> stream(new TagLib::FileStream(copy, true));
  if (!stream->isOpen()) return "";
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
    a.number(t->year() > 0 ? static_cast<int64_t>(t->year()) : -1);
    a.number(t->track() > 0 ? static_cast<int64_t>(t->track()) : -1);
    tagText(t->genre());
    tagText(t->comment());
  } else {
    for (int i = 0; i < 7; i++) a.missing();
  }
  a.number(p->bitrate() > 0 ? p->bitrate() : -1);
  a.number(p->sampleRate() > 0 ? p->sampleRate() : -1);
  a.number(p->channels() > 0 ? p->channels() : -1);
  lengthFields(a, fileSize, p->lengthInMilliseconds() > 0 ? p->lengthInMilliseconds() : -1);
  return a.answer();
}

std::string audioAnswerOfLength(const char* format, int64_t fileSize, int64_t milliseconds, int bitRate,
                                int sampleRate, int channels) {
  MediaAnswer a;
  a.text("AUDIO");
  a.text(format);
  for (int i = 0; i < 7; i++) a.missing();
  a.number(bitRate > 0 ? bitRate : -1);
  a.number(sampleRate > 0 ? sampleRate : -1);
  a.number(channels > 0 ? channels : -1);
  lengthFields(a, fileSize, milliseconds);
  return a.answer();
}
