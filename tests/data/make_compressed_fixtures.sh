#!/usr/bin/env bash
# Makes the compressed fixtures of tests/data/compressed with the peers' encoders, and their
# references with the peers' decoders (Debian packages dcmtk, libgdcm-tools, python3-pydicom).
# Run from tests/data: bash make_compressed_fixtures.sh
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=compressed
rm -f "$out"/*.dcm "$out"/*.ref "$out"/references.txt
/usr/bin/python3 make_sources.py "$work"

encode() { # name, tool and options..., source
    local name=$1 source=${*: -1}
    "${@:2:$#-2}" "$work/$source.dcm" "$out/$name.dcm"
}
for sv in 1 2 3 4 5 6 7; do encode "lossless16_sv$sv" dcmcjpeg +el +sv "$sv" grey16; done
encode lossless12_sv1 dcmcjpeg +e1 grey12
encode lossless8_sv1 dcmcjpeg +e1 grey8
encode lossless8_sv5 dcmcjpeg +el +sv 5 grey8
encode lossless16_pt2 dcmcjpeg +el +sv 1 +pt 2 grey16
encode lossless_rgb dcmcjpeg +e1 rgb8
encode lossless16_2frame dcmcjpeg +e1 series16
encode baseline8 dcmcjpeg +eb grey8
encode baseline_rgb dcmcjpeg +eb rgb8
encode extended8 dcmcjpeg +ee grey8
encode extended12 dcmcjpeg +ee grey12
encode j2k_lossless16 gdcmconv --j2k series16
encode j2k_lossless_rgb gdcmconv --j2k rgb8
encode j2k_lossy8 gdcmconv --j2k --lossy -q 30 grey8
encode rle8 dcmcrle grey8
encode rle16 dcmcrle grey16
encode rle_rgb dcmcrle rgb8
encode rle16_2frame dcmcrle series16
encode palette8 dcmconv palette8
encode jpegls16_2frame dcmcjpls series16
encode jpegls12 dcmcjpls grey12
encode jpegls8 dcmcjpls grey8
encode jpegls_near16 dcmcjpls +en +md 3 grey16
encode jpegls_near8 dcmcjpls +en +md 2 grey8
for ilv in il is in; do encode "jpegls_rgb_$ilv" dcmcjpls "+$ilv" rgb8; done
encode jpegls_rgb16 dcmcjpls rgb16
encode j2k_rgb16 gdcmconv --j2k rgb16
encode gdcm_jpegls16 gdcmconv --jpegls grey16
encode gdcm_jpegls_rgb gdcmconv --jpegls rgb8
encode deflate16_2frame dcmconv +td series16
encode deflate_rgb dcmconv +td rgb8
encode deflate_palette8 dcmconv +td palette8

bash write_peer_references.sh "$out" "$work"
