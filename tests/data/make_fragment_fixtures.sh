#!/usr/bin/env bash
# Makes the fixtures whose frames are split into several fragments (Debian packages dcmtk,
# libgdcm-tools, python3-pydicom). Run from tests/data: bash make_fragment_fixtures.sh
#  fragments/*.dcm: the frames of compressed/ and htj2k/ encapsulated anew (reencapsulate.py);
#  fragments/peers/*.dcm: frames the peers' encoders split themselves, DCMTK's at 1 KB
#    (--fragment-size 1) and GDCM's at 1000 or 1024 bytes (gdcmconv --split), with the peers'
#    decode of every frame in references.txt.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd fragments && rm -f ./*.dcm manifest.txt && /usr/bin/python3 reencapsulate.py)
out=fragments/peers
mkdir -p "$out"
rm -f "$out"/*.dcm "$out"/*.ref "$out"/references.txt
/usr/bin/python3 make_sources.py "$work"

dcmtk() { # name, tool and options..., source
    local name=$1 source=${*: -1}
    "${@:2:$#-2}" +fs 1 "$work/$source.dcm" "$out/$name.dcm" 2>/dev/null
}
dcmtk lossless16_fs1 dcmcjpeg +e1 grey16
dcmtk lossless16_2frame_fs1 dcmcjpeg +e1 series16
dcmtk lossless_rgb_fs1 dcmcjpeg +e1 rgb8
dcmtk baseline_rgb_fs1 dcmcjpeg +eb rgb8
dcmtk extended12_fs1 dcmcjpeg +ee grey12
dcmtk jpegls16_2frame_fs1 dcmcjpls series16
dcmtk jpegls_rgb_fs1 dcmcjpls rgb8
dcmtk jpegls_near16_fs1 dcmcjpls +en +md 3 grey16
dcmtk rle16_2frame_fs1 dcmcrle series16
dcmtk rle_rgb_fs1 dcmcrle rgb8

gdcm() { # name, fragment size, compression option, source
    gdcmconv "$3" "$work/$4.dcm" "$work/$1.whole.dcm"
    gdcmconv --split "$2" "$work/$1.whole.dcm" "$out/$1.dcm"
}
gdcm gdcm_j2k16_split 1024 --j2k grey16
gdcm gdcm_j2k_rgb_split 1000 --j2k rgb8
gdcm gdcm_jpegls12_split 1000 --jpegls grey12
gdcm gdcm_jpeg12_split 1000 --jpeg grey12
gdcm gdcm_rle16_split 1000 --rle grey16

bash write_peer_references.sh "$out" "$work"
