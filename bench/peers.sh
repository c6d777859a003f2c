#!/usr/bin/env bash
# Our decoders beside DCMTK's and GDCM's on the same 200-frame 512 x 512 16-bit files, per
# frame. Prints "ratio <work> <peer> <ours/peer>": below 1 we are faster.
# Run from the project root after a Release build (./di bench does both).
set -euo pipefail
cd "$(dirname "$0")/.."
tool=build/release/bench/decode_timing
for package in dcmtk libgdcm-tools; do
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
while read -r _ name seconds; do ours[$name]=$seconds; done < <("$tool" "$work"/lossless-sv1.dcm \
    "$work"/lossless-sv6.dcm "$work"/rle.dcm "$work"/jpeg2000-lossless.dcm "$work"/jpeg-ls.dcm)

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
