#pragma once
// What the master's harnesses share: a check that ends the run with a message
// libFuzzer keeps together with the input.
#include <cstdio>
#include <cstdlib>

#define MASTER_FUZZ_CHECK(cond)                                                   \
  do {                                                                            \
    if (!(cond)) {                                                                \
      std::fprintf(stderr, "oracle: %s (%s:%d)\n", #cond, __FILE__, __LINE__);   \
      std::abort();                                                               \
    }                                                                             \
  } while (0)
