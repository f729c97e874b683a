// Mapped inputs on Windows: a read-only view of the whole file, and the
// guard that turns a page the system cannot read in into a failed read.
#include "platform/map.h"

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "platform/windows/handles.h"

// The bytes of the views mapped now, at most a few (a run maps one input
// at a time), for the exception handler: it runs in the faulting thread,
// in the middle of whatever that thread did, so it takes no lock.
static const int kMostViews = 4;
static std::atomic<uintptr_t> view_start[kMostViews];
static std::atomic<uintptr_t> view_end[kMostViews];

// Returns whether `address` lies in a view mapped now.
static bool in_a_view(uintptr_t address) {
  for (int i = 0; i < kMostViews; ++i) {
    if (address >= view_start[i].load(std::memory_order_acquire) &&
        address < view_end[i].load(std::memory_order_acquire)) {
      return true;
    }
  }
  return false;
}

// Notes the view [start, start + size) in a free slot, if one is left; a
// view not noted is still read, just not guarded against Wine's kind of
// fault (see on_exception).
static void note_view(const void* start, size_t size) {
  const uintptr_t from = reinterpret_cast<uintptr_t>(start);
  for (int i = 0; i < kMostViews; ++i) {
    uintptr_t free_slot = 0;
    if (view_start[i].compare_exchange_strong(free_slot, from)) {
      view_end[i].store(from + size, std::memory_order_release);
      return;
    }
  }
}

static void forget_view(const void* start) {
  const uintptr_t from = reinterpret_cast<uintptr_t>(start);
  for (int i = 0; i < kMostViews; ++i) {
    if (view_start[i].load(std::memory_order_acquire) == from) {
      view_end[i].store(0, std::memory_order_release);
      view_start[i].store(0, std::memory_order_release);
      return;
    }
  }
}

const unsigned char* file_map(int fd, StreamOffset size) {
  if (size <= 0 ||
      static_cast<uint64_t>(size) > static_cast<uint64_t>(SIZE_MAX / 2)) {
    return nullptr;
  }
  HANDLE file = handle_of(fd);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE mapping =
      CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping == nullptr) return nullptr;
  void* view =
      MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(size));
  // The view keeps the mapping object alive until it is unmapped.
  CloseHandle(mapping);
  if (view) note_view(view, static_cast<size_t>(size));
  return static_cast<const unsigned char*>(view);
}

void file_unmap(const unsigned char* map, StreamOffset) {
  forget_view(map);
  UnmapViewOfFile(map);
}

void file_map_release(const unsigned char* map, StreamOffset offset,
                      size_t length) {
  static const uintptr_t page = [] {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return static_cast<uintptr_t>(info.dwPageSize);
  }();
  uintptr_t from = reinterpret_cast<uintptr_t>(map + offset);
  uintptr_t to = from + length;
  from = (from + page - 1) & ~(page - 1);
  to &= ~(page - 1);
  if (to <= from) return;
  // Unlocking pages that are not locked takes them out of the process's
  // working set; the call then reports ERROR_NOT_LOCKED, as expected.
  VirtualUnlock(reinterpret_cast<void*>(from), to - from);
}

// Where a thread reading mapped memory goes back to when a page fails: a
// buffer of __builtin_setjmp, which restores the registers it needs and
// runs no unwinding (the frames it skips own nothing, by contract).
static thread_local void** mapped_read_exit = nullptr;

// Entered in place of the faulting access once the system has finished
// dispatching the exception, on the same thread and stack.
static void leave_mapped_read() {
  void** exit_to = mapped_read_exit;
  mapped_read_exit = nullptr;
  __builtin_longjmp(exit_to, 1);
}

// Returns whether `record` tells of a mapped page that could not be read
// in: Windows raises EXCEPTION_IN_PAGE_ERROR for it; Wine, given SIGBUS
// for a page past the end of a file that shrank, an access violation on
// reading an address inside the view.
static bool is_failed_page_read(const EXCEPTION_RECORD* record) {
  if (record->ExceptionCode == EXCEPTION_IN_PAGE_ERROR) return true;
  return record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION &&
         record->NumberParameters >= 2 &&
         record->ExceptionInformation[0] == 0 &&  // a read
         in_a_view(record->ExceptionInformation[1]);
}

// The first handler of every exception: a page of a guarded read that
// could not be read in (the file shrank, or the disk failed) resumes the
// thread at leave_mapped_read; anything else goes on to the usual
// handlers, and so ends the process as before.
static LONG CALLBACK on_exception(EXCEPTION_POINTERS* exception) {
  // The record first: the thread's own variable may be allocated on its
  // first use, which an exception in an unrelated thread must not do.
  if (!is_failed_page_read(exception->ExceptionRecord) ||
      mapped_read_exit == nullptr) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  CONTEXT* context = exception->ContextRecord;
  // As if called: below the faulting frame, aligned as a call leaves it.
#if defined(_M_X64) || defined(__x86_64__)
  context->Rsp = ((context->Rsp - 256) & ~DWORD64{15}) - 8;
  context->Rip = reinterpret_cast<DWORD64>(&leave_mapped_read);
#else
  context->Esp = ((context->Esp - 256) & ~DWORD{15}) - 4;
  context->Eip = reinterpret_cast<DWORD>(&leave_mapped_read);
#endif
  return EXCEPTION_CONTINUE_EXECUTION;
}

bool file_map_guarded(void (*read_mapped)(void*), void* context) {
  static const bool installed =
      AddVectoredExceptionHandler(1, on_exception) != nullptr;
  if (!installed) {
    read_mapped(context);
    return true;
  }
  void* exit_to[5];
  if (__builtin_setjmp(exit_to) != 0) return false;
  mapped_read_exit = exit_to;
  read_mapped(context);
  mapped_read_exit = nullptr;
  return true;
}
