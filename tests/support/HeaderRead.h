#pragma once
// One header read by a research reader, as its tests want it: the messages recorded, the
// question answered, and all the reader leaves kept in one record. Header-only, so that the
// test support library need not link the readers.
#include "DICOMdata.h"
#include "Messages.h"
#include "TemporaryFolder.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// What a read leaves: the file name as the reader left it (the data file, for readers that
// name one), the record, the two flags, the messages shown, and the reader's verdict when it
// returns one.
struct HeaderRead {
    std::string fileName;
    DICOMdata image;
    bool headerOK = false;
    bool imageOK = false;
    std::vector<std::string> messages;
    std::optional<bool> returned;
};

// Runs reader(fileName, image, headerOK, imageOK), any readXHeader, on the state in start, so
// that a test can preset what the reader must reset; an OK/Abort question gets answerOk.
template <class Reader>
HeaderRead readHeader(Reader reader, HeaderRead start, bool answerOk = true) {
    HeaderRead read = std::move(start);
    ScopedMessageRecorder recorder(answerOk);
    if constexpr (std::is_void_v<
                      std::invoke_result_t<Reader, std::string&, DICOMdata&, bool&, bool&>>)
        reader(read.fileName, read.image, read.headerOK, read.imageOK);
    else
        read.returned = reader(read.fileName, read.image, read.headerOK, read.imageOK);
    read.messages = recorder.messages();
    return read;
}

template <class Reader> HeaderRead readHeader(Reader reader, std::string fileName) {
    HeaderRead start;
    start.fileName = std::move(fileName);
    return readHeader(reader, std::move(start));
}

// Writes bytes as name into a folder of its own, reads that file, and removes the folder: the
// name kept in the result no longer exists.
template <class Reader>
HeaderRead readWrittenHeader(Reader reader, const std::string& name,
                             std::span<const std::uint8_t> bytes, bool answerOk = true) {
    TemporaryFolder folder;
    HeaderRead start;
    start.fileName = folder.write(name, bytes);
    return readHeader(reader, std::move(start), answerOk);
}

template <class Reader>
HeaderRead readWrittenHeader(Reader reader, const std::string& name, std::string_view text) {
    return readWrittenHeader(reader, name, bytesOf(text));
}
