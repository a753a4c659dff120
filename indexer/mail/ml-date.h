// Dates of Internet mail: the words of a Date header (weekday, day, month
// name or number, year, time, zone name or numeric zone, AM/PM and the
// Korean words for them) and the date part of a Received header, as a time
// value in seconds since 1970 (UTC).
//
// Invariants: a date with a zone is converted as universal time (the zone's
// offset applied, then timegm); a date without a zone is the computer's
// local time (mktime). Two-digit years follow RFC 5322: 00-49 are 2000-2049,
// 50-99 are 1950-1999; three digits add 1900. Words longer than 1023 bytes
// are cut. Nothing else is kept between calls.
#ifndef INDEXER_MAIL_ML_DATE_H
#define INDEXER_MAIL_ML_DATE_H

#include <stdint.h>

#include <string>

// true with the time value when any of day, month, year, time or zone was
// read; false when the text holds no date.
bool parseMailDate(const std::string& text, int64_t* seconds);

// The date of a Received header's value (the words after its first ';'
// up to the next keyword), read as above.
bool parseReceivedDate(const std::string& value, int64_t* seconds);

#endif
