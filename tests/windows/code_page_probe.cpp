// Built for Windows beside smfcarve.exe: prints the ANSI code page that a
// program started the same way gets, so that the name tests under Wine
// can tell that they run under the code page they mean to.
#include <windows.h>

#include <cstdio>

int main() {
  printf("%u\n", GetACP());
  return 0;
}
