// smfcarve-report: the inventory of every header candidate of a file, as
// smfcarve's scan finds them, on standard output.
#ifndef SMFCARVE_REPORT_REPORT_H_
#define SMFCARVE_REPORT_REPORT_H_

/// Runs the program on its command line (`argv` in UTF-8 or WTF-8) and
/// returns its exit status: 0 when the report is complete, 1 on a
/// failure, 2 on a usage error.
int report_command_line(int argc, char** argv);

#endif  // SMFCARVE_REPORT_REPORT_H_
