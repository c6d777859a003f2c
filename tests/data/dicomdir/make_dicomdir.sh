#!/usr/bin/env bash
# Makes the small CD of this folder with DCMTK (apt-get install dcmtk): two series of tiny 2x2
# MR images written by dump2dcm, the DICOMDIR made by dcmmkdir over upper-case names (as the
# standard asks), then folders and files renamed to mixed case, as CDs are found in the wild.
# Series 1 (two images, "Head axial") and series 2 (one image, "Head sagittal") of one study.
set -euo pipefail
cd "$(dirname "$0")"
rm -rf DICOMDIR dicom Dicom
mkdir -p DICOM/IMAGES
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
image() { # NAME SERIES-NUMBER DESCRIPTION INSTANCE PIXELS
    cat >"$work/$1.dump" <<DUMP
(0002,0001) OB 00\01
(0002,0002) UI =MRImageStorage
(0002,0003) UI [1.2.826.0.1.3680043.9.7434.3.$2.$4]
(0002,0010) UI =LittleEndianExplicit
(0008,0016) UI =MRImageStorage
(0008,0018) UI [1.2.826.0.1.3680043.9.7434.3.$2.$4]
(0008,0020) DA [20240102]
(0008,0030) TM [101500]
(0008,0050) SH [ACC1]
(0008,0060) CS [MR]
(0008,1030) LO [Brain study]
(0008,103e) LO [$3]
(0010,0010) PN [Doe^Jane]
(0010,0020) LO [PID042]
(0020,000d) UI [1.2.826.0.1.3680043.9.7434.1]
(0020,000e) UI [1.2.826.0.1.3680043.9.7434.2.$2]
(0020,0010) SH [S1]
(0020,0011) IS [$2]
(0020,0013) IS [$4]
(0028,0002) US 1
(0028,0004) CS [MONOCHROME2]
(0028,0010) US 2
(0028,0011) US 2
(0028,0100) US 16
(0028,0101) US 12
(0028,0102) US 11
(0028,0103) US 0
(7fe0,0010) OW $5
DUMP
    dump2dcm --write-file "$work/$1.dump" "DICOM/IMAGES/$1"
}
image IM0001 1 "Head axial" 1 0001\\0002\\0003\\0004
image IM0002 1 "Head axial" 2 0011\\0012\\0013\\0014
image IM0003 2 "Head sagittal" 1 0021\\0022\\0023\\0024
dcmmkdir --general-purpose --recurse --output-file DICOMDIR DICOM
mv DICOM/IMAGES DICOM/Images
mv DICOM/Images/IM0001 DICOM/Images/im0001
mv DICOM/Images/IM0002 DICOM/Images/Im0002
mv DICOM Dicom
