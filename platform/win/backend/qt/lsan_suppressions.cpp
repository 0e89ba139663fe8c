// Linked into the test programs that run Qt: under LeakSanitizer, the font caches fontconfig
// keeps for Qt's application object are not leaks.  That object, like the backend, lives as long
// as the process and is never destroyed, so fontconfig's caches are still held at exit.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
