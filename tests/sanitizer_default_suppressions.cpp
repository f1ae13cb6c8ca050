// The sanitizers' lists of reports to leave out, for every test program, built in from
// tests/fixtures/sanitizers/: LeakSanitizer's (the libraries' own keeping, as
// TORVEX_LSAN_SUPPRESSIONS) and ThreadSanitizer's (what happens inside the libraries that are
// not built with it, as TORVEX_TSAN_SUPPRESSIONS). Each sanitizer reads its own; the other
// function goes unused.
extern "C" const char* __lsan_default_suppressions() {
    return TORVEX_LSAN_SUPPRESSIONS;
}

extern "C" const char* __tsan_default_suppressions() {
    return TORVEX_TSAN_SUPPRESSIONS;
}
