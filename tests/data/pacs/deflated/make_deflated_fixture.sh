#!/usr/bin/env bash
# Makes deflated.dcm with DCMTK (Debian package dcmtk): a 4 x 4 8-bit instance of a series of its
# own in deflated explicit VR little endian, as dcmconv +td writes it, with a sequence of
# undefined length before its Series Instance UID, which the DICOMweb client reads through the
# deflate stream to check that a retrieved part is of the series asked for.
# Run from tests/data/pacs/deflated: bash make_deflated_fixture.sh
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/dump.txt" <<'EOF'
(0008,0016) UI =SecondaryCaptureImageStorage
(0008,0018) UI [1.2.826.0.1.3680043.10.1124.3.1.1]
(0008,1140) SQ (Sequence with undefined length #=1)
  (fffe,e000) na (Item with undefined length #=2)
    (0008,1150) UI =CTImageStorage
    (0008,1155) UI [1.2.826.0.1.3680043.10.1124.9]
  (fffe,e00d) na (ItemDelimitationItem)
(fffe,e0dd) na (SequenceDelimitationItem)
(0010,0010) PN [Deflated^Series]
(0020,000d) UI [1.2.826.0.1.3680043.10.1124.3]
(0020,000e) UI [1.2.826.0.1.3680043.10.1124.3.1]
(0028,0002) US 1
(0028,0004) CS [MONOCHROME2]
(0028,0010) US 4
(0028,0011) US 4
(0028,0100) US 8
(0028,0101) US 8
(0028,0102) US 7
(0028,0103) US 0
(7fe0,0010) OB 00\10\20\30\40\50\60\70\80\90\a0\b0\c0\d0\e0\f0
EOF
dump2dcm -g "$work/dump.txt" "$work/plain.dcm"
dcmconv +td -e "$work/plain.dcm" deflated.dcm
