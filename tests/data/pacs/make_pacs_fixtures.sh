#!/usr/bin/env bash
# Makes the compressed series of tests/data/pacs with DCMTK (Debian package dcmtk) and
# ImageMagick: three 32 x 32 grey slices of one series, JPEG lossless (process 14, SV1) as
# dcmcjpeg +e1 writes it, for the DICOMweb tests to store in and retrieve from Orthanc.
# Run from tests/data/pacs: bash make_pacs_fixtures.sh
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -f compressed_*.dcm
for slice in 1 2 3; do
    convert -size 32x32 "gradient:gray$((slice * 10))-gray$((50 + slice * 15))" -depth 8 \
        "BMP3:$work/slice$slice.bmp"
    img2dcm -i BMP "$work/slice$slice.bmp" "$work/slice$slice.dcm" \
        -k "PatientName=Lossless^Compressed" -k "PatientID=PACS-2" -k "StudyDate=20210304" \
        -k "AccessionNumber=ACC2" -k "Modality=MR" -k "SeriesDescription=COMPRESSED" \
        -k "StudyInstanceUID=1.2.826.0.1.3680043.10.1124.2" \
        -k "SeriesInstanceUID=1.2.826.0.1.3680043.10.1124.2.1" \
        -k "SOPInstanceUID=1.2.826.0.1.3680043.10.1124.2.1.$slice" -k "InstanceNumber=$slice" \
        -k "ImagePositionPatient=0\\0\\$((slice * 3))" -k "ImageOrientationPatient=1\\0\\0\\0\\1\\0" \
        -k "PixelSpacing=1\\1"
    dcmcjpeg +e1 "$work/slice$slice.dcm" "compressed_$slice.dcm"
done
