/*
 * Manages one private anonymous mapping whose protection alternates: writable() maps it or reopens
 * it for writing, seal() makes it executable, and sealed_ tells the next writable() whether an
 * mprotect is needed.
 */
#include "sim/jit_memory.h"

#include <sys/mman.h>

namespace sim::engine {

CodeMemory::~CodeMemory() {
  if (base_ != nullptr) munmap(base_, size_);
}

uint8_t* CodeMemory::writable(size_t size) {
  if (base_ != nullptr && size > size_) {
    munmap(base_, size_);
    // Cleared before the new mmap, so that a failure there leaves nothing for the destructor to
    // unmap twice.
    base_ = nullptr;
  }
  if (base_ == nullptr) {
    // Pages not written stay unbacked, so a generous size costs only address space.
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    base_ = static_cast<uint8_t*>(p);
    size_ = size;
    sealed_ = false;
    return base_;
  }
  if (sealed_) {
    if (mprotect(base_, size_, PROT_READ | PROT_WRITE) != 0) return nullptr;
    sealed_ = false;
  }
  return base_;
}

bool CodeMemory::seal() {
  if (base_ == nullptr) return false;
  if (mprotect(base_, size_, PROT_READ | PROT_EXEC) != 0) return false;
  sealed_ = true;
  return true;
}

}  // namespace sim::engine
