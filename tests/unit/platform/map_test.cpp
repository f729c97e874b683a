// Mapped inputs: reads of a mapping guarded against a file that shrank
// under it.
#include "platform/map.h"

#ifndef _WIN32
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "gtest/gtest.h"
#include "test_files.h"

namespace {

struct MappedRead {
  const unsigned char* at;
  unsigned sum;
};

void read_one_byte(void* context) {
  MappedRead* read = static_cast<MappedRead*>(context);
  read->sum += *static_cast<const volatile unsigned char*>(read->at);
}

bool blocked(int signal_number) {
  sigset_t now;
  pthread_sigmask(SIG_SETMASK, nullptr, &now);
  return sigismember(&now, signal_number) == 1;
}

TEST(FileMapGuarded, ReturnsFalseForPagesPastAShrunkFileAndKeepsTheSignalMask) {
  Scratch scratch;
  const std::string path = scratch.dir + "/mapped";
  const long page = sysconf(_SC_PAGESIZE);
  write_file(path, Bytes(static_cast<size_t>(4 * page), 7));
  int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const unsigned char* map = file_map(fd, 4 * page);
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(truncate(path.c_str(), page), 0);

  // One signal blocked, one not: the mask the read began with is the one
  // it ends with, after a fault as after none.
  sigset_t before, mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  sigemptyset(&mask);
  sigaddset(&mask, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &mask, nullptr);
  sigemptyset(&mask);
  sigaddset(&mask, SIGUSR2);
  pthread_sigmask(SIG_UNBLOCK, &mask, nullptr);

  MappedRead kept = {map, 0};
  EXPECT_TRUE(file_map_guarded(read_one_byte, &kept));
  EXPECT_EQ(kept.sum, 7u);
  // Twice: a SIGBUS left blocked by the first would end the process at the
  // second.
  for (int i = 0; i < 2; ++i) {
    MappedRead lost = {map + 2 * page, 0};
    EXPECT_FALSE(file_map_guarded(read_one_byte, &lost)) << i;
    EXPECT_TRUE(blocked(SIGUSR1)) << i;
    EXPECT_FALSE(blocked(SIGUSR2)) << i;
    EXPECT_FALSE(blocked(SIGBUS)) << i;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  file_unmap(map, 4 * page);
  close(fd);
}

}  // namespace
#endif
