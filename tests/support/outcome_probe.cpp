// A test program whose tests pass, are skipped or fail, one of each, for the test of the tests'
// main function (exit_code_test.cpp), which picks them with --gtest_filter. CTest does not run it.
#include <gtest/gtest.h>

TEST(Outcome, Passes) {
  SUCCEED();
}

TEST(Outcome, IsSkipped) {
  GTEST_SKIP() << "skipped on purpose";
}

TEST(Outcome, Fails) {
  ADD_FAILURE() << "failed on purpose";
}
