#include "support/large_array.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace vodarurer::support {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kPrefaultBytes = std::size_t(64) << 10;

std::size_t mappedBytes(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace

void* allocateLarge(std::size_t bytes) {
  if (bytes < kMappedArrayBytes) {
    void* memory = std::malloc(bytes ? bytes : 1);
    if (!memory) throw std::bad_alloc();
    return memory;
  }
  // Over-asked by one huge page, so that a huge-page-aligned stretch can be
  // kept and the rest given back: only aligned stretches can be huge pages.
  const std::size_t size = mappedBytes(bytes);
  void* raw = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const auto aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > start) ::munmap(raw, aligned - start);
  if (const std::size_t tail = start + kHugePage - aligned; tail > 0) {
    ::munmap(reinterpret_cast<void*>(aligned + size), tail);
  }
  void* memory = reinterpret_cast<void*>(aligned);
  // Advice only: a system without huge pages, or a kernel older than 5.14
  // for the filling, refuses it, and the pages then come one fault at a time.
  ::madvise(memory, size, MADV_HUGEPAGE);
  ::madvise(memory, size, MADV_POPULATE_WRITE);
  return memory;
}

void prefault(void* memory, std::size_t bytes) noexcept {
  // Below a few pages one call costs what the faults do.
  if (bytes < kPrefaultBytes) return;
  const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(memory);
  const auto first = (start + page - 1) / page * page, end = (start + bytes) / page * page;
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
}

void releaseLarge(void* memory, std::size_t bytes) noexcept {
  if (!memory) return;
  if (bytes < kMappedArrayBytes) {
    std::free(memory);
  } else {
    ::munmap(memory, mappedBytes(bytes));
  }
}

}  // namespace vodarurer::support
