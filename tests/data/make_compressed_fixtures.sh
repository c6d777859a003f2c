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

# References: the peers' decode of every frame, as stored values (16-bit little-endian, bytes
# or RGB triples; 16-bit colour by the high byte of each sample, as it is shown). Lossless ones
# by hash, lossy ones whole with the largest difference allowed:
# the JPEG-LS bound of near-lossless files, one level for 8-bit JPEG and JPEG 2000, two for
# 12-bit JPEG (decoders may round the inverse transform differently).
for file in "$out"/*.dcm; do
    name=$(basename "$file" .dcm)
    case $name in
    rle*) dcmdrle "$file" "$work/$name.dcm" ;;
    j2k* | gdcm*) gdcmconv --raw "$file" "$work/$name.dcm" ;;
    jpegls*) dcmdjpls "$file" "$work/$name.dcm" ;;
    deflate*) dcmconv +te "$file" "$work/$name.dcm" ;;
    *) dcmdjpeg "$file" "$work/$name.dcm" ;;
    esac
done
/usr/bin/python3 - "$work" "$out" <<'PY'
import glob, os, sys, numpy, pydicom
work, out = sys.argv[1], sys.argv[2]
def fnv1a64(data):
    value = 0xcbf29ce484222325
    for byte in data:
        value = ((value ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return value
lines = []
for path in sorted(glob.glob(f"{out}/*.dcm")):
    name = os.path.basename(path)[:-4]
    ds = pydicom.dcmread(f"{work}/{name}.dcm")
    frames = int(getattr(ds, "NumberOfFrames", 1) or 1)
    pixels = ds.pixel_array if frames > 1 else ds.pixel_array[None]
    for index, frame in enumerate(pixels, 1):
        if frame.ndim == 3 and frame.dtype.itemsize == 2:
            data = (frame >> 8).astype("u1").tobytes()
        else:
            data = frame.astype("<u2" if frame.dtype.itemsize == 2 else "u1").tobytes()
        tolerance = {"baseline": 1, "extended8": 1, "j2k_lossy": 1, "extended12": 2,
                     "jpegls_near16": 3, "jpegls_near8": 2}
        lossy = [t for prefix, t in tolerance.items() if name.startswith(prefix)]
        if lossy:
            open(f"{out}/{name}.{index}.ref", "wb").write(data)
            lines.append(f"{name} {index} file {lossy[0]}")
        else:
            lines.append(f"{name} {index} {fnv1a64(data):016x}")
open(f"{out}/references.txt", "w").write("\n".join(lines) + "\n")
PY
