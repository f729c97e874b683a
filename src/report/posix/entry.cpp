// smfcarve-report's entry point where the command line comes in bytes.
#include "report/report.h"

int main(int argc, char** argv) { return report_command_line(argc, argv); }
