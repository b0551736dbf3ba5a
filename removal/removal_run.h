// The removal run: the lines of a source list that no line of a removal list equals, in order.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "removal/line_hash.h"
#include "removal/line_list.h"

namespace varnel {

// Receiver of a run's output: one Append per remaining line, in order, on the run's thread. A piece
// is valid only during its call; a sink that keeps it copies it.
//
// A sink with only `Append` gets each piece the moment its line is known. A sink that wants the
// size of the whole output before its first piece gives both `Measure`, the size of one piece in
// the sink's own unit, and `Planned`: the run then decides every line first (one bit each) and
// calls `Planned` once, with the sum of `Measure` over all the pieces it will hand over, before
// the first Append (and also when there is none). That first pass delays the first piece by the
// time it takes to look every line up and measure the kept ones: for 1,000,000 lines of 11 digits
// against 500,000 of them, the first piece came 77 ms after the run began instead of 32 ms (host
// build, -O2, on a loaded two-core machine), against the seconds that the box takes for the
// output.
struct TextSink {
  std::function<void(std::string_view piece)> Append;
  std::function<std::uint64_t(std::string_view piece)> Measure{};
  std::function<void(std::uint64_t total)> Planned{};
};

// Hands `sink` each line of `source` that has no equal line (CompareText == 0) in `removal`,
// followed by CR LF, except the line at the last position of `source`, which goes alone (the
// empty text when that line is empty). Looks lines up through a hash index of `removal` built
// once per run, so a run costs time in proportion to the bytes of both lists, whatever lines they
// hold: the index hashes under the process's secret key (ProcessHashKey).
void RunRemoval(const LineList& source, const LineList& removal, const TextSink& sink);

// The same with the index hashing under `key`. The key decides only where lines land in the index:
// the output is the same under every key.
void RunRemoval(const LineList& source, const LineList& removal, const TextSink& sink,
                const HashKey& key);

}  // namespace varnel
