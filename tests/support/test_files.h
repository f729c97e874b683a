// Helpers shared by the tests: scratch directories, whole-file reads and
// writes, and builders of Standard MIDI Files.
#ifndef SMFCARVE_TESTS_SUPPORT_TEST_FILES_H_
#define SMFCARVE_TESTS_SUPPORT_TEST_FILES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

typedef std::vector<unsigned char> Bytes;

/// Returns a new empty directory under $TMPDIR (or /tmp).
std::string make_temp_dir();

/// Removes `path` and everything below it.
void remove_tree(const std::string& path);

/// A scratch directory (from make_temp_dir) that lives as long as this
/// object; everything in it is removed at the end.
struct Scratch {
  std::string dir;
  Scratch() : dir(make_temp_dir()) {}
  ~Scratch() { remove_tree(dir); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
};

/// Writes `bytes` to `path`, replacing it.
void write_file(const std::string& path, const Bytes& bytes);

/// Returns the whole content of `path` (empty when it cannot be read).
Bytes read_file(const std::string& path);

/// Returns whether `path` exists (without following a final link).
bool path_exists(const std::string& path);

/// Returns the names in `dir`, sorted, without "." and "..".
std::vector<std::string> list_dir(const std::string& dir);

/// Returns the bytes of `text` (without a terminating zero).
Bytes bytes_of(const std::string& text);

/// Appends `tail` to `*head`.
void append(Bytes* head, const Bytes& tail);

/// Returns a header chunk: "MThd", length 6, format, track count, division.
Bytes header_chunk(unsigned format, unsigned track_count,
                   unsigned division = 96);

/// Returns a track chunk: "MTrk", the length of `events`, then `events`.
Bytes track_chunk(const Bytes& events);

/// Returns the events of a track of about `size` bytes that holds no tag
/// and no end-of-track byte sequence except its final 00 FF 2F 00.
Bytes track_events(size_t size, unsigned seed = 1);

/// Returns a complete SMF: format 0 with one track when `tracks` is 1,
/// format 1 otherwise; each track's events about `track_size` bytes.
Bytes make_smf(unsigned tracks, size_t track_size, unsigned seed = 1);

/// Returns an SMF of exactly `size` bytes (at least 26), format 0.
Bytes make_smf_of_size(size_t size, unsigned seed = 1);

/// Returns `size` bytes of junk that holds no "MThd", "MTrk" or FF 2F 00.
Bytes junk(size_t size, unsigned seed = 1);

#endif  // SMFCARVE_TESTS_SUPPORT_TEST_FILES_H_
