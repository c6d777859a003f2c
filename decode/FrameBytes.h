#pragma once
// A compressed frame as the decoders take it: one run of bytes. Where the frame is one fragment
// of encapsulated pixel data that run is the file itself, read in place; where the file splits
// it into several fragments (DICOM PS3.5 A.4), they are joined into one copy.
#include "DICOMdata.h"

#include <cstdint>
#include <span>
#include <vector>

class FrameBytes {
  public:
    // frame: the frame's entry in the frame table; pieces: its fragments when it has several
    // (empty otherwise). What lies outside file is left out. The copy is the thread's own buffer,
    // reused from frame to frame (a fresh allocation of a frame's size costs more in page faults
    // than the copy itself): one FrameBytes a thread at a time.
    FrameBytes(std::span<const std::uint8_t> file, ByteRange frame,
               const std::vector<ByteRange>& pieces);
    FrameBytes(const FrameBytes&) = delete;
    FrameBytes& operator=(const FrameBytes&) = delete;

    // The bytes that hold the frame (the file, or the joined copy), and where in them it lies.
    std::span<const std::uint8_t> file() const { return file_; }
    ByteRange frame() const { return frame_; }

  private:
    std::span<const std::uint8_t> file_;
    ByteRange frame_;
};

// The frame's own bytes in file, as far as file holds them: a code stream goes to its decoder
// without the rest of the file after it.
std::span<const std::uint8_t> frameIn(std::span<const std::uint8_t> file, ByteRange frame);
