// Stand-ins for the resolver in the statically linked test programs of a
// cross build. GoogleTest can stream results to a network socket
// (--gtest_stream_result_to), which these programs are never asked to do;
// glibc's resolver cannot work in a static program, and linking it in
// only draws the linker's warning about it.
#include <netdb.h>

extern "C" int getaddrinfo(const char*, const char*, const struct addrinfo*,
                           struct addrinfo** result) {
  *result = nullptr;
  return EAI_FAIL;
}

extern "C" void freeaddrinfo(struct addrinfo*) {}
