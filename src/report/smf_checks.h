// What a player will make of an accepted file: whether its chunk lengths
// hold, and whether its tracks read as Standard MIDI File events.
#ifndef SMFCARVE_REPORT_SMF_CHECKS_H_
#define SMFCARVE_REPORT_SMF_CHECKS_H_

#include <cstdint>
#include <vector>

#include "report/byte_window.h"

/// Where players read on past SMF 1.0, which has meta and system
/// exclusive events cancel running status: they carry it on, and the check
/// takes it as they do, noting it.
enum class SmfNoteKind { RunningAfterMeta, RunningAfterSysex };
const int kSmfNoteKinds = 2;

/// The note for `kind`: "running status after a meta event".
const char* smf_note_text(SmfNoteKind kind);

/// The first place a deviation of one kind shows, and how often it does.
struct SmfNote {
  StreamOffset at;  // the data byte read with the carried status
  uint64_t count;   // 0: none
};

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
  /// Deviations from SMF 1.0 the events check accepts, by SmfNoteKind.
  SmfNote notes[kSmfNoteKinds];
};

/// Whether `checks` holds any note.
bool smf_checks_have_notes(const SmfChecks& checks);

/// Checks the accepted file [start, end) whose header declares `tracks`
/// (at least 1) tracks, reading it through `window`; `*track_tags` is
/// scratch room. Returns false when reading failed.
bool check_smf(ByteWindow* window, StreamOffset start, StreamOffset end,
               int tracks, std::vector<StreamOffset>* track_tags,
               SmfChecks* checks);

#endif  // SMFCARVE_REPORT_SMF_CHECKS_H_
