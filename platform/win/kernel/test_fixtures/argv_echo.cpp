// A program for the process tests: writes each argument after argv[0] to standard output as
// "<length>:<bytes>\n", so that any byte arriving in an argument can be seen.  With
// QV_TEST_SLEEP_MS it first sleeps that long; it exits with QV_TEST_EXIT_CODE (default 0).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (const char* sleep_ms = getenv("QV_TEST_SLEEP_MS"))
    usleep(static_cast<useconds_t>(atoi(sleep_ms)) * 1000);
  for (int i = 1; i < argc; ++i) printf("%zu:%s\n", strlen(argv[i]), argv[i]);
  if (const char* show = getenv("QV_STARTUP_SHOW")) printf("show=%s\n", show);
  fflush(stdout);
  const char* code = getenv("QV_TEST_EXIT_CODE");
  return code ? atoi(code) : 0;
}
