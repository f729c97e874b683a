/*
 * Mounts directories and file system images by running shell commands, and unmounts them when the
 * Mount object is destroyed. A mount point goes into at_ only after every command has succeeded,
 * and the destructor does nothing while at_ is empty. The command that failed is kept in why_.
 */
#include "mounts.h"

#include <cstdlib>

namespace {

// Single quotes keep all but the quote itself literal, so a quote closes the string, adds an
// escaped one and reopens it: a'b becomes 'a'\''b'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

Mount::~Mount() {
  if (at_.empty()) return;
  std::string command = "umount " + quoted(at_) + " 2>/dev/null";
  if (std::system(command.c_str()) != 0) {
    // Still busy: detached now, gone once its last user is.
    command = "umount -l " + quoted(at_) + " 2>/dev/null";
    if (std::system(command.c_str()) != 0) return;
  }
}

bool Mount::run(const std::string& command) {
  std::string quiet = command + " >/dev/null 2>&1";
  if (std::system(quiet.c_str()) == 0) return true;
  why_ = "cannot run: " + command;
  return false;
}

bool Mount::bindfs(const std::string& from, const std::string& at) {
  if (!run("bindfs " + quoted(from) + " " + quoted(at))) return false;
  at_ = at;
  return true;
}

bool Mount::fusefat(const std::string& image, int mib, const std::string& at) {
  if (!run("truncate -s " + std::to_string(mib) + "M " + quoted(image)) ||
      !run("mkfs.vfat " + quoted(image)) ||
      !run("fusefat -o rw+ " + quoted(image) + " " + quoted(at))) {
    return false;
  }
  at_ = at;
  return true;
}

bool Mount::loop(const std::string& image, const std::string& type, int mib,
                 const std::string& at, const std::string& options) {
  // mkfs.vfat expects a FAT size after -F, so it is run without these flags.
  const std::string make =
      type == "vfat" ? "mkfs.vfat " : "mkfs." + type + " -q -F ";
  if (!run("truncate -s " + std::to_string(mib) + "M " + quoted(image)) ||
      !run(make + quoted(image)) ||
      !run("mount -o loop" + (options.empty() ? "" : "," + options) + " " +
           quoted(image) + " " + quoted(at))) {
    return false;
  }
  at_ = at;
  return true;
}
