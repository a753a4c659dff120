// Labels: records of the LABEL table (volume mail, table id 8) with a
// number given once and never again; an item carries the numbers of its
// labels, blank-separated, in its LABEL field.
#ifndef INDEXER_HZ_LABELS_H
#define INDEXER_HZ_LABELS_H

#include <string>

#include "indexer/hz-handle.h"

// The decimal number of the label with that name; 0, or 1 with the table's
// text ("doesnot exist" for no such label).
int hzLabelNumber(HwziHandle* h, const std::string& name, std::string& number, std::string& err);

#endif
