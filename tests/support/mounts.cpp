#include "mounts.h"

#include <cstdlib>

namespace {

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
  const std::string make =
      type == "vfat" ? "mkfs.vfat " : "mkfs." + type + " -q -F ";
  const std::string mount_options =
      "loop" + (options.empty() ? "" : "," + options);
  if (!run("truncate -s " + std::to_string(mib) + "M " + quoted(image)) ||
      !run(make + quoted(image)) ||
      !run("mount -o " + mount_options + " " + quoted(image) + " " +
           quoted(at))) {
    return false;
  }
  at_ = at;
  loop_image_ = image;
  loop_options_ = mount_options;
  return true;
}

bool Mount::remount_loop() {
  if (at_.empty() || loop_image_.empty() || !run("umount " + quoted(at_))) {
    return false;
  }
  if (!run("mount -o " + loop_options_ + " " + quoted(loop_image_) + " " +
           quoted(at_))) {
    at_.clear();
    return false;
  }
  return true;
}
