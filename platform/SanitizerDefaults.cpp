// What the leak checker of a sanitizer build is told to leave alone: system
// libraries only, never our own code. Ghostscript's interpreter asks
// fontconfig for every font a document names but does not embed, and
// fontconfig keeps its configuration and pattern caches for the life of the
// process on purpose. SANE's test backend, which the scanner tests drive,
// drops its transfer buffer when a scan is cancelled or fails.
// GCC says it builds with AddressSanitizer by a macro, clang by a feature.
#if defined(__SANITIZE_ADDRESS__)
#define ORV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(ORV_ADDRESS_SANITIZER)
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libsane-test.so\n";
}
#endif
