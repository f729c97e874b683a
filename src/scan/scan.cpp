#include "scan/scan.h"

#include <cstring>

#include "scan/evaluate.h"
#include "scan/evaluate_walk.h"

// Runs of candidates worked out per slice, from its first headers on. The
// scan enters a slice at the first header after the last evaluation that
// began before it, nearly always one of the first few; where runs are
// interleaved (a flood of headers 14 bytes apart evaluates every other
// one) a run from each of the first few covers the ways in. Each run
// takes at most one pass over the slice's tags.
static const size_t kEntryRuns = 4;

static StreamOffset hit_offset(const SliceIndex* slice, size_t hit) {
  return slice->start + slice->hits[hit].offset;
}

SMFCARVE_LINE_ALIGNED void work_out_slice_outcomes(SliceIndex* slice) {
  const size_t count = slice->hit_count;
  const StreamOffset start = slice->start;
  const TagHit* hits = slice->hits;
  unsigned char* states = slice->header_states;
  HeaderOutcome* outcomes = slice->outcomes;
  memset(states, kHeaderUnknown, count);
  size_t entries = 0;
  for (size_t entry = 0; entry < count && entries < kEntryRuns; ++entry) {
    if (hits[entry].kind != TagKind::Header) continue;
    ++entries;
    if (states[entry] != kHeaderUnknown) continue;
    // The cursor on the entry's header: the candidates of the run follow
    // as the scan would find them, each the first header at or after the
    // previous one's resume position.
    Walk walk = walk_over_slice(slice, entry);
    Tag tag = {start + hits[entry].offset, TagKind::Header};
    HeaderOutcome* previous = nullptr;
    for (;;) {
      // The hit of the header at hand.
      const size_t header = static_cast<size_t>(walk.at - hits);
      if (previous) previous->link = static_cast<int32_t>(header);
      if (states[header] != kHeaderUnknown) break;  // met an earlier run
      Tag next = {kNotFound, TagKind::Header};
      CandidateOutcome outcome =
          evaluate_at_candidate<false>(&walk, tag, &next);
      if (outcome.kind == CandidateKind::EndOfData) {
        // It needs the tags after the slice, or the input ends in it.
        states[header] = kHeaderUnfinished;
        break;
      }
      HeaderOutcome& out = outcomes[header];
      states[header] = outcome.kind == CandidateKind::Accepted
                           ? kHeaderAccepted
                           : kHeaderRejected;
      out.link = -1;
      out.resume = static_cast<uint32_t>(outcome.resume - start);
      previous = &out;
      if (next.offset != kNotFound) {
        tag = next;
      } else if (walk_to_candidate<false>(&walk, outcome.resume, &tag) !=
                 TagPeek::Found) {
        break;  // no header of the slice at or after it
      }
    }
  }
  // A candidate's successor comes after it, so from the last hit back
  // each successor's shortcut is known when it is needed.
  // The links turn into shortcuts in place.
  for (size_t header = count; header-- > 0;) {
    HeaderOutcome& out = outcomes[header];
    const unsigned char state = states[header];
    if (state == kHeaderUnfinished) {
      out.link = static_cast<int32_t>(header);
    } else if (state != kHeaderUnknown) {
      int32_t next = out.link;
      // Never through a header that was not worked out: the scan goes on
      // from the resume position and evaluates that one itself.
      if (next >= 0 && states[next] == kHeaderUnknown) next = -1;
      out.link = state == kHeaderAccepted || next < 0
                     ? static_cast<int32_t>(header)
                     : outcomes[next].link;
    }
  }
  slice->worked_out = true;
}

// Follows the candidates worked out from the header at hit `header` of the
// current slice to the first accepted one, reporting its extent, or to
// where they leave what was worked out, and returns where the scan goes
// on.
static StreamOffset follow_run(const SliceIndex* slice, size_t header,
                               const ExtentSink& sink) {
  const size_t stop = static_cast<size_t>(slice->outcomes[header].link);
  const unsigned char state = slice->header_states[stop];
  if (state == kHeaderUnfinished) return hit_offset(slice, stop);
  const StreamOffset resume = slice->start + slice->outcomes[stop].resume;
  if (state == kHeaderAccepted) {
    sink.extent(sink.context, hit_offset(slice, stop), resume);
  }
  return resume;
}

// How a scan that met the end of the data ended: by the input's end, or
// by a failure to read it.
static ScanEnd scan_end(TagStream* tags) {
  Tag tag;
  return tag_stream_peek(tags, &tag) == TagPeek::Failed ? ScanEnd::ReadFailed
                                                        : ScanEnd::EndOfData;
}

ScanEnd scan_extents(TagStream* tags, const ExtentSink& sink) {
  StreamOffset position = 0;
  StreamOffset reported_at = -1;
  for (;;) {
    bool followed = false;
    if (tag_stream_works_out_ahead(tags)) {
      size_t header;
      if (tag_stream_seek_header(tags, position, &header) == TagPeek::Found) {
        const SliceIndex* slice = tags->current;
        if (slice->worked_out &&
            (slice->header_states[header] == kHeaderRejected ||
             slice->header_states[header] == kHeaderAccepted)) {
          position = follow_run(slice, header, sink);
          followed = true;
        }
      }
    }
    if (!tag_stream_works_out_ahead(tags)) {
      // Nothing is worked out ahead: the candidates of a slice in one go.
      if (evaluate_candidates(tags, &position, sink.extent, sink.context) ==
          CandidateKind::EndOfData) {
        return scan_end(tags);
      }
    } else if (!followed) {
      // Also where the seek found the end or a failure: the evaluation
      // meets it again and ends the run.
      CandidateOutcome outcome = evaluate_candidate(tags, position);
      if (outcome.kind == CandidateKind::EndOfData) {
        return scan_end(tags);
      }
      if (outcome.kind == CandidateKind::Accepted) {
        sink.extent(sink.context, outcome.start, outcome.end);
      }
      position = outcome.resume;
    }
    // Once per slice: floods bring millions of rejections.
    if (tags->next_start != reported_at) {
      reported_at = tags->next_start;
      sink.moved_on(sink.context, position);
    }
  }
}
