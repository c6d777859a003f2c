#!/usr/bin/env bash
# Writes OUT/references.txt (and OUT/NAME.N.ref for lossy frames): every frame of every OUT/*.dcm
# as the peers' decoders give it, the decoder chosen by the file name's start (rle: dcmdrle;
# j2k and gdcm: gdcmconv --raw; jpegls: dcmdjpls; deflate: dcmconv; others dcmdjpeg).
# Run from tests/data: bash write_peer_references.sh OUT WORK (WORK: a scratch folder)
set -euo pipefail
out=$1
work=$2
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
