#include "report/file_work.h"

#include <new>

#include "output/extent_copy.h"
#include "report/extract.h"

bool read_header_fields(ByteWindow* window, StreamOffset start,
                        HeaderFields* fields) {
  const unsigned char* bytes;
  const long long got = byte_window_get(window, start, 14, &bytes);
  if (got < 0) return false;
  fields->has_counts = got >= 12;
  fields->has_division = got >= 14;
  fields->format = fields->has_counts ? bytes[8] << 8 | bytes[9] : 0;
  fields->tracks =
      fields->has_counts ? static_cast<int16_t>(bytes[10] << 8 | bytes[11]) : 0;
  fields->division = fields->has_division ? bytes[12] << 8 | bytes[13] : 0;
  return true;
}

// The digests of [start, end) into result->digests.
static void digest_extent(ByteWindow* window,
                          const std::vector<DigestKind>& kinds,
                          StreamOffset start, StreamOffset end,
                          FileResult* result) {
  const size_t count = kinds.size();
  result->digests.resize(count);
  if (count == 0) return;
  std::vector<Digest*> digests(count, nullptr);
  bool ok = true;
  for (size_t i = 0; i < count; ++i) {
    digests[i] = digest_begin(kinds[i]);
    if (!digests[i]) ok = false;
  }
  for (StreamOffset at = start; ok && at < end;) {
    size_t wanted = static_cast<size_t>(end - at);
    if (wanted > window->capacity) wanted = window->capacity;
    const unsigned char* bytes;
    const long long got = byte_window_get(window, at, wanted, &bytes);
    if (got <= 0) {
      result->read_failed = true;
      break;
    }
    for (size_t i = 0; i < count; ++i) {
      if (!digest_update(digests[i], bytes, static_cast<size_t>(got))) {
        ok = false;
      }
    }
    at += got;
  }
  for (size_t i = 0; i < count; ++i) {
    if (digests[i] && !digest_finish(digests[i], &result->digests[i])) {
      ok = false;
    }
  }
  if (!ok) result->digest_failed = true;
}

bool file_work_open(FileWork* work, const InputFile* input, bool extract) {
  if (extract) {
    work->copy_buffer.reset(new (std::nothrow) unsigned char[kCopyBufferSize]);
    if (!work->copy_buffer) return false;
  }
  return byte_window_open(&work->window, input, kFileWindowSize);
}

// Extracts the accepted file [start, end) as work_on_file does.
static void extract_file(FileWork* work, StreamOffset start, StreamOffset end,
                         FileResult* result) {
  const ExtractEnd extracted =
      extract_extent(work->window.input, work->copy_buffer.get(), start, end,
                     extracted_name(start), &result->extract_error);
  if (extracted == ExtractEnd::CannotReadInput) result->read_failed = true;
  if (extracted == ExtractEnd::CannotWrite) result->extract_failed = true;
}

void work_on_file(FileWork* work, const std::vector<DigestKind>& kinds,
                  StreamOffset start, StreamOffset end, FileResult* result) {
  result->read_failed = false;
  result->digest_failed = false;
  result->extract_failed = false;
  result->extract_error = 0;
  if (!read_header_fields(&work->window, start, &result->fields)) {
    result->read_failed = true;
    return;
  }
  digest_extent(&work->window, kinds, start, end, result);
  if (result->read_failed || result->digest_failed) return;
  if (!check_smf(&work->window, start, end, result->fields.tracks,
                 &work->track_tags, &result->checks)) {
    result->read_failed = true;
    return;
  }
  if (work->copy_buffer) extract_file(work, start, end, result);
}
