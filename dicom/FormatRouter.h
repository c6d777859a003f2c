#pragma once
// Every medical file that is not an Analyze pair comes through the universal header reader.
// Before DICOM is tried, the file is tested, in a fixed order, against the signatures and
// extensions of the other formats; the first match decides who reads it.
#include "DICOMdata.h"

#include <cstdint>
#include <span>
#include <string>

enum class HeaderFormat {
    nifti,
    voxBo,
    elscint,
    genesis,
    tiff,
    bioRad,
    afni,
    vff,
    interfile,
    parRec,
    tooSmall, // below 301 bytes and none of the above: no image
    somatom,
    magnetomVision,
    somatomPlus,
    minc,
    ecat,
    picker,
    olderPicker,
    dicom,
};

// The data file of a PAR/REC pair (".REC") and of an AFNI dataset (".BRIK") is read through
// its header file when one lies beside it: the name of that header, or the name unchanged.
std::string headerFileFor(const std::string& fileName);

// The first of the tests that the file's bytes (and, for two tests, its name) pass.
HeaderFormat routeHeader(std::span<const std::uint8_t> file, const std::string& fileName);
// The same from the first bytes of a file of fileSize bytes: every signature lies within the
// first routedHeadBytes, and only the size tests need more.
constexpr std::size_t routedHeadBytes = 8192;
HeaderFormat routeHeader(std::span<const std::uint8_t> file, const std::string& fileName,
                         std::int64_t fileSize);

// The three small vendor layouts read on the spot; every field that lies beyond the end of the
// file keeps its reset value.
void readSomatomHeader(std::span<const std::uint8_t> file, DICOMdata& image);
void readSomatomPlusHeader(std::span<const std::uint8_t> file, DICOMdata& image);
void readOlderPickerHeader(std::span<const std::uint8_t> file, DICOMdata& image);
