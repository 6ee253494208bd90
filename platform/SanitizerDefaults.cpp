// What the leak checker of a sanitizer build is told to leave alone: system
// libraries only, never our own code. Ghostscript's interpreter asks
// fontconfig for every font a document names but does not embed, and
// fontconfig keeps its configuration and pattern caches for the life of the
// process on purpose.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif
