// The lists that the GUI benchmarks paste into the program, and what its output box must then hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace varnel::bench {

struct Lists {
  std::wstring source;
  std::wstring removal;
  std::vector<std::wstring> kept;  // the lines one run appends
  std::wstring output;             // what one run appends
};

// n distinct 11-digit numbers, and n to remove: half taken from the source, the source's last line
// among them (so that every piece of the output ends with CR LF and overlapping runs can only mix
// whole lines), half new.
Lists MakeDigitLists(std::size_t n, std::uint64_t seed);

// n distinct lines of 8 ideographs each, and nothing to remove: one run appends the whole list,
// the last line without CR LF. Chinese is the users' common case, and each of its characters costs
// the box more than a digit.
Lists MakeChineseLists(std::size_t n, std::uint64_t seed);

// True when `text` is `runs` copies of the kept lines mixed line by line, each copy in its order
// (digit lists only: every kept line there ends with CR LF).
bool IsInterleaving(const std::wstring& text, const std::vector<std::wstring>& kept, int runs);

}  // namespace varnel::bench
