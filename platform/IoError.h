#pragma once
// The run-time I/O error: a failed open, or a read past the end where a reader says it raises.
// It ends the command that raised it; the window (or the tool) shows its text.
#include <stdexcept>

class IoError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What a command that ran out of memory (an allocation the budget did not foresee) reports.
inline constexpr const char* outOfMemoryMessage = "Not enough memory for this image.";
