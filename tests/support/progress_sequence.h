// The taskbar's progress states as a test's message reads them: "indeterminate, 120/4000, none".
#pragma once

#include <string>
#include <vector>

#include "app/taskbar.h"

namespace varnel::test {

// Joins the states with ", " between them: none, indeterminate, done/total for normal and the same
// after "error at " for an error, so indeterminate, {normal 120 of 4000}, none reads
// "indeterminate, 120/4000, none".
inline std::string Sequence(const std::vector<RunProgress>& states) {
  std::string sequence;
  for (const RunProgress& p : states) {
    if (!sequence.empty()) sequence += ", ";
    switch (p.state) {
      case ProgressState::kNone:
        sequence += "none";
        break;
      case ProgressState::kIndeterminate:
        sequence += "indeterminate";
        break;
      case ProgressState::kNormal:
        sequence += std::to_string(p.done) + "/" + std::to_string(p.total);
        break;
      case ProgressState::kError:
        sequence += "error at " + std::to_string(p.done) + "/" + std::to_string(p.total);
        break;
    }
  }
  return sequence;
}

}  // namespace varnel::test
