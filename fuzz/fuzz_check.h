#pragma once

#include <sanitizer/common_interface_defs.h>

#include <cstdio>
#include <cstdlib>

// A promise of a reader's header that the input broke: reported and ended like
// a crash, so that the fuzzer keeps the input as a finding. The summary goes
// to the sanitizers' report stream, which stays open when the fuzzer silences
// the program's own standard error.
#define FUZZ_CHECK(condition)                                                               \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: broken promise: %s\n", __FILE__, __LINE__, #condition); \
      __sanitizer_report_error_summary("broken promise: " #condition);                     \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)
