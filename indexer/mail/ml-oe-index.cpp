// The Outlook Express mail indexer (see indexer/mail/ml-oe-index.h).
#include "indexer/mail/ml-oe-index.h"

#include "indexer/ix-sources.h"
#include "indexer/mail/ml-dbx-root.h"

void bindOutlookExpressIndexer(IndexSources& sources) { sources.oeStoreRoot = getOeStoreRoot; }
