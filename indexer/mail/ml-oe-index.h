// The Outlook Express mail indexer: keeps the MAIL records (volume mail,
// table MAIL) in step with the messages of the Outlook Express stores in
// the store folder (indexer/mail/ml-dbx-root.h).
#ifndef INDEXER_MAIL_ML_OE_INDEX_H
#define INDEXER_MAIL_ML_OE_INDEX_H

struct IndexSources;

// Puts the store folder (and, as they are built, the bulk pass and the
// real-time synchronisation) into the threads' record.
void bindOutlookExpressIndexer(IndexSources& sources);

#endif
