// Memory for generated code: mapped writable while the code is written into it,
// then read and execute only; never writable and executable at once. Internal to
// the engine.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim::engine {

class CodeMemory {
 public:
  CodeMemory() = default;
  ~CodeMemory();
  CodeMemory(const CodeMemory&) = delete;
  CodeMemory& operator=(const CodeMemory&) = delete;

  // `size` bytes to write code into, mapped on first use and kept (made writable
  // again, not executable, for a later compilation); null when the system refuses
  // the mapping or the change of protection.
  uint8_t* writable(size_t size);
  // The code written becomes read and execute only; false when the system refuses.
  bool seal();

 private:
  uint8_t* base_ = nullptr;
  size_t size_ = 0;
  bool sealed_ = false;
};

}  // namespace sim::engine
