// progressctl's exit codes.
#pragma once

// Scripts branch on these. docs/progressctl.md, docs/README.txt and the
// usage list them; tests/docs/check_doc_tables.py reads them from here.
enum ExitCode {
    kDone = 0,
    kNoDisplay = 1,      // none running, not the one addressed, or it ended
    kBadUsage = 2,
    kTimedOut = 3,       // no answer in time, or a queue that stayed full
    kAmbiguous = 4,      // several displays and no --pid
    kAccessDenied = 5,   // the display runs at a higher integrity level
    kOutputFailed = 6,   // standard output could not be written
    kRunFailed = 125,    // run: progressctl's own failure, as GNU env and timeout say
    kCannotRun = 126,    // run: the program was found but cannot be started
    kNotFound = 127,     // run: no such program
    kConsoleClosed = 129,
    kInterrupted = 130,  // Ctrl+C or Ctrl+Break
    kSessionEnded = 143, // log-off or shut-down
};

// zenity's --timeout ran out: zenity's own code for it, which its scripts
// test, and which happens to be kAccessDenied's.
const int kZenityTimedOut = 5;
