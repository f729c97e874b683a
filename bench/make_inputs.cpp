// Writes the benchmark inputs, the same bytes for the same seed on every
// machine, and checks a run's outputs against what was planted.
//
//   make_inputs write SEED DIR   writes mixed.bin (1 GiB: random data with
//                                planted SMFs and archives of SMFs),
//                                mixed.manifest, and the floods hdrN.bin
//                                and trkN.bin for N = 16, 64, 256 MiB
//   make_inputs dump SEED DIR NAME GIB
//                                writes NAME.bin and NAME.manifest: a dump
//                                like mixed.bin of GIB GiB
//   make_inputs check MANIFEST OUTDIR STEM
//                                compares STEM00.MID, STEM01.MID ... in
//                                OUTDIR with the SMFs listed in MANIFEST
//
// The random data never holds "MThd", "MTrk" or FF 2F 00, and neither do
// the planted tracks before their end, so every planted SMF must come out
// exactly as planted and nothing else may come out.
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

const uint64_t kMiB = 1024 * 1024;
const uint64_t kMixedSize = 1024 * kMiB;
const int kSmfCount = 1200;
const int kArchiveCount = 6;
const size_t kChunk = 4 * kMiB;

// xoshiro256** seeded through splitmix64: fully specified, unlike the
// standard library's distributions.
struct Rng {
  uint64_t s[4];
};

uint64_t splitmix64(uint64_t* x) {
  uint64_t z = (*x += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

Rng rng_seeded(uint64_t seed) {
  Rng r;
  for (uint64_t& word : r.s) word = splitmix64(&seed);
  return r;
}

uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

uint64_t rng_next(Rng* r) {
  uint64_t* s = r->s;
  const uint64_t result = rotl(s[1] * 5, 7) * 9;
  const uint64_t t = s[1] << 17;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = rotl(s[3], 45);
  return result;
}

// Uniform in [lo, hi]; the modulo bias is irrelevant here.
uint64_t rng_range(Rng* r, uint64_t lo, uint64_t hi) {
  return lo + rng_next(r) % (hi - lo + 1);
}

void fill_random(Rng* r, unsigned char* p, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t v = rng_next(r);
    memcpy(p + i, &v, 8);
  }
  if (i < n) {
    uint64_t v = rng_next(r);
    memcpy(p + i, &v, n - i);
  }
}

// Breaks every "MThd", "MTrk" and FF 2F 00 that ends at index >= `from` by
// flipping the low bit of its last byte. The new last byte can neither
// start nor end another occurrence, so one pass suffices.
void scrub(unsigned char* p, size_t n, size_t from) {
  for (size_t i = 0; i + 3 <= n; ++i) {
    if (p[i] == 0xFF && p[i + 1] == 0x2F && p[i + 2] == 0x00 && i + 2 >= from) {
      p[i + 2] ^= 1;
    } else if (i + 4 <= n && p[i] == 'M' && p[i + 1] == 'T' && i + 3 >= from &&
               ((p[i + 2] == 'h' && p[i + 3] == 'd') ||
                (p[i + 2] == 'r' && p[i + 3] == 'k'))) {
      p[i + 3] ^= 1;
    }
  }
}

void put_be(Bytes* b, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) b->push_back((v >> (8 * i)) & 0xFF);
}

// One SMF of about `target` bytes. Track events are delta, status, two data
// bytes, so at most three bytes below 0x80 follow each other (no tag fits)
// and 0xFF appears only in the final end-of-track event.
Bytes make_smf(Rng* r, size_t target, int tracks) {
  Bytes b;
  const char* tag = "MThd";
  b.insert(b.end(), tag, tag + 4);
  put_be(&b, 6, 4);
  const int format = tracks == 1 ? static_cast<int>(rng_range(r, 0, 1)) : 1;
  put_be(&b, format, 2);
  put_be(&b, tracks, 2);
  put_be(&b, 480, 2);
  size_t body = target > 14 + 12 * static_cast<size_t>(tracks)
                    ? (target - 14) / tracks - 8
                    : 4;
  for (int t = 0; t < tracks; ++t) {
    const char* trk = "MTrk";
    b.insert(b.end(), trk, trk + 4);
    const size_t length_at = b.size();
    put_be(&b, 0, 4);
    const size_t data_at = b.size();
    const unsigned channel = rng_range(r, 0, 15);
    while (b.size() - data_at + 8 <= body) {
      b.push_back(rng_range(r, 0, 0x7F));  // delta time
      const uint64_t kind = rng_range(r, 0, 9);
      if (kind < 5) {
        b.push_back(0x90 | channel);
      } else if (kind < 9) {
        b.push_back(0x80 | channel);
      } else {
        b.push_back(0xB0 | channel);
      }
      b.push_back(rng_range(r, 0, 0x7F));
      b.push_back(rng_range(r, 0, 0x7F));
    }
    const unsigned char end[4] = {0x00, 0xFF, 0x2F, 0x00};
    b.insert(b.end(), end, end + 4);
    const uint64_t length = b.size() - data_at;
    for (int i = 0; i < 4; ++i) {
      b[length_at + i] = (length >> (8 * (3 - i))) & 0xFF;
    }
  }
  return b;
}

// Scrubbed random bytes that are safe next to SMFs: no tag suffix starts
// with 'M' or 0xFF and no tag prefix ends an SMF, so nothing spans a seam.
Bytes make_junk(Rng* r, size_t n) {
  Bytes b(n);
  fill_random(r, b.data(), n);
  scrub(b.data(), n, 0);
  return b;
}

uint64_t fnv1a(const unsigned char* p, size_t n) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 0x100000001b3ULL;
  }
  return h;
}

struct Planted {
  uint64_t offset;
  uint64_t length;
  uint64_t hash;
};

// The SMFs of one unit of the dump (one SMF, or an archive of several with
// junk between), appended to `out`; their offsets are relative to the
// unit. The same generator states give the same unit.
void make_unit(Rng* layout, Rng* content, int smfs, Bytes* out,
               std::vector<Planted>* planted) {
  out->clear();
  planted->clear();
  for (int k = 0; k < smfs; ++k) {
    if (k > 0) {
      Bytes junk = make_junk(content, rng_range(layout, 0, 64));
      out->insert(out->end(), junk.begin(), junk.end());
    }
    const size_t target = rng_range(layout, 1000, 200000);
    const int tracks = static_cast<int>(rng_range(layout, 1, 16));
    Bytes smf = make_smf(content, target, tracks);
    planted->push_back(
        {out->size(), smf.size(), fnv1a(smf.data(), smf.size())});
    out->insert(out->end(), smf.begin(), smf.end());
  }
}

bool write_all(FILE* f, const void* p, size_t n) {
  return fwrite(p, 1, n, f) == n;
}

FILE* open_out(const std::string& path) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) {
    fprintf(stderr, "make_inputs: cannot create %s: %s\n", path.c_str(),
            strerror(errno));
  }
  return f;
}

bool close_out(FILE* f, const std::string& path) {
  if (fclose(f) != 0) {
    fprintf(stderr, "make_inputs: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

// Random bytes, scrubbed across chunk seams by carrying the last three.
bool write_random(FILE* f, Rng* r, uint64_t n, Bytes* buf) {
  buf->resize(kChunk + 3);
  size_t carried = 0;
  while (n > 0) {
    const size_t take = n < kChunk ? static_cast<size_t>(n) : kChunk;
    fill_random(r, buf->data() + carried, take);
    scrub(buf->data(), carried + take, carried);
    if (!write_all(f, buf->data() + carried, take)) return false;
    n -= take;
    const size_t total = carried + take;
    const size_t keep = total < 3 ? total : 3;
    memmove(buf->data(), buf->data() + total - keep, keep);
    carried = keep;
  }
  return true;
}

// Writes DIR/NAME.bin, `gib` GiB of random data holding 1,200 SMFs per GiB
// (some in archives), and DIR/NAME.manifest listing them. The units are
// made twice, first for their sizes, so that memory stays small.
bool write_mixed(uint64_t seed, const std::string& dir, const std::string& name,
                 uint64_t gib) {
  Rng layout = rng_seeded(seed);
  const uint64_t total_size = gib * kMixedSize;
  const int smf_count = static_cast<int>(kSmfCount * gib);
  const int archive_count = static_cast<int>(kArchiveCount * gib);

  // A few archives of several SMFs joined with small junk between, the
  // rest single SMFs; all placed in random order.
  std::vector<int> archive_sizes;
  int in_archives = 0;
  for (int i = 0; i < archive_count; ++i) {
    const int n = static_cast<int>(rng_range(&layout, 5, 25));
    archive_sizes.push_back(n);
    in_archives += n;
  }
  const int singles = smf_count - in_archives;
  const int unit_count = singles + archive_count;
  std::vector<int> unit_smfs(unit_count, 1);
  for (int i = 0; i < archive_count; ++i) {
    int slot;
    do {
      slot = static_cast<int>(rng_range(&layout, 0, unit_count - 1));
    } while (unit_smfs[slot] != 1);
    unit_smfs[slot] = archive_sizes[i];
  }

  const Rng units_layout = layout;
  const Rng units_content = rng_seeded(seed ^ 0x5eed5eed5eed5eedULL);
  Rng content = units_content;
  Bytes unit;
  std::vector<Planted> planted;
  uint64_t unit_bytes = 0;
  for (int u = 0; u < unit_count; ++u) {
    make_unit(&layout, &content, unit_smfs[u], &unit, &planted);
    unit_bytes += unit.size();
  }
  if (unit_bytes >= total_size) {
    fprintf(stderr, "make_inputs: planted SMFs do not fit\n");
    return false;
  }

  // Random gaps before, between and after the units.
  const uint64_t gap_total = total_size - unit_bytes;
  std::vector<uint64_t> weights(unit_count + 1);
  uint64_t weight_sum = 0;
  for (uint64_t& w : weights) {
    w = rng_range(&layout, 1, 1000);
    weight_sum += w;
  }
  std::vector<uint64_t> gaps(unit_count + 1);
  uint64_t gap_used = 0;
  for (int i = 0; i < unit_count; ++i) {
    gaps[i] = gap_total / weight_sum * weights[i];
    gap_used += gaps[i];
  }
  gaps[unit_count] = gap_total - gap_used;

  const std::string path = dir + "/" + name + ".bin";
  const std::string manifest_path = dir + "/" + name + ".manifest";
  FILE* f = open_out(path);
  if (f == nullptr) return false;
  FILE* m = open_out(manifest_path);
  if (m == nullptr) {
    fclose(f);
    return false;
  }
  layout = units_layout;
  content = units_content;
  Rng gap_content = rng_seeded(seed ^ 0x6a09e667f3bcc908ULL);
  Bytes buf;
  uint64_t at = 0;
  bool ok = true;
  for (int u = 0; ok && u <= unit_count; ++u) {
    ok = write_random(f, &gap_content, gaps[u], &buf);
    at += gaps[u];
    if (!ok || u == unit_count) break;
    make_unit(&layout, &content, unit_smfs[u], &unit, &planted);
    for (const Planted& p : planted) {
      fprintf(m, "%" PRIu64 " %" PRIu64 " %016" PRIx64 "\n", at + p.offset,
              p.length, p.hash);
    }
    ok = write_all(f, unit.data(), unit.size());
    at += unit.size();
  }
  ok = close_out(f, path) && ok;
  ok = close_out(m, manifest_path) && ok;
  return ok;
}

// `unit` repeated and cut at `size` bytes.
bool write_flood(const std::string& path, const Bytes& unit, uint64_t size) {
  FILE* f = open_out(path);
  if (f == nullptr) return false;
  Bytes block;
  while (block.size() < kChunk) {
    block.insert(block.end(), unit.begin(), unit.end());
  }
  // Whole units per block, so blocks join seamlessly.
  block.resize(block.size() / unit.size() * unit.size());
  bool ok = true;
  uint64_t left = size;
  while (ok && left > 0) {
    const size_t take = left < block.size() ? left : block.size();
    ok = write_all(f, block.data(), take);
    left -= take;
  }
  return close_out(f, path) && ok;
}

bool write_floods(const std::string& dir) {
  // An acceptable format 1 header with one track and no "MTrk" anywhere: a
  // candidate every 14 bytes.
  const Bytes header = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0, 0x60};
  // The same header, a track tag and its length field, and no end-of-track
  // event anywhere.
  Bytes track = header;
  const Bytes tag = {'M', 'T', 'r', 'k', 0, 0, 0, 0};
  track.insert(track.end(), tag.begin(), tag.end());
  for (uint64_t mib : {16, 64, 256}) {
    const std::string size = std::to_string(mib) + ".bin";
    if (!write_flood(dir + "/hdr" + size, header, mib * kMiB) ||
        !write_flood(dir + "/trk" + size, track, mib * kMiB)) {
      return false;
    }
  }
  return true;
}

// Reads the whole of a file of at most a few hundred KB.
bool read_file(const std::string& path, Bytes* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  out->clear();
  unsigned char tmp[65536];
  size_t n;
  while ((n = fread(tmp, 1, sizeof tmp, f)) > 0) {
    out->insert(out->end(), tmp, tmp + n);
  }
  const bool ok = !ferror(f);
  fclose(f);
  return ok;
}

std::string output_name(const std::string& stem, uint64_t number) {
  char digits[32];
  snprintf(digits, sizeof digits, "%02" PRIu64, number);
  return stem + digits + ".MID";
}

int check_outputs(const std::string& manifest_path, const std::string& outdir,
                  const std::string& stem) {
  FILE* m = fopen(manifest_path.c_str(), "r");
  if (m == nullptr) {
    fprintf(stderr, "make_inputs: cannot read %s\n", manifest_path.c_str());
    return 1;
  }
  uint64_t number = 0;
  uint64_t offset, length, hash;
  int bad = 0;
  Bytes got;
  while (fscanf(m, "%" SCNu64 " %" SCNu64 " %" SCNx64, &offset, &length,
                &hash) == 3) {
    const std::string name = output_name(stem, number);
    if (!read_file(outdir + "/" + name, &got)) {
      fprintf(stderr, "check: %s missing (SMF at %" PRIu64 ")\n", name.c_str(),
              offset);
      ++bad;
    } else if (got.size() != length || fnv1a(got.data(), got.size()) != hash) {
      fprintf(stderr,
              "check: %s differs from the SMF at %" PRIu64
              " (%zu bytes, "
              "expected %" PRIu64 ")\n",
              name.c_str(), offset, got.size(), length);
      ++bad;
    }
    ++number;
    if (bad >= 10) break;
  }
  fclose(m);
  const std::string extra = output_name(stem, number);
  if (bad == 0 && read_file(outdir + "/" + extra, &got)) {
    fprintf(stderr, "check: unexpected output %s\n", extra.c_str());
    ++bad;
  }
  if (bad != 0) return 1;
  printf("%" PRIu64 "\n", number);
  return 0;
}

int usage() {
  fprintf(stderr,
          "usage: make_inputs write SEED DIR\n"
          "       make_inputs dump SEED DIR NAME GIB\n"
          "       make_inputs check MANIFEST OUTDIR STEM\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "write") == 0) {
    char* end = nullptr;
    const uint64_t seed = strtoull(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0') return usage();
    const std::string dir = argv[3];
    return write_mixed(seed, dir, "mixed", 1) && write_floods(dir) ? 0 : 1;
  }
  if (argc == 6 && strcmp(argv[1], "dump") == 0) {
    char* end = nullptr;
    const uint64_t seed = strtoull(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0') return usage();
    const uint64_t gib = strtoull(argv[5], &end, 10);
    if (end == argv[5] || *end != '\0' || gib == 0 || gib > 64) return usage();
    return write_mixed(seed, argv[3], argv[4], gib) ? 0 : 1;
  }
  if (argc == 5 && strcmp(argv[1], "check") == 0) {
    return check_outputs(argv[2], argv[3], argv[4]);
  }
  return usage();
}
