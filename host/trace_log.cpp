#include "host/trace_log.h"

#include <time.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace host {
namespace {

enum class Kind : std::uint32_t { Frame, Audio, Underrun, Key };

struct Record {
  // ticket + 1 once the record is written; the reader frees it by storing 0.
  std::atomic<std::uint64_t> ready{0};
  Kind kind = Kind::Frame;
  std::uint64_t time = 0;
  std::int64_t a = 0, b = 0, c = 0;
};

constexpr std::size_t kCapacity = 8192;

struct Trace {
  std::atomic<bool> enabled{false};
  std::atomic<std::uint64_t> head{0};  // next ticket to hand out
  std::atomic<std::uint64_t> tail{0};  // next ticket to write out
  std::atomic<std::uint64_t> dropped{0};
  std::array<Record, kCapacity> ring;

  std::mutex fileMutex;  // the file and the reading side
  std::FILE* file = nullptr;
};

Trace& trace() {
  static Trace instance;
  return instance;
}

// Several writers: a ticket is taken only while the ring has room for it, so
// no writer ever waits for the reader or for another writer.
void Put(Kind kind, std::uint64_t time, std::int64_t a, std::int64_t b, std::int64_t c) {
  Trace& t = trace();
  if (!t.enabled.load(std::memory_order_acquire)) return;
  std::uint64_t ticket = t.head.load(std::memory_order_relaxed);
  do {
    // A ticket read before the reader moved on may lie behind the tail; its
    // exchange fails and brings the current one.
    const std::uint64_t tail = t.tail.load(std::memory_order_acquire);
    if (ticket >= tail && ticket - tail >= kCapacity) {
      t.dropped.fetch_add(1, std::memory_order_relaxed);
      return;
    }
  } while (!t.head.compare_exchange_weak(ticket, ticket + 1, std::memory_order_acq_rel));
  Record& r = t.ring[ticket % kCapacity];
  r.kind = kind;
  r.time = time;
  r.a = a;
  r.b = b;
  r.c = c;
  r.ready.store(ticket + 1, std::memory_order_release);
}

void WriteRecord(std::FILE* file, const Record& r) {
  switch (r.kind) {
    case Kind::Frame:
      std::fprintf(file, "frame %" PRIu64 " %" PRId64 " %" PRId64 "\n", r.time, r.a, r.b);
      break;
    case Kind::Audio:
      std::fprintf(file, "audio %" PRIu64 " %" PRId64 " %" PRId64 " %" PRId64 "\n", r.time, r.a,
                   r.b, r.c);
      break;
    case Kind::Underrun:
      std::fprintf(file, "underrun %" PRIu64 " %" PRId64 "\n", r.time, r.a);
      break;
    case Kind::Key:
      std::fprintf(file, "key %" PRIu64 " %" PRId64 "\n", r.time, r.a);
      break;
  }
}

// With fileMutex held. Stops at the first record still being written.
void WriteWaitingLocked(Trace& t) {
  std::uint64_t ticket = t.tail.load(std::memory_order_relaxed);
  for (;;) {
    Record& r = t.ring[ticket % kCapacity];
    if (r.ready.load(std::memory_order_acquire) != ticket + 1) break;
    if (t.file != nullptr) WriteRecord(t.file, r);
    r.ready.store(0, std::memory_order_relaxed);
    ++ticket;
    t.tail.store(ticket, std::memory_order_release);
  }
  if (t.file != nullptr) std::fflush(t.file);
}

}  // namespace

bool StartTrace(const std::string& path, std::string& error) {
  Trace& t = trace();
  std::lock_guard lock(t.fileMutex);
  if (t.file != nullptr) {
    error = "a trace is already being written";
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    error = "cannot create trace file " + path + ": " + std::strerror(errno);
    return false;
  }
  t.file = file;
  t.dropped = 0;
  t.enabled.store(true, std::memory_order_release);
  return true;
}

void StopTrace() {
  Trace& t = trace();
  std::lock_guard lock(t.fileMutex);
  t.enabled.store(false, std::memory_order_release);
  WriteWaitingLocked(t);
  if (t.file == nullptr) return;
  if (const std::uint64_t dropped = t.dropped.load(); dropped != 0) {
    std::fprintf(t.file, "dropped %" PRIu64 "\n", dropped);
  }
  std::fclose(t.file);
  t.file = nullptr;
}

bool TraceEnabled() {
  return trace().enabled.load(std::memory_order_relaxed);
}

void TraceFrame(std::uint64_t shownMicros, std::int32_t tick, std::int32_t nextSyllable) {
  Put(Kind::Frame, shownMicros, tick, nextSyllable, 0);
}

void TraceAudioBuffer(std::uint64_t heardMicros, std::int64_t firstFrame, std::int32_t firstTick,
                      std::int32_t endTick) {
  Put(Kind::Audio, heardMicros, firstFrame, firstTick, endTick);
}

void TraceUnderrun(std::uint32_t count) {
  if (TraceEnabled()) Put(Kind::Underrun, MonotonicMicros(), count, 0, 0);
}

void TraceKey(std::int32_t code) {
  if (TraceEnabled()) Put(Kind::Key, MonotonicMicros(), code, 0, 0);
}

void TraceSong(const std::string& path) {
  Trace& t = trace();
  if (!TraceEnabled()) return;
  std::lock_guard lock(t.fileMutex);
  WriteWaitingLocked(t);
  if (t.file == nullptr) return;
  std::string shown = path;
  for (char& c : shown) {
    if (c == '\n' || c == '\r') c = ' ';  // one line per record
  }
  std::fprintf(t.file, "song %" PRIu64 " %s\n", MonotonicMicros(), shown.c_str());
  std::fflush(t.file);
}

void FlushTrace() {
  Trace& t = trace();
  if (!TraceEnabled()) return;
  std::lock_guard lock(t.fileMutex);
  WriteWaitingLocked(t);
}

}  // namespace host
