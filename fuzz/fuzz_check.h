#pragma once

// What a fuzz target does when a reader breaks one of its promises. Under
// libFuzzer the process traps, so the input is kept as a finding; the
// regression replay compiles the same target with TVL_FUZZ_REPLAY and gets
// an exception naming the broken check, so a test can report the input.

#ifdef TVL_FUZZ_REPLAY
[[noreturn]] void tvlFuzzFailed(const char* check);
#define TVL_FUZZ_CHECK(cond)              \
    do {                                  \
        if (!(cond)) tvlFuzzFailed(#cond); \
    } while (0)
#else
#define TVL_FUZZ_CHECK(cond)             \
    do {                                 \
        if (!(cond)) __builtin_trap();   \
    } while (0)
#endif
