// LeakSanitizer's list of leaks to leave unreported, for every test program: the libraries' own
// keeping (tests/fixtures/sanitizers/lsan_suppressions.txt, built in as
// TORVEX_LSAN_SUPPRESSIONS).
extern "C" const char* __lsan_default_suppressions() {
    return TORVEX_LSAN_SUPPRESSIONS;
}
