// File systems mounted for a test: a FUSE view of a directory (bindfs),
// a vfat image through FUSE (fusefat) and loop-mounted images. Each needs
// privileges and tools that not every host grants; a mount that cannot be
// made tells why, for the test to skip with.
#ifndef SMFCARVE_TESTS_SUPPORT_MOUNTS_H_
#define SMFCARVE_TESTS_SUPPORT_MOUNTS_H_

#include <string>

/// One mount point, unmounted when it goes.
class Mount {
 public:
  Mount() = default;
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;
  ~Mount();

  /// Shows directory `from` at the empty directory `at` through bindfs.
  bool bindfs(const std::string& from, const std::string& at);
  /// Makes a vfat image of `mib` MiB at `image` and mounts it at `at`
  /// through fusefat, writable.
  bool fusefat(const std::string& image, int mib, const std::string& at);
  /// Makes an image of `mib` MiB of file system `type` ("ext4", "vfat")
  /// at `image` and loop-mounts it at `at`, with mount `options` if any.
  bool loop(const std::string& image, const std::string& type, int mib,
            const std::string& at, const std::string& options = "");

  /// Unmounts a loop-mounted image and mounts it again as it was: what
  /// the file system counts as free is then settled, whatever it was
  /// still writing back or committing.
  bool remount_loop();

  /// Why the last mount failed.
  const std::string& why() const { return why_; }

 private:
  bool run(const std::string& command);
  std::string at_;
  std::string loop_image_;    // for remount_loop
  std::string loop_options_;  // with the leading "loop"
  std::string why_;
};

#endif  // SMFCARVE_TESTS_SUPPORT_MOUNTS_H_
