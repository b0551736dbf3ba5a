// The exit code of a test program (gtest_main.cpp), which CTest reads: a failure is never hidden by
// a skip beside it, a skip is never shown as a pass, and a program that ran no test fails.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "app/handles.h"
#include "tests/support/remote_program.h"
#include "tests/support/text.h"
#include "tests/support/wait.h"

namespace varnel {
namespace {

struct Outcomes {
  const wchar_t* filter;  // the probe's tests that run
  DWORD exitCode;
};

constexpr DWORD kFailed = 1;
constexpr DWORD kSkipped = VARNEL_SKIPPED_EXIT_CODE;

const Outcomes kOutcomes[] = {
    {L"Outcome.Passes", 0},
    {L"Outcome.IsSkipped", kSkipped},
    {L"Outcome.Passes:Outcome.IsSkipped", kSkipped},
    {L"Outcome.Fails", kFailed},
    {L"Outcome.IsSkipped:Outcome.Fails", kFailed},
    {L"Outcome.*", kFailed},
    {L"NoSuchTest.*", kFailed},
};

// Runs the probe with the filter, its output thrown away (it would read like this test's own), and
// returns its exit code; nullopt when it did not start or end.
std::optional<DWORD> RunProbe(const std::wstring& filter) {
  SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
  HANDLE nulHandle = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inheritable, OPEN_EXISTING, 0, nullptr);
  if (nulHandle == INVALID_HANDLE_VALUE) return std::nullopt;
  const UniqueHandle nul(nulHandle);
  const std::wstring path = test::ProgramBesideThis(L"outcome_probe.exe");
  std::wstring commandLine = L"\"" + path + L"\" --gtest_filter=" + filter;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = nul.get();
  startup.hStdError = nul.get();
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &info)) {
    return std::nullopt;
  }
  const UniqueHandle process(info.hProcess);
  const UniqueHandle thread(info.hThread);
  DWORD exitCode = 0;
  if (WaitForSingleObject(process.get(), static_cast<DWORD>(test::kPatience.count())) !=
          WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process.get(), &exitCode)) {
    TerminateProcess(process.get(), 1);
    return std::nullopt;
  }
  return exitCode;
}

TEST(ExitCode, SaysWhatTheTestsDid) {
  for (const Outcomes& outcomes : kOutcomes) {
    SCOPED_TRACE(test::Narrow(outcomes.filter));
    EXPECT_EQ(RunProbe(outcomes.filter), outcomes.exitCode);
  }
}

}  // namespace
}  // namespace varnel
