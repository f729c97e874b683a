// smfcarve-report's command line: its words read into the options of a
// run, or into what to do instead (help, version, a usage error).
#ifndef SMFCARVE_REPORT_OPTIONS_H_
#define SMFCARVE_REPORT_OPTIONS_H_

#include <string>
#include <vector>

#include "report/digest.h"
#include "report/range.h"
#include "report/records.h"

/// The program's name, as its messages and its DFXML give it.
const char kReportProgram[] = "smfcarve-report";

/// What the command line asks for.
enum class ReportAction { Run, Merge, Help, Version, UsageError };

struct ReportOptions {
  ReportAction action;
  std::string usage_error;  // UsageError: what is wrong, in a few words
  ReportFormat format;
  std::vector<DigestKind> digest_kinds;  // in the order listed, once each
  bool salvage;                          // --salvage
  std::vector<std::string> paths;        // the FILEs in order (Merge: REPORTs)
  RangeRequest range;                    // --range or --shard
  bool extract;              // --extract: the accepted files are written
  std::string extract_dir;   // into this directory, as given
  std::string command_line;  // the program's name and every word after it
};

/// Reads the words argv[1..argc) (argv[0] is not read). The first of
/// --help, --version and a usage error, in the words' order, decides the
/// action; a missing FILE is an error once every word is read, and so is
/// a DFXML report or a range on several. After "--", every word is a
/// FILE; so is "-". With --merge anywhere before "--", the action is
/// Merge and every FILE is a REPORT.
ReportOptions parse_report_options(int argc, char** argv);

/// The text --help writes.
const char* report_help();

#endif  // SMFCARVE_REPORT_OPTIONS_H_
