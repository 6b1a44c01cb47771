// Leak reports the sanitizer builds of the test binaries and the program ignore. fontconfig (2.14)
// loses a few blocks while parsing its configuration files the first time a font is looked up; that
// memory is the library's, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
