// What the machine allows the tool on the dump, in two parts it cannot do
// without (bench/run.sh --floors times each against cat):
//   dump_floors scan DUMP
//     one pass over the mapped dump that reads every byte, with the
//     mapping advised and let go behind as the tool's scan does, and no
//     search at all;
//   dump_floors write DUMP MANIFEST
//     the SMFs planted in it (MANIFEST: offset, length and digest per
//     line) written from the mapping into outputs in the current
//     directory the way the tool publishes them, unnamed and then linked
//     in, with nothing scanned.
// Linux only, as the benchmark is. Exits 1 when a call fails.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const size_t kReleaseBatch = 16 * 1024 * 1024;

int fail(const char* what) {
  fprintf(stderr, "dump_floors: %s: %s\n", what, strerror(errno));
  return 1;
}

int scan(const unsigned char* map, size_t size) {
  uint64_t folded = 0;
  for (size_t at = 0; at < size; at += kReleaseBatch) {
    const size_t length = size - at < kReleaseBatch ? size - at : kReleaseBatch;
    const unsigned char* bytes = map + at;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
      uint64_t word;
      memcpy(&word, bytes + i, sizeof word);
      folded |= word;
    }
    for (; i < length; ++i) folded |= bytes[i];
    if (at >= kReleaseBatch) {
      madvise(const_cast<unsigned char*>(map) + at - kReleaseBatch,
              kReleaseBatch, MADV_DONTNEED);
    }
  }
  // Kept, so that the pass is not left out.
  volatile uint64_t kept = folded;
  (void)kept;
  return 0;
}

// Links the unnamed file `fd` in at `name`: by the descriptor itself where
// the process may, else by its name under /proc, as the tool does.
bool link_in(int fd, const char* name) {
  if (linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0) return true;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  return linkat(AT_FDCWD, path.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0;
}

int write_outputs(const unsigned char* map, size_t size, const char* manifest) {
  FILE* list = fopen(manifest, "r");
  if (!list) return fail(manifest);
  uint64_t offset = 0;
  uint64_t length = 0;
  char digest[64];
  unsigned number = 0;
  while (fscanf(list, "%" SCNu64 " %" SCNu64 " %63s", &offset, &length,
                digest) == 3) {
    if (offset > size || length > size - offset) {
      errno = EINVAL;
      return fail("manifest past the dump's end");
    }
    char name[32];
    snprintf(name, sizeof name, "FLOOR%04u.MID", number++);
    const int fd = open(".", O_TMPFILE | O_WRONLY, 0644);
    if (fd < 0) return fail("open");
    size_t done = 0;
    while (done < length) {
      const ssize_t put = write(fd, map + offset + done, length - done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return fail("write");
      done += static_cast<size_t>(put);
    }
    if (!link_in(fd, name)) return fail("linkat");
    if (close(fd) != 0) return fail("close");
  }
  fclose(list);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool scanning = argc == 3 && strcmp(argv[1], "scan") == 0;
  const bool writing = argc == 4 && strcmp(argv[1], "write") == 0;
  if (!scanning && !writing) {
    fprintf(stderr, "usage: dump_floors scan DUMP | write DUMP MANIFEST\n");
    return 2;
  }
  const int fd = open(argv[2], O_RDONLY);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) return fail(argv[2]);
  const size_t size = static_cast<size_t>(info.st_size);
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) return fail("mmap");
  madvise(mapped, size, MADV_SEQUENTIAL);
  madvise(mapped, size, MADV_HUGEPAGE);
  const unsigned char* map = static_cast<const unsigned char*>(mapped);
  return scanning ? scan(map, size) : write_outputs(map, size, argv[3]);
}
