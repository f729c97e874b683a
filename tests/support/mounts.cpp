#include "mounts.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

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

// Returns the first line of the file at `path`, or "" when it has none.
std::string first_line_of(const std::string& path) {
  std::string line;
  FILE* file = fopen(path.c_str(), "r");
  if (file == nullptr) return line;
  for (int c = fgetc(file); c != EOF && c != '\n'; c = fgetc(file)) {
    line += static_cast<char>(c);
  }
  fclose(file);
  return line;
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
  // The output goes to a file, not a pipe: a FUSE daemon the command
  // leaves running may hold it open.
  const char* base = getenv("TMPDIR");
  std::string pattern =
      std::string(base && *base ? base : "/tmp") + "/smfcarve-mount-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    why_ = "cannot make a file for the output of: " + command;
    return false;
  }
  close(fd);
  const std::string said(name.data());
  const std::string captured = command + " >" + quoted(said) + " 2>&1";
  const bool done = std::system(captured.c_str()) == 0;
  // The first line the command printed says what it lacks: the tool, the
  // privilege, or the kernel's file system.
  const std::string first_line = first_line_of(said);
  unlink(said.c_str());
  if (done) return true;
  why_ = "cannot run: " + command;
  if (!first_line.empty()) why_ += ": " + first_line;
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
