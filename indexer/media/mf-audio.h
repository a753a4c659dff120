// The answer of "-U" for music, from taglib: tags and running time.
//
// Fields: 0 "AUDIO", 1 format, 2 title, 3 artist, 4 album, 5 year,
// 6 track, 7 genre, 8 comment, 9 bit rate (kb/s), 10 sample rate (Hz),
// 11 channels, 12 file size, 13 running time as "m:ss", 14 running time
// in seconds (rounded); a value the file does not give is a tab.
//
// Invariants: the file is read through a copy of the descriptor given,
// never opened again by name, so it is the file the caller checked.
#ifndef INDEXER_MEDIA_MF_AUDIO_H
#define INDEXER_MEDIA_MF_AUDIO_H

#include <stdint.h>

#include <string>

// The whole answer, or "" when taglib knows no audio in the file.
std::string audioAnswer(int fd, int64_t fileSize);

// The answer from a running time alone (a format taglib does not read).
std::string audioAnswerOfLength(const char* format, int64_t fileSize, int64_t milliseconds, int bitRate,
                                int sampleRate, int channels);

#endif
