/*
 * Builds byte-exact DICOM files and HTTP replies for the network tests. fixtureFile writes one
 * instance of the class and transfer syntax named by the constants: file meta first, then the data
 * set in ascending tag order with an optional private block, then an 8x8 image of 16-bit samples.
 * fixtureSeries derives per-slice values from one template. multipartOf turns chosen slices into a
 * multipart body, and httpAnswer wraps any body in an HTTP/1.1 response that closes the
 * connection.
 */
#include "NetFixtures.h"

#include "DicomBuilder.h"

#include <charconv>

namespace {
constexpr const char* secondaryCapture = "1.2.840.10008.5.1.4.1.1.7";
constexpr const char* explicitLittle = "1.2.840.10008.1.2.1";

// to_chars gives the shortest text that reads back as the same double, so 2.5 becomes "2.5" and
// 5.0 becomes "5".
std::string decimal(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return {text, end};
}
} // namespace

std::vector<std::uint8_t> fixtureFile(const FixtureSlice& s) {
    DicomBuilder b;
    b.preamble()
        .text(0x0002, 0x0002, "UI", secondaryCapture)
        .text(0x0002, 0x0003, "UI", s.instanceUid)
        .transferSyntax(explicitLittle);
    b.text(0x0008, 0x0016, "UI", secondaryCapture)
        .text(0x0008, 0x0018, "UI", s.instanceUid)
        .text(0x0008, 0x0020, "DA", s.studyDate)
        .text(0x0008, 0x0050, "SH", s.accession)
        .text(0x0008, 0x0060, "CS", s.modality)
        .text(0x0008, 0x103E, "LO", s.description);
    // The private creator at (0009,0010) reserves block 10, so (0009,1001) belongs to it; its
    // zero-filled value only adds length.
    if (s.privateBytes > 0)
        b.text(0x0009, 0x0010, "LO", "DIB TESTS")
            .element(0x0009, 0x1001, "OB", std::vector<std::uint8_t>(s.privateBytes));
    // Image position is (-100, -120, z) with an axial orientation, so slices differ only along z.
    // Samples are unsigned 16-bit, with 16 bits stored and high bit 15, in 8 rows and 8 columns.
    b.text(0x0010, 0x0010, "PN", s.patientName)
        .text(0x0010, 0x0020, "LO", s.patientId)
        .text(0x0020, 0x000D, "UI", s.studyUid)
        .text(0x0020, 0x000E, "UI", s.seriesUid)
        .text(0x0020, 0x0013, "IS", std::to_string(s.instance))
        .text(0x0020, 0x0032, "DS", "-100\\-120\\" + decimal(s.z))
        .text(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0")
        .text(0x0028, 0x0004, "CS", "MONOCHROME2")
        .uint16(0x0028, 0x0010, 8)
        .uint16(0x0028, 0x0011, 8)
        .uint16(0x0028, 0x0100, 16)
        .uint16(0x0028, 0x0101, 16)
        .uint16(0x0028, 0x0102, 15)
        .uint16(0x0028, 0x0103, 0);
    // 64 samples fill the 8x8 frame, running content, content+1, ..., content+63. Slices whose
    // content is 100 apart therefore never share a value.
    std::vector<std::uint16_t> samples(64);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::uint16_t>(s.content + i);
    return pixels16(b, samples).bytes();
}

std::vector<FixtureSlice> fixtureSeries(int count, const FixtureSlice& first) {
    std::vector<FixtureSlice> slices;
    for (int k = 0; k < count; ++k) {
        FixtureSlice slice = first;
        // For k = 2 the slice gets instance UID seriesUid + ".12", instance number 3, z 5.0 and
        // content first.content + 200.
        slice.instanceUid = first.seriesUid + "." + std::to_string(10 + k);
        slice.instance = k + 1;
        slice.z = k * 2.5;
        // The cast wraps past 65535.
        slice.content = static_cast<std::uint16_t>(first.content + 100 * k);
        slices.push_back(slice);
    }
    return slices;
}

std::string asText(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

std::string multipartBody(const std::string& boundary, const std::vector<std::string>& parts,
                          const std::string& type) {
    std::string body;
    for (const std::string& part : parts)
        body += "--" + boundary + "\r\nContent-Type: " + type + "\r\n\r\n" + part + "\r\n";
    return body + "--" + boundary + "--\r\n";
}

std::string httpAnswer(const std::string& status, const std::vector<std::string>& headers,
                       const std::string& body) {
    std::string answer = "HTTP/1.1 " + status + "\r\n";
    bool length = false;
    for (const std::string& header : headers) {
        answer += header + "\r\n";
        // Only a header starting exactly with "Content-Length" (case-sensitive) suppresses the
        // computed one, so a test can send a length that does not match the body.
        length = length || header.starts_with("Content-Length");
    }
    if (!length) answer += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    // Connection: close always comes after the given headers.
    return answer + "Connection: close\r\n\r\n" + body;
}

std::string multipartOf(const std::vector<FixtureSlice>& slices,
                        const std::vector<std::size_t>& order) {
    std::vector<std::string> parts;
    // at() throws std::out_of_range for an index past the slices; an index may repeat or be left
    // out.
    for (const std::size_t slice : order) parts.push_back(asText(fixtureFile(slices.at(slice))));
    return multipartBody("abc", parts);
}
