// Directories on POSIX systems.
#include "platform/directory.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

// Makes one directory, or finds one there already.
static bool make_one(const std::string& path) {
  if (mkdir(path.c_str(), 0777) == 0) return true;
  const int error = errno;
  struct stat status;
  if (stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return true;
    errno = ENOTDIR;
    return false;
  }
  errno = error;
  return false;
}

bool directory_make_all(const std::string& path) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  // Each prefix that ends before a '/', then the whole path.
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    if (path[slash - 1] == '/') continue;
    if (!make_one(path.substr(0, slash))) return false;
  }
  return make_one(path);
}

DirectoryState directory_state(const std::string& path) {
  DIR* directory = opendir(path.c_str());
  if (!directory) return DirectoryState::CannotRead;
  DirectoryState state = DirectoryState::Empty;
  errno = 0;
  while (const struct dirent* entry = readdir(directory)) {
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
      state = DirectoryState::HoldsEntries;
      break;
    }
  }
  const int error = errno;
  closedir(directory);
  if (state == DirectoryState::Empty && error != 0) {
    errno = error;
    return DirectoryState::CannotRead;
  }
  return state;
}

bool directory_enter(const std::string& path) {
  return chdir(path.c_str()) == 0;
}

bool directory_current(std::string* path) {
  std::vector<char> name(4096);
  for (;;) {
    if (getcwd(name.data(), name.size())) {
      *path = name.data();
      return true;
    }
    if (errno != ERANGE || name.size() > (1u << 20)) return false;
    name.resize(name.size() * 2);
  }
}
