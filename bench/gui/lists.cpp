/*
 * Builds the inputs a benchmark run pastes in, and the output it should end with. For digits, the
 * source holds n distinct numbers and the removal list holds n numbers, half of them taken from
 * the source; kept and output are the source lines left, in source order. The Chinese lists have
 * no removal list, so their output is the whole source. IsInterleaving checks a text made by
 * several overlapping runs.
 */
#include "bench/gui/lists.h"

#include <algorithm>
#include <random>
#include <unordered_map>
#include <unordered_set>

#include "tests/support/text.h"

namespace varnel::bench {
namespace {

// Every number has 11 digits and starts with 1.
std::wstring Number(std::mt19937_64& random) {
  std::wstring number = L"1";
  for (int digit = 0; digit < 10; ++digit) number += static_cast<wchar_t>(L'0' + random() % 10);
  return number;
}

}  // namespace

Lists MakeDigitLists(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::unordered_set<std::wstring> seen;
  std::vector<std::wstring> source;
  while (source.size() < n) {
    std::wstring number = Number(random);
    if (seen.insert(number).second) source.push_back(std::move(number));
  }
  // The last source line is left out of the shuffle and then appended, so it is always removed.
  // With n = 100000, 49,999 shuffled lines plus the last one make 50,000 removals.
  std::vector<std::wstring> removal(source.begin(), source.end() - 1);
  std::shuffle(removal.begin(), removal.end(), random);
  removal.resize(n / 2 - 1);
  removal.push_back(source.back());
  const std::unordered_set<std::wstring> removed(removal.begin(), removal.end());
  // Numbers already in `seen` are skipped, so these fillers are never in the source or repeated.
  while (removal.size() < n) {
    std::wstring number = Number(random);
    if (seen.insert(number).second) removal.push_back(std::move(number));
  }
  std::shuffle(removal.begin(), removal.end(), random);

  Lists lists{test::Join(source), test::Join(removal), {}, {}};
  for (const std::wstring& line : source) {
    if (removed.count(line)) continue;
    lists.kept.push_back(line);
    lists.output += line + L"\r\n";
  }
  return lists;
}

Lists MakeChineseLists(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::unordered_set<std::wstring> seen;
  std::vector<std::wstring> source;
  while (source.size() < n) {
    std::wstring line;
    // Each character falls in U+4E00..U+9FA5.
    for (int k = 0; k < 8; ++k) line += static_cast<wchar_t>(0x4E00 + random() % 0x51A6);
    if (seen.insert(line).second) source.push_back(std::move(line));
  }
  std::wstring text = test::Join(source);
  return Lists{text, L"", std::move(source), text};
}

bool IsInterleaving(const std::wstring& text, const std::vector<std::wstring>& kept, int runs) {
  std::unordered_map<std::wstring, std::size_t> position;
  for (std::size_t i = 0; i < kept.size(); ++i) position.emplace(kept[i], i);
  // next[k] is the index in `kept` of the line that copy k expects next.
  std::vector<std::size_t> next(static_cast<std::size_t>(runs), 0);  // per copy: its next line
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2) {
    const auto found = position.find(text.substr(start, end - start));
    if (found == position.end()) return false;
    // The line belongs to the first copy that is waiting for it.
    const auto copy = std::find(next.begin(), next.end(), found->second);
    if (copy == next.end()) return false;
    ++*copy;
  }
  // Fails on a trailing line without CRLF or on any unfinished copy. For example, with kept {a,b}
  // and two runs, "a a b b" advances next from [0,0] through [1,0], [1,1] and [2,1] to [2,2].
  return start == text.size() &&
         std::all_of(next.begin(), next.end(), [&](std::size_t n) { return n == kept.size(); });
}

}  // namespace varnel::bench
