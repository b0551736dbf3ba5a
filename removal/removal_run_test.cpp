/*
 * Checks RunRemoval against expected pieces, both on hand-picked texts and on large generated
 * lists. PiecesOf cuts each text into a copied list and a wide list and requires every pairing to
 * match. The parameterized cases name their pieces directly, and the large test takes them from
 * ExpectedPieces over plain string lists.
 */
#include "removal/removal_run.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/lines.h"

namespace varnel {
namespace {

using namespace std::string_literals;
using test::ExpectedPieces;
using test::RecordingSink;
using test::TextBytesOf;

// The pieces of a run over lists cut from the two texts. Each list is made twice, copied with
// 32-bit starts and taken over with 64-bit starts, and every pairing must give the same pieces.
std::vector<std::string> PiecesOf(std::string_view source_text, std::string_view removal_text) {
  auto lists = [](std::string_view text) {
    std::vector<LineList> made;
    made.push_back(SplitLines(text));
    made.push_back(SplitLines(TextBytesOf(text), StartWidth::kWide));
    return made;
  };
  const std::vector<LineList> sources = lists(source_text);
  const std::vector<LineList> removals = lists(removal_text);
  std::vector<std::string> first;
  for (const LineList& source : sources) {
    for (const LineList& removal : removals) {
      RecordingSink recording;
      RunRemoval(source, removal, recording.sink);
      // Only the pairing of the two copied lists is returned. The three others are checked against
      // it here, so a fault that only the wide lists show fails this EXPECT rather than the
      // caller's comparison.
      if (&source == &sources.front() && &removal == &removals.front()) {
        first = recording.pieces;
      } else {
        EXPECT_EQ(recording.pieces, first) << "with lists of another kind";
      }
    }
  }
  return first;
}

struct RunCase {
  std::string name;
  std::string source;
  std::string removal;
  std::vector<std::string> pieces;
};

// gtest prints a failing case by its name alone, not by its field bytes.
void PrintTo(const RunCase& c, std::ostream* out) {
  *out << c.name;
}

class RunRemovalTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunRemovalTest, HandsOnTheRemainingLinesOnePieceEach) {
  const RunCase& c = GetParam();
  EXPECT_EQ(PiecesOf(c.source, c.removal), c.pieces);
}

// Each instance is named after its case, so names must be unique and made of letters, digits and
// underscores. RemovalEndsAtNul uses the s suffix so that its NUL and the byte after it stay in
// the removal text.
INSTANTIATE_TEST_SUITE_P(
    Texts, RunRemovalTest,
    ::testing::Values(
        RunCase{"LastLineRemovedOutputEndsWithCrLf", "a\r\nb\r\nc", "c", {"a\r\n", "b\r\n"}},
        RunCase{"FirstLineRemoved", "a\r\nb\r\nc", "a", {"b\r\n", "c"}},
        RunCase{"EmptyRemovalKeepsAll", "a\r\nb\r\nc", "", {"a\r\n", "b\r\n", "c"}},
        RunCase{"FinalCrLfOfTheTextIsGone", "a\r\nb\r\n", "", {"a\r\n", "b"}},
        RunCase{"EmptySourceGivesNothing", "", "a", {}},
        RunCase{"EverythingRemoved", "a\r\nb", "a\r\nb", {}},
        RunCase{"EmptyLineKept", "a\r\n\r\nb", "", {"a\r\n", "\r\n", "b"}},
        RunCase{"EmptyLineRemovedByEmptyLine", "a\r\n\r\nb", "x\r\n\r\ny", {"a\r\n", "b"}},
        RunCase{"EmptyLastLineStillHandedOver", "a\r\n\r\n", "", {"a\r\n", ""}},
        RunCase{"EveryCopyRemoved", "a\r\na\r\nb", "a", {"b"}},
        RunCase{"DuplicatesInRemovalChangeNothing", "a\r\nb", "a\r\na\r\na", {"b"}},
        RunCase{"DuplicatesInSourceKept", "b\r\na\r\nb", "c", {"b\r\n", "a\r\n", "b"}},
        RunCase{"TrailingSpaceDiffers", "a", "a ", {"a"}},
        RunCase{"CaseAndWidthDiffer", "Abc\r\nabc\r\nａbc", "abc", {"Abc\r\n", "ａbc"}},
        RunCase{"PrefixDoesNotRemove", "ab\r\na", "abc\r\nb", {"ab\r\n", "a"}},
        // UTF-8 lines are compared byte for byte: no two characters fold into one.
        RunCase{"EmojiStayDistinct", "用户😀\r\n用户🎉\r\n用户", "用户🎉", {"用户😀\r\n", "用户"}},
        RunCase{"LineEndingInChineseCharacter", "中\r\nx\r\n文", "x", {"中\r\n", "文"}},
        RunCase{"RemovalEndsAtNul", "a\r\nb", "b\0a"s, {"a\r\n"}}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return info.param.name; });

// Large lists with many near-equal lines, checked against a set of the removal lines.
TEST(RunRemovalTest, LargeListsMatchTheSetOfRemovalLines) {
  std::string source_text;
  std::string removal_text;
  std::vector<std::string> source_lines;
  std::vector<std::string> removal_lines;
  for (int i = 0; i < 30001; ++i) {
    // Values repeat, since at most 12,000 are possible for 30,001 lines, which puts duplicates in
    // the source. Every fifth line carries a trailing space, so it matches no removal line.
    source_lines.push_back(std::to_string((i * 7919) % 12000) + (i % 5 == 0 ? " " : ""));
    source_text += source_lines.back() + "\r\n";
  }
  for (int i = 0; i < 20000; ++i) {
    const std::string line = std::to_string((i * 104729) % 24000);
    // Odd i writes the line twice, so the removal text holds duplicates while removal_lines lists
    // the line once.
    removal_text += line + (i % 2 == 0 ? "\r\n" : "\r\n" + line + "\r\n");
    removal_lines.push_back(line);
  }
  const std::vector<std::string> expected = ExpectedPieces(source_lines, removal_lines);
  // The two bounds keep the test from passing trivially: over 1,000 lines must be kept and over
  // 1,000 removed.
  ASSERT_GT(expected.size(), 1000u);
  ASSERT_LT(expected.size(), source_lines.size() - 1000);
  EXPECT_EQ(PiecesOf(source_text, removal_text), expected);
}

}  // namespace
}  // namespace varnel
