#!/bin/sh
# Interfile fixtures written by XMedCon's writer (Debian package xmedcon 0.23), from small PNG
# pictures made with Pillow. Run from this folder: sh make_xmedcon_fixtures.sh
#   small.h33 / m000-small.i33: one 5 x 4 slice, 8-bit, little-endian (XMedCon's default)
#   stack.h33 / stack.i33: two 5 x 4 slices, 16-bit signed, big-endian (-b16 -big -stack3d)
# XMedCon writes CR LF line ends, names its data file in lower case and ends with a Ctrl-Z.
set -e
work=$(mktemp -d)
/usr/bin/python3 - "$work" <<'PY'
import sys
import numpy as np
from PIL import Image
folder = sys.argv[1]
Image.fromarray((np.arange(20, dtype=np.uint8) * 10).reshape(4, 5)).save(folder + "/small.png")
Image.fromarray((np.arange(20, dtype=np.uint16) * 1000 + 7).reshape(4, 5)).save(folder + "/s1.png")
Image.fromarray((np.arange(20, dtype=np.uint16)[::-1] * 1000 + 7).reshape(4, 5)).save(folder + "/s2.png")
PY
(cd "$work" && medcon -c intf -f small.png && medcon -b16 -big -stack3d -c intf -f s1.png s2.png -o stack) 2>/dev/null
mv "$work/m000-small.h33" small.h33
cp "$work/m000-small.i33" "$work/stack.h33" "$work/stack.i33" .
rm -r "$work"
