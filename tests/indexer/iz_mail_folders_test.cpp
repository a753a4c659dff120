// The mail folder lists: the tree walk's order and what it leaves out, the
// Outlook numbering over stores and folders, and the lists of the sources'
// readers, bound or not.
#include <gtest/gtest.h>
#include <stdio.h>

#include "indexer/hwzi.h"
#include "indexer/iz-mail-folders.h"

namespace {

// Each mail folder list is rendered as text, one "id<parent:name " per folder in list order, so a
// single comparison checks ids, parents, names and order. The first two tests feed tables straight
// to the walk, the second by way of the Outlook numbering. The other two go through the source
// readers, which use whatever izSetMailFolderSources last bound for the whole process.
std::string show(const MailFolderList& l) {
  std::string s;
  for (int i = 0; i < l.count(); i++)
    s += std::to_string(l.ids[i]) + "<" + std::to_string(l.parents[i]) + ":" + l.names[i] + " ";
  return s;
}

TEST(MailFolderWalk, PreOrderInSourceOrderWithoutOrphans) {
  struct {
    const char* name;
    std::vector<MailFolderEntry> recorded;
    std::string list;
  } cases[] = {
      {"nothing", {}, ""},
      {"siblings keep source order, each followed by its own children",
       {{5, 0, "Inbox"}, {9, 0, "Sent"}, {7, 5, "Work"}, {8, 7, "Old"}, {6, 5, "Home"}, {4, 9, "x"}},
       "5<0:Inbox 7<5:Work 8<7:Old 6<5:Home 9<0:Sent 4<9:x "},
      {"a child listed before its parent",
       {{3, 2, "child"}, {2, 0, "parent"}},
       "2<0:parent 3<2:child "},
      {"a parent that names no folder, and its descendants",
       {{1, 0, "top"}, {2, 40, "orphan"}, {3, 2, "orphan's child"}},
       "1<0:top "},
      {"a cycle that never reaches the top", {{1, 2, "a"}, {2, 1, "b"}, {3, 0, "c"}}, "3<0:c "},
      {"a folder that is its own parent", {{1, 1, "self"}}, ""},
  };
  // An entry is id, parent, name, and parent 0 is the top. In the siblings case 5 is followed by
  // its child 7, then by 7's child 8, and only then by 6 and 9.
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(show(izWalkMailFolders(k.recorded)), k.list);
  }
}

TEST(MailFolderWalk, OutlookNumbersStoresAndFoldersInWalkOrder) {
  // A folder is name, entry id, parent entry id. Numbers run on across stores: Personal takes 1
  // and its folders 2 to 4, so Archive gets 5.
  std::vector<OutlookStoreSeen> stores = {
      {"Personal", {{"Inbox", "E1", "ROOT1"}, {"Project", "E2", "E1"}, {"Sent", "E3", "ROOT1"}}},
      // A parent entry id seen only later, or never, gives the store.
      {"Archive", {{"Late", "E5", "E6"}, {"Parent", "E6", "ROOT2"}, {"Self", "E7", "E7"}}},
  };
  EXPECT_EQ(show(izWalkMailFolders(izNumberOutlookFolders(stores))),
            "1<0:Personal 2<1:Inbox 3<2:Project 4<1:Sent "
            "5<0:Archive 6<5:Late 7<5:Parent 8<5:Self ");
}

TEST(MailFolderWalk, UnboundSourcesListNothing) {
  izSetMailFolderSources({});
  MailFolderList l;
  // The leftover id shows that the reader empties the list itself.
  l.ids = {1};
  char err[HWZI_ERRBUF_SIZE] = "stale";
  EXPECT_EQ(izOutlookExpressMailFolders(err, &l), 0);
  EXPECT_EQ(l.count(), 0);
  EXPECT_STREQ(err, "");
  l.ids = {1};
  EXPECT_EQ(izOfficeOutlookMailFolders(err, &l), 0);
  EXPECT_EQ(l.count(), 0);
}

TEST(MailFolderWalk, BoundSourcesAreWalkedAndTheirFailuresPassedOn) {
  MailFolderSources s;
  s.outlookExpress = [](char*, std::vector<MailFolderEntry>* e) {
    *e = {{4, 0, "Mail"}, {9, 4, "Inbox"}, {7, 30, "orphan"}};
    return 0;
  };
  s.outlook = [](char* err, std::vector<OutlookStoreSeen>*) {
    snprintf(err, 256, "no store");
    return 1;
  };
  izSetMailFolderSources(s);
  MailFolderList l;
  char err[HWZI_ERRBUF_SIZE] = "";
  EXPECT_EQ(izOutlookExpressMailFolders(err, &l), 0);
  EXPECT_EQ(show(l), "4<0:Mail 9<4:Inbox ");
  // A failing reader must not leave old ids behind either.
  l.ids = {1};
  EXPECT_EQ(izOfficeOutlookMailFolders(err, &l), 1);
  EXPECT_STREQ(err, "no store");
  EXPECT_EQ(l.count(), 0);
  // The binding outlives the test, so it is undone here.
  izSetMailFolderSources({});
}

}  // namespace
