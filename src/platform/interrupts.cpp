/*
 * Counts SIGINT, SIGTERM and SIGHUP in one atomic counter, which the handler raises and
 * InterruptRequested polls from ordinary code.
 */
#include "platform/interrupts.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "util/atomic_file.h"

namespace cg {
namespace {

std::atomic<int> g_interrupts{0};
const char* g_first_note = nullptr;
int g_quit_status = 130;

static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free counter");

extern "C" void CgOnInterrupt(int) {
  // The write below may change errno, which the interrupted code could be about to read.
  const int saved_errno = errno;
  // fetch_add gives the count before this signal: 0 lets the first go on to the note, 1 or more
  // exits here.
  if (g_interrupts.fetch_add(1) > 0) {
    RemoveRegisteredTemporaries();
    ::_exit(g_quit_status);
  }
  if (g_first_note != nullptr) {
    [[maybe_unused]] const auto written =
        ::write(STDERR_FILENO, g_first_note, std::strlen(g_first_note));
  }
  errno = saved_errno;
}

}  // namespace

void CatchInterrupts(const char* first_note, int quit_status) {
  // Set before sigaction, because a signal can run the handler as soon as it is installed.
  g_first_note = first_note;
  g_quit_status = quit_status;
  struct sigaction action {};
  action.sa_handler = CgOnInterrupt;
  sigemptyset(&action.sa_mask);
  // While one interrupt is handled the others wait, so the counter sees them in turn.
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaddset(&action.sa_mask, SIGHUP);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    ::sigaction(signal_number, &action, nullptr);
  }
}

bool InterruptRequested() { return g_interrupts.load() > 0; }

}  // namespace cg
