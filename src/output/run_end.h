// How a run's outputs ended: the driver turns it into the run's message
// and status.
#ifndef SMFCARVE_OUTPUT_RUN_END_H_
#define SMFCARVE_OUTPUT_RUN_END_H_

enum class RunEnd {
  Complete,           // every output written; status 0 once the scan ends
  CannotOpenOutput,   // status 1
  CannotWriteOutput,  // status 1, incomplete output removed
  CannotReadInput,    // status 1, incomplete output removed
  NoMemory,           // status 1
};

#endif  // SMFCARVE_OUTPUT_RUN_END_H_
