// Video and other containers through libavformat, and the still picture
// of a video through libavcodec, libswscale and the JPEG encoder.
//
// Answer of "-U" for a video, in the places where the result pages label
// them: 0 "VIDEO", 1 format (container and video codec), 2 title,
// 3 running time in seconds (rounded), 4 total bit rate (kb/s), 5 width,
// 6 height, 7 video bit rate (kb/s), 8 frames per second (rounded),
// 9 audio bit rate (kb/s), 10 audio sample rate (Hz), 11 audio channels;
// a value the file does not give is a tab.
//
// Invariants:
// - The container is read only through the descriptor given (an I/O
//   context of our own over it); every other file or URL the container
//   names (playlists, references) is refused, so a file can never make the
//   program read another file or the network.
// - One decoding thread; a picture larger than the raster's bound is
//   refused before any scaling; the still is decoded from at most
//   MF_PACKETS_MAX packets after the seek.
#ifndef INDEXER_MEDIA_MF_VIDEO_H
#define INDEXER_MEDIA_MF_VIDEO_H

#include <stdint.h>

#include <string>

#define MF_PACKETS_MAX 20000

struct MediaProbe {
  bool video = false;  // a video stream that is not an attached cover picture
  bool audio = false;
  std::string container, videoCodec, audioCodec, title;
  int64_t milliseconds = -1;
  int width = 0, height = 0, framesPerSecond = -1, kiloBitRate = -1, videoKiloBitRate = -1;
  int sampleRate = -1, channels = -1, audioKiloBitRate = -1;
};

// 0 with what the container says, or -1 when libavformat cannot read it.
int probeMedia(int fd, int64_t fileSize, MediaProbe* out);

std::string videoAnswer(const MediaProbe& p, int64_t fileSize);

// The JPEG of the frame at `offset` seconds (the middle of a shorter
// video), scaled to exactly width x height: 0, or -1 with *err.
int videoStill(int fd, int64_t fileSize, int offset, int width, int height, std::string* jpeg, std::string* err);

#endif
