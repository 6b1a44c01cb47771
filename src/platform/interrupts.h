// Interrupts of a running program: Ctrl-C (SIGINT), `kill` (SIGTERM) and a closed terminal
// (SIGHUP) are one thing. The first asks the program to stop: a flag it polls at its
// checkpoints, so the running product ends cleanly. A second one ends the program at once,
// after removing every registered temporary (see util/atomic_file.h): no half-written file is
// ever left under a product's name, nor a temporary beside it.
#pragma once

namespace cg {

// Installs the handlers. `first_note` (may be null) is written to stderr at the first
// interrupt; `quit_status` is the exit status of the hard quit at the second. Call once, from
// the main thread, before any worker thread starts.
void CatchInterrupts(const char* first_note, int quit_status);

// True once an interrupt has arrived.
bool InterruptRequested();

}  // namespace cg
