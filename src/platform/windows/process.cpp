// The process on Windows: standard descriptors, console stop events, the
// processors of its affinity mask.
#include "platform/process.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>

#include "platform/windows/handles.h"

unsigned long process_id() { return GetCurrentProcessId(); }

bool open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (_get_osfhandle(fd) != -1) continue;
    HANDLE handle =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, kShareMode, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    int opened = descriptor_for(handle, _O_RDWR);
    if (opened < 0) return false;
    if (opened != fd) {
      bool placed = _dup2(opened, fd) == 0;
      _close(opened);
      if (!placed) return false;
    }
  }
  return true;
}

bool descriptor_is_open(int fd) { return _get_osfhandle(fd) != -1; }

static void (*stop_cleanup)() = nullptr;

// Runs on a thread of its own. Returning FALSE hands the event on to the
// default handler, which ends the process as the event would.
static BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      stop_cleanup();
      break;
    default:
      break;
  }
  return FALSE;
}

void on_stop_request(void (*cleanup)()) {
  stop_cleanup = cleanup;
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

// The first stop event plus one, for a run that ends itself; 0 before it.
static std::atomic<int> first_stop_event(0);

// As on_console_event, but the first stop event is only noted.
static BOOL WINAPI on_deferred_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT: {
      int none = 0;
      if (first_stop_event.compare_exchange_strong(
              none, static_cast<int>(event) + 1)) {
        return TRUE;
      }
      stop_cleanup();
      break;
    }
    default:
      break;
  }
  return FALSE;
}

void on_stop_request_deferred(void (*cleanup)()) {
  stop_cleanup = cleanup;
  SetConsoleCtrlHandler(on_deferred_console_event, TRUE);
}

int stop_requested() { return first_stop_event.load(); }

void end_as_stop_requested(int) {
  stop_cleanup();
  // The status the default handler ends a process with on these events.
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

void wait_for_the_end() {
  for (;;) Sleep(INFINITE);
}

void pause_briefly() { Sleep(1); }

void ignore_write_signals() {}

unsigned processors_allowed() {
  // The mask covers the one processor group the process runs in. A
  // process whose threads run in several groups (as Windows 11 lets them
  // on hosts of more than 64 processors) gets empty masks instead, and
  // may then run on every processor of every group.
  DWORD_PTR process_mask = 0, system_mask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask,
                             &system_mask)) {
    unsigned count = 0;
    for (; process_mask != 0; process_mask &= process_mask - 1) ++count;
    if (count > 0) return count;
  }
  DWORD all = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return all > 0 ? all : 1;
}
