/*
 * Drops from a source list every line that equals a line of a removal list. The removal lines go
 * into a LineIndex built once under the key, and each source line is then looked up with the hash
 * that ForEachLine gives for it. A sink with only Append gets each kept line as soon as it is
 * decided. A sink with Measure and Planned gets a first pass that marks the kept lines in a bitset
 * and sums their sizes, then Planned, then the kept lines.
 */
#include "removal/removal_run.h"

#include <cstddef>
#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>

#include "removal/allocate.h"
#include "removal/line_index.h"

namespace varnel {

void RunRemoval(const LineList& source, const LineList& removal, const TextSink& sink) {
  RunRemoval(source, removal, sink, ProcessHashKey());
}

void RunRemoval(const LineList& source, const LineList& removal, const TextSink& sink,
                const HashKey& key) {
  VisitLines(removal, [&](const auto& removal_lines) {
    const LineIndex index(removal_lines, key);
    VisitLines(source, [&](const auto& source_lines) {
      if (!sink.Measure || !sink.Planned) {
        ForEachLine(source_lines, index, [&](std::size_t k, std::uint64_t hash) {
          if (!index.Contains(source_lines.Line(k), hash)) {
            // The line with the CR LF that follows it in the list's own bytes (none for the last).
            sink.Append(source_lines.LineWithEnd(k));
          }
        });
        return;
      }
      // Every line decided first, one bit each, and the output measured; then handed over.
      const std::size_t words = source_lines.count / 64 + 1;
      const std::unique_ptr<std::uint64_t[]> kept = AllocateArray<std::uint64_t>(words);
      std::fill_n(kept.get(), words, std::uint64_t{0});
      std::uint64_t total = 0;
      ForEachLine(source_lines, index, [&](std::size_t k, std::uint64_t hash) {
        if (!index.Contains(source_lines.Line(k), hash)) {
          kept[k / 64] |= std::uint64_t{1} << (k % 64);
          total += sink.Measure(source_lines.LineWithEnd(k));
        }
      });
      sink.Planned(total);
      for (std::size_t word = 0; word < words; ++word) {
        for (std::uint64_t bits = kept[word]; bits != 0; bits &= bits - 1) {
          sink.Append(source_lines.LineWithEnd(word * 64 +
                                               static_cast<std::size_t>(std::countr_zero(bits))));
        }
      }
    });
  });
}

}  // namespace varnel
