/* The sanitizer build's defaults, linked into each of its programs so that they hold however the
 * programs are started; ASAN_OPTIONS and UBSAN_OPTIONS still override them. Leaks are not looked
 * for: GTK, fontconfig and the engine keep memory for the life of the process on purpose. */

__attribute__((visibility("default"), used)) const char* __asan_default_options(void) {
    return "detect_leaks=0:halt_on_error=1";
}

__attribute__((visibility("default"), used)) const char* __ubsan_default_options(void) {
    return "halt_on_error=1:print_stacktrace=1";
}
