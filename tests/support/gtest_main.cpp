// The main function of the project's GoogleTest programs. Its exit code says what happened, so that
// CTest can tell it: 1 when a test failed (whatever else happened), 1 as well when no test ran (a
// filter or a build that leaves nothing to run must not look like a pass), VARNEL_SKIPPED_EXIT_CODE
// when none failed and at least one was skipped, and 0 when every test that ran passed. Under Wine
// each program is one CTest test whose SKIP_RETURN_CODE is that code: a program that skipped a test
// shows as skipped, and one that failed shows as failed even when it also skipped.
//
// Under Wine, scripts/wine-test gives each test program a temporary folder of its own, whose
// Windows path it passes in VARNEL_TEST_TEMP; the program makes it TMP and TEMP, for itself and the
// processes it starts, a death test's child among them. GoogleTest's files, the standard error that
// a death test holds back among them, then stay apart from those of programs running beside it.
// (Wine sets TMP and TEMP from the prefix's registry, whatever the caller's environment says.)
#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <cstdio>

namespace {

void UseTheTemporaryFolderGiven() {
#ifdef _WIN32
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetEnvironmentVariableW(L"VARNEL_TEST_TEMP", folder, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return;
  SetEnvironmentVariableW(L"TMP", folder);
  SetEnvironmentVariableW(L"TEMP", folder);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  UseTheTemporaryFolderGiven();
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  if (result != 0 || GTEST_FLAG_GET(list_tests)) return result;
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  if (unit.test_to_run_count() == 0) {
    std::fprintf(stderr, "no test ran\n");
    return 1;
  }
  return unit.skipped_test_count() > 0 ? VARNEL_SKIPPED_EXIT_CODE : 0;
}
