// Putting together the JSON Lines reports of the ranges of one input
// (--merge): checked to tile the input, written out as the report of the
// whole input.
#ifndef SMFCARVE_REPORT_MERGE_H_
#define SMFCARVE_REPORT_MERGE_H_

#include <string>
#include <vector>

/// Reads the reports at `paths` (each from one range of the same input, in
/// any order), checks that each is complete and that their ranges tile
/// the input with no gap or overlap, and writes to standard output the
/// whole input's report: the first range's run record, every record in
/// input order with the accepted ones numbered across the ranges, and one
/// summary. Returns 0; 1 with a message on standard error naming what is
/// missing, overlapping or unreadable, or when writing failed.
int merge_reports(const std::vector<std::string>& paths);

#endif  // SMFCARVE_REPORT_MERGE_H_
