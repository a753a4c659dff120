// HwziHandle: one caller's tables, answers and highlight scheme.
//
// Everything here is owned by the handle and freed with it. Answers are
// replaced, never accumulated: the value copies and highlighted values by
// each item read, the arena by each column read or label list. Slot i of
// the value arrays answers position i of the last read's field list, so a
// field list never has more than kSlots names. Highlight slots are indexed
// by table id 0..kSlots-1; an id outside that range has no slot and is
// refused before any slot is touched. A handle has no lock: one thread uses
// it at a time.
#ifndef INDEXER_HZ_HANDLE_H
#define INDEXER_HZ_HANDLE_H

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "indexer/iz-arena.h"
#include "indexer/ts-manager.h"

struct HighlightSlot {
  std::string words, startMarker, endMarker;
  std::set<std::string> fields;
  std::map<std::string, int> sizes;
};

struct HwziHandle {
  static constexpr int kSlots = 64;

  TS_TableSet tables;
  std::unique_ptr<char[]> values[kSlots];
  std::unique_ptr<char[]> highlighted[kSlots];
  HighlightSlot highlight[kSlots];
  AnswerArena answers;
  // Filled by the mail folder lists.
  std::map<std::string, std::string> outlookExpressFolders, outlookFolders;
  std::vector<int> folderIds, folderParentIds;
  std::vector<std::string> folderNames;
  std::vector<char*> folderNameTexts;  // into folderNames, as handed out
};

// Splits a field list at blanks and tabs, runs counting once.
std::vector<std::string> splitFieldList(const char* fields);
bool isValidTableId(int tableId);

#endif
