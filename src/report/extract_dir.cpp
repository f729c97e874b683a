// Preparing and entering the directory of the extracted files.
#include "report/extract_dir.h"

#include <errno.h>

#include <cstring>

#include "platform/directory.h"
#include "report/extract.h"

// `what` of the directory `path`, then why, from errno.
static std::string directory_failure(const char* what,
                                     const std::string& path) {
  return std::string(what) + " '" + path + "': " + strerror(errno);
}

bool extract_dir_prepare(ExtractDir* dir, std::string* message) {
  if (!directory_make_all(dir->given)) {
    *message = directory_failure("cannot make directory", dir->given);
    return false;
  }
  switch (directory_state(dir->given)) {
    case DirectoryState::Empty:
      break;
    case DirectoryState::HoldsEntries:
      *message = "directory '" + dir->given +
                 "' is not empty: --extract writes only into an empty one";
      return false;
    case DirectoryState::CannotRead:
      *message = directory_failure("cannot read directory", dir->given);
      return false;
  }
  if (!directory_enter(dir->given) || !directory_current(&dir->absolute)) {
    *message = directory_failure("cannot enter directory", dir->given);
    return false;
  }
  return true;
}

bool extract_dir_enter_input(const ExtractDir& dir, size_t index,
                             std::string* records_folder,
                             std::string* message) {
  if (dir.inputs <= 1) {
    *records_folder = dir.given;
    return true;
  }
  const std::string folder = "input-" + std::to_string(index + 1);
  *records_folder = extracted_path(dir.given, folder);
  if (!directory_enter(dir.absolute) || !directory_make_all(folder) ||
      !directory_enter(folder)) {
    *message = directory_failure("cannot enter directory", *records_folder);
    return false;
  }
  return true;
}
