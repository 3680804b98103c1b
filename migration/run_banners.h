// The lines that open and close every run in the migration log, written by
// regate and by regatectl apply alike, so that both make runs of one form.

#ifndef REGATE_MIGRATION_RUN_BANNERS_H_
#define REGATE_MIGRATION_RUN_BANNERS_H_

// The log a run writes when none is named.
extern const char kDefaultLogPath[];

// Logs the start banner of the build's gateway family (the tolgate banner
// for any family that is not zebgate).
void LogStartBanner();

// Logs the end banner.
void LogEndBanner();

#endif  // REGATE_MIGRATION_RUN_BANNERS_H_
