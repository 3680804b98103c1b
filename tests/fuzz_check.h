// The fuzz targets' check: a property that fails aborts the run, so that
// libFuzzer keeps the input as a crash.

#ifndef REGATE_TESTS_FUZZ_CHECK_H_
#define REGATE_TESTS_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

#endif  // REGATE_TESTS_FUZZ_CHECK_H_
