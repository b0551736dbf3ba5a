/*
 * Keeps, in one process-wide vector, a record of each message, output step, timer step and wait
 * that the trace calls report, and writes it out once at the end. Message, Step, TimerStep and
 * Wait each append one Event; Flush, called last, appends the whole record as text to the file
 * named by VARNEL_TRACE_FILE. StepScale reads its own variable once, apart from the record.
 */
#include "app/turn_trace.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace varnel::trace {
namespace {

// Each kind's value is the character that begins its line in the written record.
enum class Kind : char { kMessage = 'm', kStep = 's', kTimerStep = 't', kWait = 'w' };

struct Event {
  Kind kind;
  Clock::time_point start;
  Clock::duration took;
  // One field with three meanings, chosen by kind; Flush prints it as msg, progressed or limited
  // to match.
  unsigned message = 0;  // a message's identity; a step: progressed; a wait: limited
  int control = 0;       // the control that a message was for (0: the window or none)
  Clock::duration inside{};
  std::size_t planned = 0;  // a step's units, planned and carried
  std::size_t units = 0;
};

std::vector<Event>& Events() {
  // Reserved for 2,097,152 events up front, so appends up to that count never reallocate the
  // vector.
  static std::vector<Event> events = [] {
    std::vector<Event> reserved;
    reserved.reserve(1 << 21);
    return reserved;
  }();
  return events;
}

long long Microseconds(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::microseconds>(d).count();
}

void AddStep(Kind kind, Clock::time_point start, Clock::duration took, bool progressed,
             std::size_t plannedUnits, std::size_t units) {
  Event event{kind, start, took};
  event.message = progressed ? 1 : 0;
  event.planned = plannedUnits;
  event.units = units;
  Events().push_back(event);
}

}  // namespace

void Message(const MSG& message, Clock::time_point start, Clock::time_point end,
             Clock::duration servedInside) {
  Event event{Kind::kMessage, start, end - start};
  event.message = message.message;
  // Control 0 also when the message has no window at all.
  event.control = message.hwnd != nullptr ? GetDlgCtrlID(message.hwnd) : 0;
  event.inside = servedInside;
  Events().push_back(event);
}

void Step(Clock::time_point start, Clock::duration took, bool progressed, std::size_t plannedUnits,
          std::size_t units) {
  AddStep(Kind::kStep, start, took, progressed, plannedUnits, units);
}

void TimerStep(Clock::time_point start, Clock::duration took, bool progressed,
               std::size_t plannedUnits, std::size_t units) {
  AddStep(Kind::kTimerStep, start, took, progressed, plannedUnits, units);
}

void Wait(Clock::time_point start, Clock::time_point end, bool limited) {
  Event event{Kind::kWait, start, end - start};
  event.message = limited ? 1 : 0;
  Events().push_back(event);
}

double StepScale() {
  // Read once, at the first call. An unset, unparsable (atof gives 0) or non-positive value falls
  // back to 1.0: "0.5" gives 0.5, "-2" or "abc" give 1.0.
  static const double scale = [] {
    const char* text = std::getenv("VARNEL_STEP_SCALE");
    const double value = text != nullptr ? std::atof(text) : 0;
    return value > 0 ? value : 1.0;
  }();
  return scale;
}

// Appends the record to the file: a line "p" with this program's path, then one line an event:
// kind, start and duration in microseconds from the first event, then the kind's own fields.
void Flush() {
  const char* path = std::getenv("VARNEL_TRACE_FILE");
  const std::vector<Event>& events = Events();
  // With no file named or nothing recorded, no file is opened or created.
  if (path == nullptr || events.empty()) return;
  std::FILE* file = std::fopen(path, "a");
  if (file == nullptr) return;
  wchar_t program[MAX_PATH] = L"";
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  std::fprintf(file, "p %ls\n", program);
  // Times are relative to the first event, so it prints start 0; one that began 1.5 ms later
  // prints 1500, truncated to whole microseconds.
  const Clock::time_point origin = events.front().start;
  for (const Event& e : events) {
    std::fprintf(file, "%c %lld %lld", static_cast<char>(e.kind), Microseconds(e.start - origin),
                 Microseconds(e.took));
    switch (e.kind) {
      case Kind::kMessage:
        std::fprintf(file, " msg=0x%x ctl=%d inside=%lld\n", e.message, e.control,
                     Microseconds(e.inside));
        break;
      case Kind::kStep:
      case Kind::kTimerStep:
        std::fprintf(file, " progressed=%u planned=%zu units=%zu\n", e.message, e.planned, e.units);
        break;
      case Kind::kWait:
        std::fprintf(file, " limited=%u\n", e.message);
        break;
    }
  }
  std::fclose(file);
}

}  // namespace varnel::trace
