// The Korean descriptions of media metadata texts (items separated by
// "|#||#|", item 0 never shown, an item of one tab skipped) for the music,
// picture and video rows.
//
// Invariant: the results are html cells. Every value is escaped fully
// (the metadata comes from tags of any downloaded file); the labels and,
// for pictures, "<br>" are the only markup.
#ifndef WEBSERVER_PAGES_SEARCH_MEDIA_H
#define WEBSERVER_PAGES_SEARCH_MEDIA_H

#include <string>
#include <string_view>

std::string describeAudio(std::string_view metadata);
std::string describeVideo(std::string_view metadata);
std::string describeImage(std::string_view metadata);

#endif
