// The main function of the project's GoogleTest programs. Its exit code says what happened, so that
// CTest can tell it: 1 when a test failed (whatever else happened), 1 as well when no test ran (a
// filter or a build that leaves nothing to run must not look like a pass), VARNEL_SKIPPED_EXIT_CODE
// when none failed and at least one was skipped, and 0 when every test that ran passed. Under Wine
// each program is one CTest test whose SKIP_RETURN_CODE is that code: a program that skipped a test
// shows as skipped, and one that failed shows as failed even when it also skipped.
#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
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
