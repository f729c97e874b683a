#include "test_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

std::string make_temp_dir() {
  const char* base = getenv("TMPDIR");
  std::string pattern =
      std::string(base && *base ? base : "/tmp") + "/smfcarve-test-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) {
    perror("mkdtemp");
    abort();
  }
  return std::string(name.data());
}

void remove_tree(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return;
  if (S_ISDIR(info.st_mode)) {
    for (const std::string& name : list_dir(path)) {
      remove_tree(path + "/" + name);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

void write_file(const std::string& path, const Bytes& bytes) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) {
    perror(path.c_str());
    abort();
  }
  if (!bytes.empty() &&
      fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    abort();
  }
  if (fclose(file) != 0) abort();
}

Bytes read_file(const std::string& path) {
  Bytes content;
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return content;
  unsigned char block[65536];
  size_t got;
  while ((got = fread(block, 1, sizeof block, file)) > 0) {
    content.insert(content.end(), block, block + got);
  }
  fclose(file);
  return content;
}

bool path_exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> list_dir(const std::string& dir) {
  std::vector<std::string> names;
  DIR* handle = opendir(dir.c_str());
  if (!handle) return names;
  while (struct dirent* entry = readdir(handle)) {
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
      names.push_back(entry->d_name);
    }
  }
  closedir(handle);
  std::sort(names.begin(), names.end());
  return names;
}

Bytes bytes_of(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

void append(Bytes* head, const Bytes& tail) {
  head->insert(head->end(), tail.begin(), tail.end());
}

static void append_be(Bytes* out, uint32_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
    out->push_back(static_cast<unsigned char>((value >> shift) & 0xFF));
  }
}

Bytes header_chunk(unsigned format, unsigned track_count, unsigned division) {
  Bytes chunk = bytes_of("MThd");
  append_be(&chunk, 6, 4);
  append_be(&chunk, format, 2);
  append_be(&chunk, track_count, 2);
  append_be(&chunk, division, 2);
  return chunk;
}

Bytes track_chunk(const Bytes& events) {
  Bytes chunk = bytes_of("MTrk");
  append_be(&chunk, static_cast<uint32_t>(events.size()), 4);
  append(&chunk, events);
  return chunk;
}

// Bytes below 0x40 never start a tag ('M' is 0x4D) nor FF 2F 00.
static unsigned char safe_byte(uint32_t* state) {
  *state = *state * 1103515245u + 12345u;
  return static_cast<unsigned char>((*state >> 16) % 0x40);
}

Bytes track_events(size_t size, unsigned seed) {
  uint32_t state = seed * 2654435761u + 7;
  Bytes events;
  while (events.size() + 4 < size) events.push_back(safe_byte(&state));
  append(&events, Bytes{0x00, 0xFF, 0x2F, 0x00});
  return events;
}

Bytes make_smf(unsigned tracks, size_t track_size, unsigned seed) {
  Bytes smf = header_chunk(tracks == 1 ? 0 : 1, tracks);
  for (unsigned i = 0; i < tracks; ++i) {
    append(&smf, track_chunk(track_events(track_size, seed + i)));
  }
  return smf;
}

Bytes make_smf_of_size(size_t size, unsigned seed) {
  // 14 header bytes and 8 bytes of track chunk head around the events.
  if (size < 26) abort();
  return make_smf(1, size - 22, seed);
}

Bytes junk(size_t size, unsigned seed) {
  uint32_t state = seed * 40503u + 11;
  Bytes bytes;
  bytes.reserve(size);
  while (bytes.size() < size) {
    state = state * 1103515245u + 12345u;
    unsigned char byte = static_cast<unsigned char>(state >> 16);
    // Keep 'M' and 0xFF out so that no tag or marker can form.
    if (byte == 'M' || byte == 0xFF) byte = 0x20;
    bytes.push_back(byte);
  }
  return bytes;
}
