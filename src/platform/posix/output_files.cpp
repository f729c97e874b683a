// The outputs' files on POSIX systems: names that may be taken, room left,
// unnamed files linked in once complete, replacing, removing and copying
// inside the kernel.
#include "platform/output_files.h"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/posix/descriptors.h"

bool file_may_replace(const char* path, const FileIdentity& avoid) {
  struct stat info;
  if (lstat(path, &info) != 0) return errno == ENOENT;
  if (S_ISLNK(info.st_mode)) {
    // Replaced, not followed; but the input reached through it stays.
    struct stat target;
    return stat(path, &target) != 0 ||
           !same_file(identity_of_status(target), avoid);
  }
  if (S_ISDIR(info.st_mode) || S_ISFIFO(info.st_mode) ||
      S_ISSOCK(info.st_mode) || same_file(identity_of_status(info), avoid)) {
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
