#pragma once

#include <string>

// Interrupts (SIGINT, SIGTERM, SIGHUP) of orlenda-experiment. The first one is noted and the program
// winds down at its own pace: every thread and process stops, and no file is written. A second
// one, or any during the last phase (when the tables are made and written), ends the program at
// once: the temporary files of the outputs are removed and it exits with 128 + the signal's
// number, as a shell reports a process ended by that signal.
namespace Interruption {

// Installs the handlers, except for a signal the program was started with ignored. Also ignores SIGPIPE and SIGXFSZ, so that a closed pipe or a file
// size limit shows as an error of the write that met it, with the system's reason.
void Catch();

// The signal that interrupted the program, or 0.
int Signal();
// 128 + Signal(): the exit code of an interrupted program.
int ExitCode();

// From here on an interrupt ends the program at once; one that came before ends it now.
void EnterLastPhase();

// What the message of an immediate end says after "interrupted; no file written" (such as
// "; the runs finished are kept in 'ck.bin'"); set before the last phase.
void SetEndingNote(const std::string& note);

// From here on the program ends at an interrupt without a word: in a process that does not
// talk to the user, or once the program has said how it ends.
void Silence();

// Ends the program at once as a second interrupt would, after the first has come (the group's
// other processes no longer answer, say).
[[noreturn]] void EndNow();

// Temporary files to remove when the program ends at once. Register returns a slot, or -1 when
// none is free (the caller then cannot write safely and should refuse).
int RegisterTemporary(const std::string& path);
void ForgetTemporary(int slot);

// While one lives, an interrupt is only noted (the outputs are renamed into place whole, or the
// program goes on to its end without them).
class Deferred {
public:
    Deferred();
    ~Deferred();
    Deferred(const Deferred&) = delete;
    Deferred& operator=(const Deferred&) = delete;
};

}  // namespace Interruption
