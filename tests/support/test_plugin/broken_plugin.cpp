// A library in the place of a plug-in that exports neither "Load" nor "Unload".

extern "C" __attribute__((visibility("default"))) int TestNotAPlugin() {
    return 0;
}
