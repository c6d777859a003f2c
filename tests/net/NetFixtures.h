#pragma once
// DICOM instances for the DICOMweb tests: whole PS3.10 files of a series, written with the
// project's builder, with every UID of even length so that none needs padding.
#include <cstdint>
#include <string>
#include <vector>

struct FixtureSlice {
    std::string patientName = "Doe^Jane";
    std::string patientId = "PACS-1";
    std::string studyDate = "20200115";
    std::string accession = "ACC1";
    std::string modality = "CT";
    std::string description = "AXIAL";
    std::string studyUid = "1.2.826.0.1.3680043.10.1124.1";
    std::string seriesUid = "1.2.826.0.1.3680043.10.1124.1.1";
    std::string instanceUid;
    int instance = 1;
    double z = 0.0;
    std::uint16_t content = 0;
    // Bytes of a private value before the patient's group, pushing the series further in.
    std::size_t privateBytes = 0;
};

std::vector<std::uint8_t> fixtureFile(const FixtureSlice& slice);
// count slices of one series at 2.5 mm steps, instance UIDs SERIES.10, SERIES.11, ...
std::vector<FixtureSlice> fixtureSeries(int count, const FixtureSlice& first = {});
// A multipart/related body holding the parts as given, each with its Content-Type.
std::string multipartBody(const std::string& boundary, const std::vector<std::string>& parts,
                          const std::string& type = "application/dicom");
std::string asText(const std::vector<std::uint8_t>& bytes);
// A multipart/related body (boundary abc) of the slices' files, in the order the indexes give.
std::string multipartOf(const std::vector<FixtureSlice>& slices,
                        const std::vector<std::size_t>& order);
// An HTTP/1.1 answer with the head's lines and the body (Content-Length given unless told).
std::string httpAnswer(const std::string& status, const std::vector<std::string>& headers,
                       const std::string& body);
