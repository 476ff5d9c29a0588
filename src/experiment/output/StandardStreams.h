#pragma once

// Standard input, output and error that were closed when the program started (`>&-`). Each is
// opened on /dev/null at once, before anything else opens a descriptor, so that nothing the
// program opens for itself (a file, a descriptor of a library) takes number 0, 1 or 2 and is
// written to by mistake as if it were a standard stream; an output asked to go to a standard
// stream that was closed is refused instead ("Bad file descriptor").
namespace StandardStreams {

// Call first thing in main, before any thread or library starts.
void GuardClosed();

// Whether descriptor 0, 1 or 2 was closed at the start.
bool WasClosed(int descriptor);

}  // namespace StandardStreams
