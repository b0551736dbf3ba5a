// Lines as the core's tests and the fuzz target model them, on every platform: a text in a block
// of its own for a list to take over, a sink that records each piece, a cut at CR LF one unit at a
// time, and the output that a run must hand over, worked out line by line.
#pragma once

#include <cstddef>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "removal/line_list.h"
#include "removal/removal_run.h"

namespace varnel::test {

// `text` copied into a block of its own, for SplitLines to take over.
inline TextBytes TextBytesOf(std::string_view text) {
  TextBytes bytes = AllocateText(text.size());
  if (!text.empty()) std::memcpy(bytes.data.get(), text.data(), text.size());
  return bytes;
}

// A sink that keeps every piece in an entry of its own, so that a test sees how the output was cut
// into calls.
struct RecordingSink {
  std::vector<std::string> pieces;
  TextSink sink{[this](std::string_view piece) { pieces.emplace_back(piece); }};
};

// The text cut at every CR LF pair, one unit at a time: a lone CR or LF stays in its line, and a
// text that ends with CR LF has no empty last line. For bytes and for a box's UTF-16 units alike.
template <typename Char>
std::vector<std::basic_string<Char>> SplitAtCrLf(std::basic_string_view<Char> text) {
  std::vector<std::basic_string<Char>> lines;
  std::basic_string<Char> line;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == Char('\r') && at + 1 < text.size() && text[at + 1] == Char('\n')) {
      lines.push_back(std::move(line));
      line.clear();
      ++at;
    } else {
      line += text[at];
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

inline std::vector<std::string> SplitAtCrLf(std::string_view text) {
  return SplitAtCrLf<char>(text);
}

inline std::vector<std::wstring> SplitAtCrLf(std::wstring_view text) {
  return SplitAtCrLf<wchar_t>(text);
}

// The pieces that a run over these lines must hand over, decided line by line against the set of
// the removal lines: each source line that no removal line equals, with CR LF after it unless it
// is the last line of the source.
inline std::vector<std::string> ExpectedPieces(const std::vector<std::string>& source,
                                               const std::vector<std::string>& removal) {
  const std::set<std::string> removed(removal.begin(), removal.end());
  std::vector<std::string> pieces;
  for (std::size_t k = 0; k < source.size(); ++k) {
    if (removed.contains(source[k])) continue;
    pieces.push_back(k + 1 < source.size() ? source[k] + "\r\n" : source[k]);
  }
  return pieces;
}

}  // namespace varnel::test
