// Media files the tests and the media benchmark make for themselves: a
// JPEG and a PNG of a given size, an MP3 with an ID3v2 tag and an MPEG-4
// video encoded with libavcodec. Each writer returns 0, or -1 with *err.
#ifndef TESTS_MEDIA_FIXTURES_MEDIA_FIXTURES_H
#define TESTS_MEDIA_FIXTURES_MEDIA_FIXTURES_H

#include <string>

int writeJpegFixture(const std::string& path, int width, int height, std::string* err);
int writePngFixture(const std::string& path, int width, int height, std::string* err);

// A mono 44.1 kHz tone of `seconds`, MP3 at 64 kb/s, with an ID3v2 tag
// holding the title and artist (UTF-8).
int writeMp3Fixture(const std::string& path, int seconds, const std::string& title, const std::string& artist,
                    std::string* err);

// MPEG-4 part 2 video in an MP4 container, width x height at `fps` frames
// a second for `seconds`; every frame before second `brightFrom` is black
// and every later one white, so a still shows which time it was taken at.
int writeMp4Fixture(const std::string& path, int seconds, int width, int height, int fps, int brightFrom,
                    std::string* err);

#endif
