#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

// Arrays of a few megabytes that live for one pass over a large input (the
// zone listing's names and its table of names seen). Taken from the heap,
// every pass would fill them one 4 KiB page fault at a time, since freeing
// them gives the pages back; at 100k zones that was a fifth of the
// listing's time. From a size on, they are mapped straight from the kernel instead:
// in huge pages where the system allows them, filled in one call, and given
// back whole when the array goes.
namespace vodarurer::support {

// From this size on, an array is mapped; below it, it comes from the heap.
inline constexpr std::size_t kMappedArrayBytes = std::size_t(2) << 20;

// Raw memory of at least `bytes`, mapped when that is kMappedArrayBytes or
// more; throws std::bad_alloc when there is none.
void* allocateLarge(std::size_t bytes);
void releaseLarge(void* memory, std::size_t bytes) noexcept;

// Has the kernel fill the pages of a stretch about to be written (a
// container's reserved room, say) in one call rather than one fault per
// page; nothing for a stretch of a few pages.
void prefault(void* memory, std::size_t bytes) noexcept;

struct LargeRelease {
  std::size_t bytes = 0;
  void operator()(void* memory) const noexcept { releaseLarge(memory, bytes); }
};

// Elements are left uninitialised, as with std::make_unique_for_overwrite.
template <class T>
  requires std::is_trivially_copyable_v<T>
using LargeArray = std::unique_ptr<T[], LargeRelease>;

template <class T>
  requires std::is_trivially_copyable_v<T>
LargeArray<T> newLargeArray(std::size_t count) {
  const std::size_t bytes = count * sizeof(T);
  return LargeArray<T>(static_cast<T*>(allocateLarge(bytes)), LargeRelease{bytes});
}

}  // namespace vodarurer::support
