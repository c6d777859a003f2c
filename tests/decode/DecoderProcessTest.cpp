// The decoder process: the outside libraries decode in it, under a seccomp filter; what makes
// them fault, abort or hang ends that process alone, with a message, and the next frame decodes.
#include "DecoderProcess.h"
#include "CodecDecode.h"
#include "Corpus.h"
#include "FixtureStream.h"
#include "Messages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Decodes a 64 × 64 grey 8-bit JPEG 2000 frame, as the loader does.
bool decodesGoodFrame() {
    static const Bytes good = fixtureStream("j2k_lossy8.dcm");
    CodecImage image;
    Bytes frame(64 * 64);
    return decodeWithCodec(good, frame, 64 * 64, image, 0, 64 * 64) &&
           std::string(image.codec) == "JPEG-2000/OpenJPEG";
}

const std::string refused = ": the frame is not shown.";

} // namespace

TEST(DecoderProcess, TheSandboxRefusesFilesSocketsAndPrograms) {
    const std::string program = decoderProgramPath();
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(std::system((program + " --check-sandbox").c_str()), 0);
}

// Streams on which OpenJPH writes past its heap buffers or fails an assertion (which aborts the
// decoder): each is refused, and this process goes on decoding good frames.
TEST(DecoderProcess, StreamsThatMakeALibraryFaultAreRefusedAndTheViewerGoesOn) {
    const std::string faults = std::string(DIB_FUZZ_REGRESSIONS) + "/htj2k/";
    for (const char* name : {"damaged_packet_header_overflows_in_openjph_precinct_parse",
                             "damaged_packet_header_overflows_in_openjph_precinct_parse_2",
                             "damaged_code_block_fails_an_openjph_assertion",
                             "main_header_corrupting_openjph_heap", "unknown_progression_order"}) {
        const Bytes stream = readWholeFile(faults + name);
        ASSERT_FALSE(stream.empty()) << name;
        ScopedMessageRecorder messages;
        CodecImage image;
        Bytes frame(2 * 64 * 48, 0x66);
        EXPECT_FALSE(decodeWithCodec(stream, frame, std::int64_t(frame.size()), image, 0, 0))
            << name;
        EXPECT_EQ(frame, Bytes(2 * 64 * 48, 0x66)) << name;
        for (const std::string& message : messages.messages())
            EXPECT_TRUE(message.starts_with("The image decoder stopped on this frame (") &&
                        message.ends_with(refused))
                << name << ": " << message;
        EXPECT_TRUE(decodesGoodFrame()) << "after " << name;
    }
}

TEST(DecoderProcess, ADecoderEndedMidFrameRefusesThatFrameAndIsStartedAgain) {
    ASSERT_TRUE(decodesGoodFrame());
    const pid_t first = decoderProcessOfThisThread();
    ASSERT_GT(first, 0);
    // Stopped, the decoder takes the request but cannot answer it until it is killed.
    ASSERT_EQ(::kill(first, SIGSTOP), 0);
    std::thread killer([first] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(first, SIGKILL);
    });
    {
        ScopedMessageRecorder messages;
        EXPECT_FALSE(decodesGoodFrame());
        EXPECT_EQ(
            messages.messages(),
            std::vector<std::string>{"The image decoder stopped on this frame (Killed)" + refused});
    }
    killer.join();
    EXPECT_TRUE(decodesGoodFrame());
    EXPECT_NE(decoderProcessOfThisThread(), first);

    // Ended between frames, it is replaced before the next one, which says nothing.
    const pid_t second = decoderProcessOfThisThread();
    ASSERT_EQ(::kill(second, SIGKILL), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ScopedMessageRecorder messages;
    EXPECT_TRUE(decodesGoodFrame());
    EXPECT_TRUE(messages.messages().empty());
}

TEST(DecoderProcess, ADecoderThatGivesNoAnswerInTimeIsEndedAndReplaced) {
    ASSERT_TRUE(decodesGoodFrame());
    const pid_t silent = decoderProcessOfThisThread();
    ASSERT_EQ(::kill(silent, SIGSTOP), 0);
    setDecoderSecondsPerFrame(1);
    {
        ScopedMessageRecorder messages;
        EXPECT_FALSE(decodesGoodFrame());
        EXPECT_EQ(messages.messages(),
                  std::vector<std::string>{
                      "The image decoder gave no answer on this frame within 1 s" + refused});
    }
    setDecoderSecondsPerFrame(60);
    EXPECT_TRUE(decodesGoodFrame());
    EXPECT_NE(decoderProcessOfThisThread(), silent);
}
