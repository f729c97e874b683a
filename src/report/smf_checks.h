// What a player will make of an accepted file: whether its chunk lengths
// hold, and whether its tracks read as Standard MIDI File events.
#ifndef SMFCARVE_REPORT_SMF_CHECKS_H_
#define SMFCARVE_REPORT_SMF_CHECKS_H_

#include <cstdint>
#include <vector>

#include "report/byte_window.h"

struct SmfChecks {
  /// The chunk lengths, from the header on, land on each track tag the
  /// scan took in turn and exactly at the end.
  bool chunks_ok;
  StreamOffset chunk_at;    // else: the first chunk whose length is wrong
  uint32_t chunk_declared;  // its length field
  int64_t chunk_implied;    // the length its tags imply
  /// Every track reads as events ending with its one end of track.
  bool events_ok;
  StreamOffset event_at;  // else: where the first problem is
  const char* problem;    // and what it is
};

/// Checks the accepted file [start, end) whose header declares `tracks`
/// (at least 1) tracks, reading it through `window`; `*track_tags` is
/// scratch room. Returns false when reading failed.
bool check_smf(ByteWindow* window, StreamOffset start, StreamOffset end,
               int tracks, std::vector<StreamOffset>* track_tags,
               SmfChecks* checks);

#endif  // SMFCARVE_REPORT_SMF_CHECKS_H_
