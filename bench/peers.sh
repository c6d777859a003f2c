#!/usr/bin/env bash
# Our decoders beside DCMTK's and GDCM's on the same 200-frame 512 x 512 16-bit files, per
# frame (and our HTJ2K beside our classic JPEG 2000); then di_export beside dcmdump, dcmj2pnm and
# gdcmconv as whole processes, on single files and per frame of the series; a folder of slice
# files indexed beside gdcmscanner, and played as cine; a large JPEG 2000 image's first picture;
# the planes beside numpy; a series retrieved over DICOMweb beside curl. Prints
# "ratio <work> <peer> <ours/peer>": below 1 we are faster. Run from the project root after a
# Release build (./di bench does both); DIB_BUILD names another build folder, DIB_CORPUS the
# real-file corpus (default ../shared/corpus).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${DIB_BUILD:-build/release}
tool=$build/bench/decode_timing
di_export=$build/tools/di_export
corpus=${DIB_CORPUS:-../shared/corpus}
for package in dcmtk libgdcm-tools hyperfine python3-pydicom python3-nibabel openjph-tools; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
        { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$package"; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
frames=200

"$tool" --write-series "$work/series.dcm"
dcmcjpeg +e1 "$work/series.dcm" "$work/lossless-sv1.dcm"
dcmcjpeg +el +sv 6 "$work/series.dcm" "$work/lossless-sv6.dcm"
dcmcrle "$work/series.dcm" "$work/rle.dcm"
gdcmconv --j2k "$work/series.dcm" "$work/jpeg2000-lossless.dcm"
dcmcjpls "$work/series.dcm" "$work/jpeg-ls.dcm"
# The same frames split into fragments of 8 KB, as archives and modalities often write them.
dcmcjpeg +e1 +fs 8 "$work/series.dcm" "$work/lossless-sv1-fragments.dcm"
dcmcjpls +fs 8 "$work/series.dcm" "$work/jpeg-ls-fragments.dcm"
# The same frames as lossless High-Throughput JPEG 2000 from OpenJPH's encoder, frame by frame.
/usr/bin/python3 - "$work/series.dcm" "$work/htj2k-lossless.dcm" "$work" <<'PY'
import os, subprocess, sys
import pydicom
from pydicom._uid_dict import UID_dictionary
from pydicom.encaps import encapsulate
syntax = "1.2.840.10008.1.2.4.201"  # unknown to pydicom 2.3
UID_dictionary.setdefault(syntax, ("HTJ2KLossless", "Transfer Syntax", "", "", "HTJ2KLossless"))
data = pydicom.dcmread(sys.argv[1])
raw, coded = os.path.join(sys.argv[3], "frame.yuv"), os.path.join(sys.argv[3], "frame.j2c")
frames = []
for frame in data.pixel_array:
    frame.astype(frame.dtype.newbyteorder("<")).tofile(raw)
    subprocess.run(["ojph_compress", "-i", raw, "-o", coded, "-reversible", "true",
                    "-dims", "{%d,%d}" % (data.Columns, data.Rows), "-num_comps", "1",
                    "-signed", "true" if data.PixelRepresentation else "false",
                    "-bit_depth", str(data.BitsStored), "-downsamp", "{1,1}"],
                   check=True, stdout=subprocess.DEVNULL)
    frames.append(open(coded, "rb").read())
data.PixelData = encapsulate(frames)
data["PixelData"].VR = "OB"
data.file_meta.TransferSyntaxUID = syntax
data.is_little_endian, data.is_implicit_VR = True, False
data.save_as(sys.argv[2], write_like_original=False)
PY

# Seconds per frame of a peer's whole decode, the best of three runs.
peer_seconds() {
    local best=""
    for _ in 1 2 3; do
        local start end
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1
        end=$(date +%s%N)
        local taken=$(((end - start)))
        [ -z "$best" ] || [ "$taken" -lt "$best" ] && best=$taken
    done
    awk -v ns="$best" -v frames="$frames" 'BEGIN { printf "%.9f", ns / 1e9 / frames }'
}

declare -A ours
while read -r _ name seconds; do ours[$name]=$seconds; done < <("$tool" --in-process "$work"/lossless-sv1.dcm \
    "$work"/lossless-sv6.dcm "$work"/rle.dcm "$work"/jpeg2000-lossless.dcm "$work"/jpeg-ls.dcm \
    "$work"/htj2k-lossless.dcm "$work"/lossless-sv1-fragments.dcm "$work"/jpeg-ls-fragments.dcm)

report() { # work, peer, peer's seconds per frame
    awk -v work="$1" -v peer="$2" -v ours="${ours[$1]}" -v theirs="$3" \
        'BEGIN { printf "ratio %s %s %.3f   (ours %.2f ms, %s %.2f ms per frame)\n", work, peer, ours / theirs, ours * 1000, peer, theirs * 1000 }'
}
report lossless-sv1 dcmdjpeg "$(peer_seconds dcmdjpeg "$work/lossless-sv1.dcm" "$work/out.dcm")"
report lossless-sv6 dcmdjpeg "$(peer_seconds dcmdjpeg "$work/lossless-sv6.dcm" "$work/out.dcm")"
report rle dcmdrle "$(peer_seconds dcmdrle "$work/rle.dcm" "$work/out.dcm")"
report jpeg2000-lossless gdcmconv "$(peer_seconds gdcmconv --raw "$work/jpeg2000-lossless.dcm" "$work/out.dcm")"
report jpeg-ls dcmdjpls "$(peer_seconds dcmdjpls "$work/jpeg-ls.dcm" "$work/out.dcm")"
report jpeg-ls gdcmconv "$(peer_seconds gdcmconv --raw "$work/jpeg-ls.dcm" "$work/out.dcm")"
# HTJ2K (OpenJPH) beside classic JPEG 2000 (OpenJPEG), both ours, on the same frames.
report htj2k-lossless jpeg2000-lossless "${ours[jpeg2000-lossless]}"
# The outside libraries in their decoder process beside the same libraries in this process:
# what the sandbox costs a 512 x 512 frame.
for codec in jpeg-ls jpeg2000-lossless htj2k-lossless; do
    report "$codec" "$codec-in-process" "${ours[$codec-in-process]}"
done
# Frames of many fragments beside the same frames in one: what joining the fragments costs.
report lossless-sv1-fragments lossless-sv1 "${ours[lossless-sv1]}"
report jpeg-ls-fragments jpeg-ls "${ours[jpeg-ls]}"

# Whole processes, start-up included: the median of hyperfine's runs. The single 512 x 512 files
# are frame 1 of the series, compressed the same way.
/usr/bin/python3 - "$work/series.dcm" "$work/single.dcm" <<'PY'
import sys
import pydicom
data = pydicom.dcmread(sys.argv[1])
data.NumberOfFrames = 1
data.PixelData = data.PixelData[:data.Rows * data.Columns * data.BitsAllocated // 8]
data.save_as(sys.argv[2])
PY
dcmcjpeg +e1 "$work/single.dcm" "$work/single-lossless.dcm"
dcmcrle "$work/single.dcm" "$work/single-rle.dcm"

# medians RUNS COMMAND...: the median seconds of each command, on one line.
medians() {
    local runs=$1
    shift
    hyperfine --shell=none --style none --warmup 1 --runs "$runs" \
        --export-json "$work/times.json" "$@" >/dev/null 2>&1
    /usr/bin/python3 -c 'import json, sys
print(" ".join(str(r["median"]) for r in json.load(open(sys.argv[1]))["results"]))' \
        "$work/times.json"
}
command_line() { printf '%q ' "$@"; }

# compare WORK PEER OURS THEIRS, the last two command lines.
compare() {
    local ours theirs
    read -r ours theirs < <(medians 15 "$3" "$4")
    awk -v work="$1" -v peer="$2" -v ours="$ours" -v theirs="$theirs" \
        'BEGIN { printf "ratio %s %s %.3f   (ours %.1f ms, %s %.1f ms)\n", work, peer, ours / theirs, ours * 1000, peer, theirs * 1000 }'
}

# per_frame WORK PEER OURS-SERIES OURS-SINGLE THEIRS-SERIES THEIRS-SINGLE: what one more frame
# costs, (200-frame - 1-frame) / 199.
per_frame() {
    local ours_series ours_single theirs_series theirs_single
    read -r ours_series ours_single theirs_series theirs_single < <(medians 3 "$3" "$4" "$5" "$6")
    awk -v work="$1" -v peer="$2" -v frames="$frames" -v o200="$ours_series" -v o1="$ours_single" \
        -v t200="$theirs_series" -v t1="$theirs_single" \
        'BEGIN { ours = (o200 - o1) / (frames - 1); theirs = (t200 - t1) / (frames - 1)
                 printf "ratio %s %s %.3f   (ours %.2f ms, %s %.2f ms per frame)\n", work, peer, ours / theirs, ours * 1000, peer, theirs * 1000 }'
}

# Targets: --info at most 0.5 of dcmdump; a 512 x 512 frame to PNG at most 0.7 of dcmj2pnm.
if [ -f "$corpus/dicom/CT_small.dcm" ]; then
    ct=$corpus/dicom/CT_small.dcm
    compare info-CT_small dcmdump "$(command_line "$di_export" --info "$ct")" \
        "$(command_line dcmdump "$ct")"
    compare png-CT_small dcmj2pnm "$(command_line "$di_export" "$ct" --png "$work/out.png")" \
        "$(command_line dcmj2pnm --write-png "$ct" "$work/out.png")"
else
    echo "skipped: CT_small.dcm (no corpus at $corpus; DIB_CORPUS names it)"
fi
compare info-512-plain dcmdump "$(command_line "$di_export" --info "$work/single.dcm")" \
    "$(command_line dcmdump "$work/single.dcm")"
mkdir -p "$work/slices" "$work/frames"
for kind in plain lossless rle; do
    case $kind in
    plain) single=$work/single.dcm series=$work/series.dcm ;;
    lossless) single=$work/single-lossless.dcm series=$work/lossless-sv1.dcm ;;
    rle) single=$work/single-rle.dcm series=$work/rle.dcm ;;
    esac
    compare "png-512-$kind" dcmj2pnm "$(command_line "$di_export" "$single" --png "$work/out.png")" \
        "$(command_line dcmj2pnm --write-png "$single" "$work/out.png")"
    compare "raw-512-$kind" gdcmconv "$(command_line "$di_export" "$single" --raw "$work/out.raw")" \
        "$(command_line gdcmconv --raw "$single" "$work/out.dcm")"
    per_frame "png-frame-$kind" dcmj2pnm \
        "$(command_line "$di_export" "$series" --all-slices "$work/slices")" \
        "$(command_line "$di_export" "$single" --all-slices "$work/slices")" \
        "$(command_line dcmj2pnm --write-png +Fa "$series" "$work/frames/out.png")" \
        "$(command_line dcmj2pnm --write-png +Fa "$single" "$work/frames/out.png")"
done

# A folder of one file per slice, as scanners write a series: indexing it and showing its first
# slice beside GDCM's scanner reading the same headers (target: at most 0.7 of its time).
for count in 200 1000; do
    "$tool" --write-series-folder "$work/files-$count" "$count"
    first=$(find "$work/files-$count" -name '*.dcm' -print -quit)
    compare "series-index-$count" gdcmscanner \
        "$(command_line "$di_export" --series --info "$first")" \
        "$(command_line gdcmscanner -d "$work/files-$count" -t 0020,000e -t 0020,0032 -t 0020,0013)"
    rm -rf "$work/files-$count"
done

# Cine through the same series written one slice a file (series loading on, the files read
# ahead), in the real window: no peer plays cine, so beside the goal of 200 slices a second.
"$build/bench/bench_cine" --benchmark_filter='cinePlayFiles/-1/' --benchmark_format=json \
    --benchmark_out="$work/cine.json" >/dev/null 2>&1
/usr/bin/python3 -c 'import json, sys
fps = json.load(open(sys.argv[1]))["benchmarks"][0]["fps"]
print("ratio cine-files-512 goal-200-per-s %.3f   (ours %.0f slices/s, goal 200 slices/s)" % (200 / fps, fps))' \
    "$work/cine.json"

# A 4096 x 4096 16-bit radiograph (smooth shading and noise) made lossless JPEG 2000 by GDCM:
# its first picture at best fit in a 1000 x 800 area, decoded at the resolution that needs, beside
# decoding it whole first (target: at most 0.25); then when the whole image replaces it.
/usr/bin/python3 - "$work/large.dcm" <<'PY'
import sys
import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid
side = 4096
y, x = np.mgrid[0:side, 0:side].astype(np.float32)
body = 30000 + 20000 * np.sin(x / 700) * np.cos(y / 900)
noise = np.random.default_rng(1).normal(0, 40, (side, side))
meta = FileMetaDataset()
meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.1.1"  # digital X-ray
meta.MediaStorageSOPInstanceUID = generate_uid()
meta.TransferSyntaxUID = ExplicitVRLittleEndian
data = Dataset()
data.file_meta = meta
data.SOPClassUID, data.SOPInstanceUID = meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID
data.Modality, data.PatientName = "DX", "Bench^Large"
data.Rows = data.Columns = side
data.SamplesPerPixel, data.PhotometricInterpretation = 1, "MONOCHROME2"
data.BitsAllocated, data.BitsStored, data.HighBit, data.PixelRepresentation = 16, 16, 15, 0
data.PixelData = np.clip(body + noise, 0, 65535).astype(np.uint16).tobytes()
data.is_little_endian, data.is_implicit_VR = True, False
data.save_as(sys.argv[1], write_like_original=False)
PY
gdcmconv --j2k "$work/large.dcm" "$work/large-j2k.dcm"
read -r _ reduced whole replaced < <("$build/bench/first_picture" "$work/large-j2k.dcm")
awk -v reduced="$reduced" -v whole="$whole" -v replaced="$replaced" \
    'BEGIN { printf "ratio first-picture-4096-j2k whole-decode %.3f   (ours %.0f ms, whole first %.0f ms; whole shown at %.0f ms)\n", reduced / whole, reduced * 1000, whole * 1000, replaced * 1000 }'

# A 256³ float32 NIfTI volume, plain and compressed: di_export's first picture beside nibabel
# loading the file and reading its first volume, as whole processes.
/usr/bin/python3 - "$work" <<'PY'
import sys
import nibabel as nib
import numpy as np
x, y, z = np.meshgrid(*(np.arange(256, dtype=np.float32),) * 3, indexing="ij")
noise = np.random.default_rng(1).random((256, 256, 256), dtype=np.float32)
data = 100 * np.sin(x / 20) * np.cos(y / 30) + noise
for name in ("volume.nii", "volume.nii.gz"):
    nib.save(nib.Nifti1Image(data, np.eye(4), dtype=np.float32), f"{sys.argv[1]}/{name}")
PY
for name in volume.nii volume.nii.gz; do
    compare "nifti-256-float32-${name#volume.}" nibabel \
        "$(command_line "$di_export" --info "$work/$name")" \
        "$(command_line /usr/bin/python3 -c 'import nibabel, sys; nibabel.load(sys.argv[1]).dataobj[..., 0]' "$work/$name")"
done

# The planes of a 512 x 512 x 500 volume: one slice resliced and windowed beside numpy taking
# the same plane as a contiguous array and windowing it (the best of many slices each); then a
# cross-hair drag redrawing the three planes on screen, beside the 60 frames/s goal.
"$build/bench/bench_planes" --benchmark_out="$work/planes.json" --benchmark_out_format=json \
    --benchmark_min_time=1 >/dev/null
/usr/bin/python3 - "$work/planes.json" <<'PY'
import json, sys, time
import numpy as np
runs = {b.get("label") or b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
rng = np.random.default_rng(1)
volume = (rng.integers(0, 64, (500, 512, 512), dtype=np.int16) + 1000)  # slices, rows, columns
def window(plane):
    return np.clip((plane.astype(np.float32) - (40 - 200 + 1024)) * (255 / 400), 0, 255).astype(np.uint8)
def best(take):
    times = []
    for s in range(0, 500, 25):
        start = time.perf_counter()
        window(take(s))
        times.append(time.perf_counter() - start)
    return min(times)
theirs = {"coronal": best(lambda j: np.ascontiguousarray(volume[:, j, :])),
          "sagittal": best(lambda i: np.ascontiguousarray(volume[:, :, i]))}
for plane, seconds in theirs.items():
    ours = runs[plane]["real_time"] / 1000
    print("ratio reslice-%s-512x512x500 numpy %.3f   (ours %.2f ms, numpy %.2f ms)"
          % (plane, ours / seconds, ours * 1000, seconds * 1000))
drag = runs["CrossHairDrag"]["real_time"] / 1000
print("ratio crosshair-drag-3-planes goal-60-frames/s %.3f   (ours %.1f ms a frame, %.0f frames/s)"
      % (drag * 60, drag * 1000, 1 / drag))
PY

# A series retrieved over DICOMweb from a local Orthanc, beside curl (bench/pacs.sh).
bash bench/pacs.sh
