#pragma once
// The outside libraries decode in a process of their own, one for each thread that decodes,
// started when its first frame needs it and kept for the next frames: the decoder program
// (di_decoder) reads nothing but the code stream it is handed, may open no file, socket or
// program, and is held to the memory budget and a time limit per frame. A damaged stream that
// makes a library write past its buffers, abort or run on ends that process alone: the frame is
// refused with a message saying why, and the next frame starts a new process.
#include "CodecDecode.h"

#include <cstdint>
#include <span>
#include <string>
#include <sys/types.h>

// The code stream decoded in this thread's decoder process into image, as
// decodeCodeStreamInProcess would. False when it does not decode.
bool decodeInDecoderProcess(std::span<const std::uint8_t> stream, const CodeStreamRequest& request,
                            CodecImage& image);

// Where the decoder program lies: beside the running program, or in the folder that the
// installed programs and the build tree keep it in (../lib/di-browser). Empty when it is in
// neither.
std::string decoderProgramPath();

// The most seconds a frame may take (processor time in the decoder, and time waited for its
// answer); 60 unless set. For hosts and tests.
void setDecoderSecondsPerFrame(int seconds);

// The process id of this thread's decoder process; 0 while none runs. For tests.
pid_t decoderProcessOfThisThread();
