// The join tables (generated from keywords/data/join-tables.txt) and the
// scoring rules.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>

#include "keywords/mk-join.h"
#include "keywords/mk-tags.h"
#include "mk_fixture.h"

namespace {

// The fine tag names carry one character before the letters used in this file, hence the + 1. A
// name that matches no tag gives -1, which mardok_tag_cell reads as 0, the same as an empty cell,
// so a new case must spell its tags exactly.
int tag(const char* name) {
  for (int t = 0; t < MARDOK_JOIN_TAGS; t++)
    if (strcmp(mardok_fine_tag_name(t) + 1, name) == 0) return t;
  return -1;
}

// The tag on the left of the junction picks the row and the one on its right the column, so
// swapping them reads a different cell.
int cell(const uint8_t* t, const char* a, const char* b) { return mardok_tag_cell(t, tag(a), tag(b)); }

// A rule cell stores 64 plus the rule number, so rule 0 (NN>NN, stored as 64) differs from a cell
// without a rule, which is 0. Row WB works differently: its cells hold a tag, here XX, that may
// not stand before the left morpheme. A merge cell holds the tag of the merged morpheme, or 0
// where the two do not merge: NC+NC gives NC, NN+NN gives 0.
TEST(JoinTables, CellsTheAnalyserReliesOn) {
  struct Case {
    const uint8_t* table;
    const char *a, *b;
    int value;
  } cases[] = {
      {mardok_main_connection, "NN", "NN", 1},     {mardok_main_connection, "PP", "NC", 4},
      {mardok_recovery_connection, "PP", "NC", 0}, {mardok_main_connection, "NN", "VV", 65},
      {mardok_main_connection, "NN", "SN", 64},    {mardok_recovery_connection, "NN", "PF", 65},
      {mardok_main_connection, "NN", "PF", 3},     {mardok_recovery_connection, "SN", "SN", 3},
      {mardok_main_connection, "UK", "NN", 0},     {mardok_main_connection, "WB", "XX", 3},
      {mardok_tag_sequence, "PP", "NP", 2},        {mardok_tag_sequence, "WB", "PP", 0},
      {mardok_tag_sequence, "EF", "WB", 3},        {mardok_merge_tag, "NC", "NC", MARDOK_TAG_NC},
      {mardok_merge_tag, "NN", "NP", MARDOK_TAG_NK}, {mardok_merge_tag, "SY", "SY", MARDOK_TAG_SY},
      {mardok_merge_tag, "NN", "NN", 0},           {mardok_rule_matrix, "NN", "NN", 64 + 0},
      {mardok_rule_matrix, "SJ", "ET", 64 + 50},   {mardok_rule_matrix, "SU", "CP", 64 + 62},
      {mardok_rule_matrix, "WB", "NN", MARDOK_TAG_XX}, {mardok_rule_matrix, "NN", "XX", 0},
  };
  // The same pair can be listed for several tables, and the message gives the pair alone; the
  // expected value helps tell which table failed.
  for (const Case& c : cases) EXPECT_EQ(cell(c.table, c.a, c.b), c.value) << c.a << ">" << c.b;
  // Score cells are signed. NK>NN holds -29, and mardok_join_score returns just that in
  // CheckAndScoreRules. PN>NN holds 72, yet scores -5 there for two one-character morphemes, so
  // that cell is not itself the score.
  EXPECT_EQ(mardok_score_cell(tag("NK"), tag("NN")), -29);
  EXPECT_EQ(mardok_score_cell(tag("ND"), tag("SU")), 10);
  EXPECT_EQ(mardok_score_cell(tag("PN"), tag("NN")), 64 + 8);
  EXPECT_EQ(mardok_score_cell(tag("SU"), tag("NT")), 3);
  EXPECT_EQ(mardok_score_cell(tag("SU"), tag("NM")), 0);
}

// These totals catch an edit to a cell that no other case names. PP>NC, 4 in the main table and 0
// in the recovery one, is one of the 54 differences. A deliberate change to the data file may need
// new totals here.
TEST(JoinTables, CountsOfTheChangedAndMergedCells) {
  int changed = 0, merged = 0, rules = 0;
  // The grids are flat arrays of rows, so one index walks them side by side. Rules are counted
  // from the second row on, because the first belongs to tag 0, the missing morpheme.
  for (int i = 0; i < MARDOK_JOIN_TAGS * MARDOK_JOIN_TAGS; i++) {
    changed += mardok_main_connection[i] != mardok_recovery_connection[i];
    merged += mardok_merge_tag[i] != 0;
    rules += i >= MARDOK_JOIN_TAGS && mardok_rule_matrix[i] != 0;
  }
  EXPECT_EQ(changed, 54);
  EXPECT_EQ(merged, 38);
  EXPECT_EQ(rules, 215);  // every cell the rule list names
}

// The lookups have to check both tags themselves: in a flat grid a column past the end would land
// in the next row, and a bad row outside the array. The bad tag is tried as row, as column and as
// both. -1 is also what tag() returns for an unknown name.
TEST(JoinTables, TagsOutsideTheGridsReadAsZero) {
  for (int t : {-1, 43, 44, 127, 255}) {
    EXPECT_EQ(mardok_tag_cell(mardok_main_connection, t, 1), 0);
    EXPECT_EQ(mardok_tag_cell(mardok_tag_sequence, 1, t), 0);
    EXPECT_EQ(mardok_score_cell(t, t), 0);
  }
}

// In the second pair of checks just the last argument changes, from 1 to 2, and that alone turns
// the answer from 2 to 0.
TEST(JoinTables, CheckAndScoreRules) {
  EXPECT_EQ(mardok_join_check_rule(0, 1, 5), 2);
  EXPECT_EQ(mardok_join_check_rule(0, 2, 1), 0);
  EXPECT_EQ(mardok_join_check_rule(1, 1, 1), 2);
  EXPECT_EQ(mardok_join_check_rule(1, 1, 2), 0);
  int NN = MARDOK_TAG_NN, SV = MARDOK_TAG_SV, SF = MARDOK_TAG_SF, SN = MARDOK_TAG_SN, PP = MARDOK_TAG_PP,
      ER = MARDOK_TAG_ER, PN = MARDOK_TAG_PN, NC = MARDOK_TAG_NC;
  // The score depends on the word length w and on both morpheme lengths, not just on the tags.
  // NN>NN gives 2 for lengths 2 and 2, 1 for 3 and 3, and -5 for 1 and 3. Cases with w 5 and 6
  // show the word length at work: SN>NN with lengths 1 and 2 costs 1 in a word of 5 but 8 in a
  // word of 6.
  struct Case {
    int w, ta, la, tb, lb, change;
  } cases[] = {
      {6, NN, 2, NN, 2, 2},    {6, NN, 3, NN, 3, 1},   {6, NN, 1, NN, 3, -5}, {6, NN, 3, NN, 2, 2},
      {6, NN, 2, SV, 1, -1},   {6, NN, 1, SV, 1, -10}, {6, NN, 3, SV, 1, -2}, {6, NC, 2, SF, 1, 1},
      {6, NC, 1, SF, 1, -10},  {6, NC, 3, SF, 1, 0},   {6, SN, 1, NN, 2, -8}, {5, SN, 1, NN, 2, -1},
      {5, SN, 1, NN, 1, -5},   {5, PP, 1, NN, 2, -15}, {6, PP, 1, NN, 2, -13}, {5, ER, 1, NC, 2, -14},
      {6, ER, 1, NC, 2, -1},   {5, SN, 1, PN, 1, 1},   {6, SN, 1, PP, 1, -1}, {6, PN, 1, NN, 1, -5},
      {6, PN, 1, NC, 2, 1},    {6, MARDOK_TAG_NK, 1, NN, 1, -29},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mardok_join_score(c.w, c.ta, c.la, c.tb, c.lb), c.change)
        << mardok_fine_tag_name(c.ta) << c.la << ">" << mardok_fine_tag_name(c.tb) << c.lb << " w=" << c.w;
}

// Features written "ls=2 rs=1 w=6 pc=2 L2=NC:1 L1=NN:2 R1=NN:1": a missing
// morpheme is tag 0 length 0; w defaults to 6, pc to 2, ls and rs to 4.
mardok_join_features features(const std::string& text) {
  // The values are positional: ls, rs, w and pc must stay the first four fields, in that order. ls
  // and rs are not counted from the morphemes in the text, so a case that depends on them has to
  // set them.
  mardok_join_features f{4, 4, 6, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::istringstream in(text);
  std::string item;
  while (in >> item) {
    size_t eq = item.find('=');
    std::string key = item.substr(0, eq), value = item.substr(eq + 1);
    if (key == "ls") f.ls = atoi(value.c_str());
    else if (key == "rs") f.rs = atoi(value.c_str());
    else if (key == "w") f.w = atoi(value.c_str());
    else if (key == "pc") f.pc = atoi(value.c_str());
    else {
      size_t colon = value.find(':');
      int t = tag(value.substr(0, colon).c_str());
      int n = atoi(value.substr(colon + 1).c_str());
      // Keys are matched by name, and whatever is not listed in this chain goes to the R3 slot.
      int32_t* slot = key == "L3" ? &f.nl3 : key == "L2" ? &f.nl2 : key == "L1" ? &f.nl1
                    : key == "R1" ? &f.nr1 : key == "R2" ? &f.nr2 : &f.nr3;
      // The tag is written to the int32_t right after the length, so each length field must be
      // followed directly by its tag field in mardok_join_features. "L1=NN:2" thus sets nl1 to 2
      // and l1 to the tag of NN.
      slot[0] = n;
      slot[1] = t;
    }
  }
  return f;
}

// Short form for the tables below, where a result is either this refusal or a change to the score,
// 0 leaving it as it was. The XX inside feature strings is a tag and has nothing to do with it.
const int X = MARDOK_REFUSED;

// The rule number comes from the case and not from the rule matrix, so a clause can be checked
// whatever cell selects it. Cases with the same number often differ in one feature to show where a
// clause stops: in rule 61 a noun of one character before SF is refused, and one of two characters
// passes.
TEST(ScoringRules, ClausesInOrder) {
  struct Case {
    int rule;
    const char* features;
    int result;
  } cases[] = {
      // rule 0: NT before the left noun refuses whatever else holds; DU
      // before it costs 10; two-character nouns pass.
      {0, "L2=NT:2 L1=NN:2 R1=NN:2", X},
      {0, "L2=DU:1 L1=NN:2 R1=NN:2", -10},
      {0, "L1=NN:2 R1=NN:2", 0},
      {0, "L1=NN:1 R1=NN:1", 0},
      {0, "L1=NN:1 R1=NN:1 R2=PP:1", X},
      {0, "L3=NN:2 L2=NN:2 L1=NN:2 R1=NN:1", -5},
      {0, "L1=NN:2 R1=NN:1 R2=AD:2", X},
      {0, "rs=3 L1=NN:2 R1=NN:1 R2=PP:1 R3=PP:1", X},
      {1, "L1=NN:2 R1=NN:2 R2=AJ:1", X},
      {1, "L1=NN:2 R1=NN:2 R2=PP:1", 0},
      {2, "L1=PP:1 R1=NN:2", X},  // nothing before the particle
      {2, "L2=NN:2 L1=PP:1 R1=NN:2", 0},
      {3, "R1=NW:1 R2=SJ:1", X},
      {4, "L1=NN:2 R1=NC:2 R2=SN:1", 0},
      {4, "L1=NN:2 R1=NC:1 R2=SN:1", X},
      {5, "L1=DU:1 R1=NN:2 R2=NC:1", X},
      {6, "L2=NR:2 L1=NM:1 R1=NN:2", X},
      {7, "rs=2 L1=NN:1 R1=PN:1 R2=PP:1 R3=PP:1", X},
      {8, "L2=NN:2 L1=NT:2 R1=NN:2", 0},
      {8, "L1=NT:2 R1=NN:2", X},
      {9, "L1=NC:2 R1=NN:2", 0},
      {9, "L2=NN:2 L1=NC:2 R1=NN:1 R2=NN:1", X},
      {10, "L2=AD:2 L1=NN:2 R1=VV:1 R2=EN:1", X},
      {11, "L2=NN:2 L1=NC:2 R1=NC:2 R2=VV:1", X},
      {11, "L2=NN:2 L1=NC:2 R1=NC:2", 0},
      {12, "L1=NT:1 R1=NC:2 R2=AJ:2", X},
      {13, "L1=PF:1 R1=NN:2 R2=PP:1", X},
      {14, "L2=NN:2 L1=NC:2 R1=VV:2", X},
      {15, "L2=CP:1 L1=EC:1 R1=VX:2", X},
      {15, "L2=VV:2 L1=EC:1 R1=VX:2", 0},
      {16, "L2=NN:1 L1=PP:1 R1=CP:1", X},
      {17, "L2=VV:2 L1=EC:1 R1=VV:2", 0},
      {17, "L2=AJ:2 L1=EC:1 R1=VV:2", X},
      // rule 19: an adnominal ending alone is refused; after a stem of two
      // or more characters the junction passes unchanged.
      {19, "L1=ER:1 R1=NN:2", X},
      {19, "L2=VV:2 L1=ER:1 R1=NN:1", 0},
      {19, "ls=1 L2=VV:1 L1=ER:1 R1=NN:2", -5},
      {20, "L2=NN:1 L1=NN:1 R1=NW:1", X},
      {21, "L2=NN:2 L1=VV:1 R1=EF:1 R2=PP:1", X},
      {21, "L2=EC:1 L1=VV:1 R1=EF:1", 0},
      {21, "L1=VV:2 R1=EF:1", 0},
      {22, "L1=SN:1 R1=AJ:2", X},
      {23, "L2=NN:1 L1=AD:2 R1=NN:2", X},
      {24, "L2=NN:1 L1=NR:2 R1=NW:2", X},
      // rule 25: a lone noun of 2+ characters before SN and a one-character
      // particle costs 3; any other one-character second morpheme refuses.
      {25, "L1=NN:2 R1=SN:1 R2=PP:1", -3},
      {25, "L1=NN:2 R1=SN:1 R2=EF:1", X},
      {25, "L2=NN:2 L1=NN:2 R1=SN:1 R2=PP:1", 0},
      {26, "L1=NN:1 R1=PF:1", X},
      {27, "L2=NN:2 L1=SN:1 R1=VV:1", X},
      {28, "w=3 L1=NN:1 R1=PP:1 R2=PP:1", X},
      {28, "L1=NN:2 R1=PP:1", 0},
      {29, "L1=EF:1 R1=NN:2", X},
      {30, "L2=PP:1 L1=NC:2 R1=SN:2", X},
      {31, "rs=3 L1=NC:2 R1=NX:1 R2=NN:1 R3=PP:1", X},
      {32, "L2=PP:1 L1=NC:2 R1=PF:1", X},
      {33, "L1=NC:1 R1=AJ:1", X},
      {34, "L2=NM:1 L1=NR:2 R1=SN:1", X},
      {35, "L1=NC:1 R1=NU:1", X},
      {36, "L1=NN:2 R1=AD:1", -10},
      {36, "L1=NN:1 R1=AD:2", X},
      {37, "L2=NN:1 L1=AD:2 R1=VV:1", X},
      {38, "L1=DT:1 R1=NC:1", X},
      {39, "L1=EF:1 R1=NC:1 R2=NC:2", X},
      // rule 40: two lone morphemes of 2+ characters each lose 15.
      {40, "L1=NN:2 R1=DT:2", -15},
      {40, "L1=NN:1 R1=DT:1", X},
      {41, "L2=NN:1 L1=PF:1 R1=PF:1", X},
      {42, "L3=NN:1 L2=NN:1 L1=NU:1 R1=NN:1", X},
      {43, "L1=DT:2 R1=NN:2", -4},
      {43, "L1=DT:2 R1=NN:1", X},
      {44, "ls=3 L3=NN:1 L2=NN:1 L1=NC:1 R1=PP:1", X},
      {45, "L1=NC:1 R1=CP:1 R2=EF:1", X},
      {46, "L2=NN:2 L1=NN:2 R1=NU:1", -10},
      {46, "L1=NN:1 R1=NU:1", X},
      {47, "L2=NC:2 L1=NM:1 R1=SF:1", X},
      {48, "ls=1 rs=1 L2=NN:1 L1=PN:1 R1=VV:1 R2=EF:1", X},
      {49, "L1=SF:1 R1=PN:1", X},
      {50, "L1=SV:1 R1=EF:1", X},
      {50, "L2=NN:2 L1=SV:1 R1=EF:1", 0},
      {51, "ls=1 rs=1 L1=AD:1 R1=CP:1 R2=EF:1", X},
      {52, "L3=NN:1 L2=NN:1 L1=PP:1 R1=AD:1", X},
      {53, "L2=NN:1 L1=NN:1 R1=SV:1 R2=EF:1", X},
      {54, "L1=SN:1 R1=SV:1", X},
      {55, "L1=PP:1 R1=VV:1", X},
      {56, "L2=ER:1 L1=NX:1 R1=PP:1", X},
      {57, "L1=SF:1 R1=PP:1", X},
      {58, "L1=NX:1 R1=VV:1", X},
      {59, "rs=3 L1=NP:1 R1=VV:1 R2=EC:1 R3=PP:1", X},
      {60, "L1=DT:1 R1=NM:1", X},
      {61, "L1=NN:1 R1=SF:1", X},
      {61, "L1=NN:2 R1=SF:1", 0},
      {62, "L1=SF:1 R1=CP:1", X},
      {62, "L2=NN:2 L1=SF:1 R1=CP:1", 0},
  };
  for (const Case& c : cases) {
    mardok_join_features f = features(c.features);
    EXPECT_EQ(mardok_scoring_rule(c.rule, &f), c.result) << "rule " << c.rule << ": " << c.features;
  }
  // 62 is the highest rule in the table above. A number past either end must leave the score alone
  // rather than refuse the junction.
  mardok_join_features f = features("L1=NN:1 R1=NN:1");
  EXPECT_EQ(mardok_scoring_rule(63, &f), 0);
  EXPECT_EQ(mardok_scoring_rule(-1, &f), 0);
}

// Here the rule is found through the matrix from the tags of L1 and R1, which ties the cell values
// to the clauses tested above.
TEST(ScoringRules, TheRuleMatrixSelects) {
  // Row WB forbids XX before the junction's left morpheme.
  mardok_join_features f = features("L2=XX:1 L1=WB:0 R1=NN:2");
  // The cell WB>NN holds XX and L2 is XX, so the junction is refused; with NN as L2 the same cell
  // lets it pass.
  EXPECT_EQ(mardok_apply_rule(&f), X);
  f = features("L2=NN:1 L1=WB:0 R1=NN:2");
  EXPECT_EQ(mardok_apply_rule(&f), 0);
  // NN>NN is rule 0, taken only in words of 2 or more characters.
  f = features("L2=NT:2 L1=NN:2 R1=NN:2");
  EXPECT_EQ(mardok_apply_rule(&f), X);
  // The morphemes stay as they were, so the change from refusal to 0 comes from the word length
  // alone.
  f.w = 1;
  EXPECT_EQ(mardok_apply_rule(&f), 0);
  // A cell without a rule.
  f = features("L1=VV:2 R1=EP:1");
  EXPECT_EQ(mardok_apply_rule(&f), 0);
  // Tags are compared by their low byte.
  f = features("L1=NN:2 R1=DT:2");
  // Bits above the low byte are set on both tags, and the result must still be the -15 that rule
  // 40 gives for these two morphemes.
  f.l1 |= 0x100;
  f.r1 |= 0x7700;
  EXPECT_EQ(mardok_apply_rule(&f), -15);
}

// The generator stops the build on a damaged grid rather than write a
// wrong table.
TEST(JoinTables, GeneratorRefusesDamagedGrids) {
  std::string src = std::string(TQV_SOURCE_DIR) + "/keywords/data/join-tables.txt";
  std::ifstream in(src);
  std::stringstream whole;
  whole << in.rdbuf();
  std::string text = whole.str();
  // A file that cannot be opened leaves the text empty; stopping here keeps that from showing up
  // as a missing pattern below.
  ASSERT_FALSE(text.empty());
  // One interpreter reads every variant (starting one is slow on a busy
  // machine): the exit code of each run, one a line.
  struct Damage {
    // The first occurrence of from is replaced by to, so from must match the data file to the
    // letter, spaces included. An edit to those rows needs the same edit here.
    const char *from, *to;
  } damages[] = {
      {"", ""},                                                     // the file as it is
      {"NN  1  3111.11.311.bbbb41", "NN  1  3111.11.311.bbbb4"},   // a short row
      {"NN  1  3111.11.311.bbbb41", "NN  1  3111.11.311.bbbb4?"},  // an unknown cell
      {"NC  2  3131.", "NX  2  3131."},                             // a row out of order
      {"NN>NU 4", "NN>QQ 4"},                                       // an unknown tag
      {"NC+NC=NC", "NC+NN=NC"},                                     // a merge given twice
      {"\n62 ", "\n61 "},                                           // a rule given twice
  };
  std::string paths;
  int k = 0;
  for (const Damage& d : damages) {
    std::string bad = text;
    if (d.from[0]) {
      size_t at = bad.find(d.from);
      ASSERT_NE(at, std::string::npos) << d.from;
      bad.replace(at, strlen(d.from), d.to);
    }
    // Builds the inside of a Python list, one quoted path and a comma per variant. The order
    // follows damages, which is how the exit codes are matched up later.
    paths += "'" + mkt::write_file(("join-tables-" + std::to_string(k++) + ".txt").c_str(), bad) + "',";
  }
  std::string out = std::string(TQV_TEST_TMP) + "/join-tables-codes.txt";
  // SystemExit is caught for each variant, so a refusal does not end the loop. The codes go to a
  // file of their own, apart from anything the generator prints, and the variants share one output
  // file in the test directory.
  std::string script = "import sys; sys.path.insert(0, '" + std::string(TQV_SOURCE_DIR) +
                       "/tools/kwdata'); import kwgrids\n"
                       "codes = []\n"
                       "for p in [" + paths + "]:\n"
                       "    sys.argv = ['kwgrids', p, '" + std::string(TQV_TEST_TMP) + "/grids-test.cpp']\n"
                       "    try:\n"
                       "        kwgrids.main(); codes.append(0)\n"
                       "    except SystemExit as e:\n"
                       "        codes.append(e.code)\n"
                       "open('" + out + "', 'w').write(' '.join(str(c) for c in codes))\n";
  std::string py = mkt::write_file("join-tables-run.py", script);
  // A refused grid does not fail this line. It fails when the script itself breaks off, for
  // instance without python3, on a failed import or on an exception other than SystemExit.
  ASSERT_EQ(system(("python3 '" + py + "' 2>/dev/null").c_str()), 0);
  std::ifstream codes(out);
  for (size_t i = 0; i < sizeof damages / sizeof damages[0]; i++) {
    int code = -1;
    codes >> code;
    // The untouched file has to come first and succeed; otherwise the nonzero codes after it could
    // come from the setup and not from the damage.
    if (i == 0) EXPECT_EQ(code, 0) << "the file as it is";
    else EXPECT_NE(code, 0) << damages[i].from << " -> " << damages[i].to;
  }
}

}  // namespace
