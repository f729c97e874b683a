// Files on POSIX systems.
#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <setjmp.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#if defined(__linux__)
#include <linux/fs.h>
#endif
#include <atomic>

#include "platform/file.h"

// Opens `path` with `flags`, again when a signal interrupted the call.
static int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int file_open_read(const char* path) {
  // Without blocking: opening a FIFO that has no writer would wait for
  // one, before the input could be refused as unpositionable.
  int fd = open_retrying(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool file_is_positionable(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0) return false;
  if (S_ISDIR(info.st_mode)) return false;
  // Pipes, sockets and terminals fail here with ESPIPE.
  return lseek(fd, 0, SEEK_CUR) >= 0;
}

static FileIdentity identity_of(const struct stat& info) {
  FileIdentity identity = {true, static_cast<uint64_t>(info.st_dev),
                           static_cast<uint64_t>(info.st_ino)};
  return identity;
}

FileIdentity file_identity(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0) {
    FileIdentity unknown = {false, 0, 0};
    return unknown;
  }
  return identity_of(info);
}

FileChangeStamp file_change_stamp(int fd) {
  struct stat info;
  FileChangeStamp stamp = {false, 0, 0};
  if (fstat(fd, &info) != 0) return stamp;
  // The status change time, which no call can set back, rather than the
  // modification time, which utimensat can.
  stamp.known = true;
  stamp.seconds = static_cast<int64_t>(info.st_ctim.tv_sec);
  stamp.nanoseconds = static_cast<int64_t>(info.st_ctim.tv_nsec);
  return stamp;
}

int64_t file_read_some_at(int fd, StreamOffset offset, void* dest,
                          size_t length) {
  return pread(fd, dest, length, static_cast<off_t>(offset));
}

bool file_may_replace(const char* path, const FileIdentity& avoid) {
  struct stat info;
  if (lstat(path, &info) != 0) return errno == ENOENT;
  if (S_ISLNK(info.st_mode)) {
    // Replaced, not followed; but the input reached through it stays.
    struct stat target;
    return stat(path, &target) != 0 || !same_file(identity_of(target), avoid);
  }
  if (S_ISDIR(info.st_mode) || S_ISFIFO(info.st_mode) ||
      S_ISSOCK(info.st_mode) || same_file(identity_of(info), avoid)) {
    return false;
  }
  // A file the user could not write to is not replaced behind their back.
  int fd = open_retrying(path, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Whether `a` and `b` are the same name but for the case of ASCII letters.
static bool equal_but_for_case(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    if (tolower(static_cast<unsigned char>(*a)) !=
        tolower(static_cast<unsigned char>(*b))) {
      return false;
    }
  }
  return *a == *b;
}

bool file_is_input_by_case(const char* name, const char* input_path) {
  const char* slash = strrchr(input_path, '/');
  const char* input_name = slash ? slash + 1 : input_path;
  if (strcmp(input_name, name) == 0 || !equal_but_for_case(input_name, name)) {
    return false;
  }
  struct stat here, input_directory, target;
  if (stat(name, &target) != 0) return false;
  const std::string directory =
      slash ? std::string(input_path,
                          slash == input_path ? 1 : slash - input_path)
            : std::string(".");
  if (stat(".", &here) != 0 || stat(directory.c_str(), &input_directory) != 0 ||
      here.st_dev != input_directory.st_dev ||
      here.st_ino != input_directory.st_ino) {
    return false;
  }
  // Two files whose names differ in case are two entries where case
  // counts; where it does not, at most one of the spellings is listed.
  DIR* listing = opendir(".");
  if (!listing) return true;
  bool name_listed = false, input_listed = false;
  while (struct dirent* entry = readdir(listing)) {
    if (strcmp(entry->d_name, name) == 0) name_listed = true;
    if (strcmp(entry->d_name, input_name) == 0) input_listed = true;
  }
  closedir(listing);
  return !(name_listed && input_listed);
}

int64_t file_room_here() {
  struct statvfs info;
  int result;
  do {
    result = statvfs(".", &info);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return -1;
  const uint64_t room = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
  return room > INT64_MAX ? INT64_MAX : static_cast<int64_t>(room);
}

void file_start_write_back(int fd) {
#if defined(__linux__)
  int result;
  do {
    result = sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  } while (result != 0 && errno == EINTR);
#else
  (void)fd;
#endif
}

#if defined(__linux__) && defined(O_TMPFILE)
// The path by which an unnamed file can be linked in without privileges.
static void proc_fd_path(int fd, char* path, size_t size) {
  snprintf(path, size, "/proc/self/fd/%d", fd);
}

// Whether the file system of the current directory has refused unnamed
// files; then the named fallback is used from the start. Once one unnamed
// file has been seen through /proc, the others need not be.
static std::atomic<bool> unnamed_refused(false);
static std::atomic<bool> proc_fd_seen(false);

int file_create_unnamed() {
  if (unnamed_refused.load(std::memory_order_relaxed)) return -1;
  int fd = open_retrying(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) {
    // Refused by this kernel or file system, as against a passing fault.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
      unnamed_refused.store(true, std::memory_order_relaxed);
    }
    return -1;
  }
  // Naming it later goes through /proc; without /proc it could not be
  // published, so it is not used.
  if (proc_fd_seen.load(std::memory_order_relaxed)) return fd;
  char proc_path[64];
  proc_fd_path(fd, proc_path, sizeof proc_path);
  struct stat via_proc, direct;
  if (stat(proc_path, &via_proc) != 0 || fstat(fd, &direct) != 0 ||
      via_proc.st_dev != direct.st_dev || via_proc.st_ino != direct.st_ino) {
    close(fd);
    unnamed_refused.store(true, std::memory_order_relaxed);
    return -1;
  }
  proc_fd_seen.store(true, std::memory_order_relaxed);
  return fd;
}

// Whether linking the descriptor itself (AT_EMPTY_PATH) has been refused
// to this process; then every unnamed file is linked through /proc, which
// costs a lookup of its path each time.
static std::atomic<bool> link_by_descriptor_refused(false);

bool file_link_unnamed(int fd, const char* path) {
#ifdef AT_EMPTY_PATH
  if (!link_by_descriptor_refused.load(std::memory_order_relaxed)) {
    if (linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0) return true;
    // Refused without the privilege it asks for (EPERM; ENOENT on older
    // kernels), or unknown (EINVAL); any other error is the link's own.
    if (errno != EPERM && errno != ENOENT && errno != EINVAL) return false;
    link_by_descriptor_refused.store(true, std::memory_order_relaxed);
  }
#endif
  char proc_path[64];
  proc_fd_path(fd, proc_path, sizeof proc_path);
  return linkat(AT_FDCWD, proc_path, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0;
}
#else
int file_create_unnamed() { return -1; }

bool file_link_unnamed(int, const char*) {
  errno = ENOTSUP;
  return false;
}
#endif

int file_create_new(const char* path) {
  return open_retrying(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

bool file_replace(const char* from, const char* to) {
  return rename(from, to) == 0;
}

bool file_close(int fd) {
  // After EINTR the descriptor is gone on Linux; retrying could close
  // another file, so report the close as failed.
  return close(fd) == 0;
}

bool file_remove(const char* path) { return unlink(path) == 0; }

int64_t file_copy_range(int in_fd, StreamOffset offset, int out_fd,
                        size_t length) {
#if defined(__linux__) && defined(__GLIBC__) && \
    (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 27))
  loff_t from = static_cast<loff_t>(offset);
  ssize_t copied;
  do {
    copied = copy_file_range(in_fd, &from, out_fd, nullptr, length, 0);
  } while (copied < 0 && errno == EINTR);
  return copied > 0 ? static_cast<int64_t>(copied) : -1;
#else
  (void)in_fd;
  (void)offset;
  (void)out_fd;
  (void)length;
  return -1;
#endif
}

int64_t file_write_some(int fd, const void* src, size_t length) {
  return write(fd, src, length);
}

int64_t file_size(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0) return -1;
  if (S_ISREG(info.st_mode)) return static_cast<int64_t>(info.st_size);
#if defined(__linux__) && defined(BLKGETSIZE64)
  if (S_ISBLK(info.st_mode)) {
    uint64_t bytes;
    if (ioctl(fd, BLKGETSIZE64, &bytes) == 0) {
      return static_cast<int64_t>(bytes);
    }
  }
#endif
  return -1;
}

const unsigned char* file_map(int fd, StreamOffset size) {
  if (size <= 0 ||
      static_cast<uint64_t>(size) > static_cast<uint64_t>(SIZE_MAX / 2)) {
    return nullptr;
  }
  void* map =
      mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) return nullptr;
  madvise(map, static_cast<size_t>(size), MADV_SEQUENTIAL);
#ifdef MADV_HUGEPAGE
  // Pages read from the disk through the mapping come in 2 MiB folios,
  // which map with one entry each: mapping and letting go of a large
  // input then take a fraction of the time (bench/README.md).
  madvise(map, static_cast<size_t>(size), MADV_HUGEPAGE);
#endif
  return static_cast<const unsigned char*>(map);
}

void file_unmap(const unsigned char* map, StreamOffset size) {
  munmap(const_cast<unsigned char*>(map), static_cast<size_t>(size));
}

// The whole pages inside [offset, offset + length) of a mapping, if any.
static bool whole_pages(const unsigned char* map, StreamOffset offset,
                        size_t length, unsigned char** first, size_t* count) {
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uintptr_t from = reinterpret_cast<uintptr_t>(map + offset);
  uintptr_t to = from + length;
  from = (from + page - 1) & ~(page - 1);
  to &= ~(page - 1);
  if (to <= from) return false;
  *first = reinterpret_cast<unsigned char*>(from);
  *count = to - from;
  return true;
}

void file_read_ahead(int fd, StreamOffset offset, StreamOffset length) {
  // Advice only: whatever it answers, the reads that follow tell.
  (void)posix_fadvise(fd, static_cast<off_t>(offset),
                      static_cast<off_t>(length), POSIX_FADV_WILLNEED);
}

void file_map_release(const unsigned char* map, StreamOffset offset,
                      size_t length) {
  unsigned char* first;
  size_t count;
  if (whole_pages(map, offset, length, &first, &count)) {
    madvise(first, count, MADV_DONTNEED);
  }
}

// Where a thread reading mapped memory goes back to when a page fails, and
// the signal mask it had at the fault, to be put back by hand: saving the
// mask in the jump buffer would cost a system call on every guarded read.
static thread_local sigjmp_buf* mapped_read_exit = nullptr;
static thread_local sigset_t mapped_read_mask;

static void on_bus_error(int signal_number, siginfo_t*, void* context) {
  if (sigjmp_buf* exit_to = mapped_read_exit) {
    mapped_read_exit = nullptr;
    mapped_read_mask = static_cast<ucontext_t*>(context)->uc_sigmask;
    siglongjmp(*exit_to, 1);
  }
  // Not a mapped read of the input: the usual end of the process.
  ::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

bool file_map_guarded(void (*read_mapped)(void*), void* context) {
  static pthread_once_t installed = PTHREAD_ONCE_INIT;
  pthread_once(&installed, [] {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = on_bus_error;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigaction(SIGBUS, &action, nullptr);
  });
  sigjmp_buf exit_to;
  if (sigsetjmp(exit_to, 0) != 0) {
    pthread_sigmask(SIG_SETMASK, &mapped_read_mask, nullptr);
    return false;
  }
  mapped_read_exit = &exit_to;
  read_mapped(context);
  mapped_read_exit = nullptr;
  return true;
}
