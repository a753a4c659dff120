// The answer of "-U" for music, from taglib: tags and running time.
//
// Fields, in the places where the result pages label them: 0 "AUDIO",
// 1 format, 2 title, 3 artist, 4 album, 5 track, 6 year, 7 genre,
// 8 comment, 9 composer, 10 original artist, 11 copyright, 12 URL,
// 13 encoded by, 14 running time in seconds (rounded), 15 sample rate
// (Hz), 16 channels, 17 bit rate (kb/s); a value the file does not give
// is a tab.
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
