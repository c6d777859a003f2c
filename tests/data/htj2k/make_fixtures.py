#!/usr/bin/python3
"""HTJ2K fixtures: DICOM files whose pixel data are OpenJPH code streams, with the frames a peer
decoder gives for them.

Run from this folder: /usr/bin/python3 make_fixtures.py [CORPUS_DICOM_FOLDER]
(default ../../../../shared/corpus/dicom). Needs openjph-tools, libopenjph-dev, g++,
libopenjp2-tools and python3-pydicom.

Each NAME.dcm comes with NAME.1.ref, the decoded frame in the viewer's frame layout (16-bit
samples little-endian, colour as red-green-blue triples), and a line in references.txt.
Unsigned data are coded by ojph_compress and decoded by ojph_expand. Signed data are coded
through the OpenJPH library (encode_signed.cpp: OpenJPH 0.9.0's tools handle signed samples as
unsigned ones) and decoded by OpenJPEG's opj_decompress; lossless ones equal their source.
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.encaps import encapsulate
from pydicom.uid import generate_uid
from pydicom._uid_dict import UID_dictionary

corpus = sys.argv[1] if len(sys.argv) > 1 else "../../../../shared/corpus/dicom"
lossless, lossless_rpcl, htj2k = ("1.2.840.10008.1.2.4.201", "1.2.840.10008.1.2.4.202",
                                  "1.2.840.10008.1.2.4.203")
# pydicom 2.3 predates the HTJ2K transfer syntaxes: it learns them here, to write them encapsulated.
for uid, keyword in ((lossless, "HTJ2KLossless"), (lossless_rpcl, "HTJ2KLosslessRPCL"),
                     (htj2k, "HTJ2K")):
    UID_dictionary.setdefault(uid, (keyword, "Transfer Syntax", "", "", keyword))


def ct_signed():
    """CT_small in Hounsfield units: 16-bit signed samples, negative ones among them."""
    pixels = pydicom.dcmread(os.path.join(corpus, "CT_small.dcm")).pixel_array
    return pixels.astype(np.int16) - 1024


def generated(shape, top, seed):
    """A gradient with noise, so that every sub-band carries data."""
    rng = np.random.default_rng(seed)
    rows, columns = shape[:2]
    ramp = np.add.outer(np.arange(rows) * (top // 2) // rows, np.arange(columns) * (top // 2) // columns)
    if len(shape) == 3:
        ramp = np.stack([ramp, ramp[::-1], ramp[:, ::-1]], axis=2)
    return np.clip(ramp + rng.integers(0, top // 2, size=shape), 0, top)


# name, samples, bits stored, signed, transfer syntax, ojph_compress options
fixtures = [
    ("ht_signed16_lossless", ct_signed(), 16, True, lossless, ["-reversible", "true"]),
    ("ht_unsigned12_rpcl", generated((48, 64), 4095, 1).astype(np.uint16), 12, False,
     lossless_rpcl, ["-reversible", "true", "-prog_order", "RPCL"]),
    ("ht_grey8_lossless", generated((40, 56), 255, 2).astype(np.uint8), 8, False, lossless,
     ["-reversible", "true"]),
    ("ht_rgb8_lossless", generated((29, 37, 3), 255, 3).astype(np.uint8), 8, False, lossless,
     ["-reversible", "true"]),
    ("ht_signed16_lossy", ct_signed(), 16, True, htj2k, ["-qstep", "0.01"]),
    ("ht_rgb8_lossy", generated((29, 37, 3), 255, 4).astype(np.uint8), 8, False, htj2k,
     ["-qstep", "0.01"]),
]


def raw_options(samples, bits, signed):
    rows, columns = samples.shape[:2]
    components = samples.shape[2] if samples.ndim == 3 else 1
    return ["-dims", "{%d,%d}" % (columns, rows), "-num_comps", str(components),
            "-signed", ",".join(["true" if signed else "false"] * components),
            "-bit_depth", ",".join([str(bits)] * components),
            "-downsamp", ",".join(["{1,1}"] * components)]


def planes(samples):
    """Raw (.yuv) files hold one plane after another, little-endian above 8 bits."""
    stored = samples.astype("<i2" if samples.dtype == np.int16 else
                            "<u2" if samples.dtype == np.uint16 else np.uint8)
    return stored.transpose(2, 0, 1).tobytes() if samples.ndim == 3 else stored.tobytes()


def encode_signed_and_decompress(name, samples, options, work):
    source, stream, decoded = (os.path.join(work, name + suffix) for suffix in
                               (".raw", ".j2c", ".rawl"))
    encoder = os.path.join(work, "encode_signed")
    if not os.path.exists(encoder):
        subprocess.run(["g++", "-O2", "-o", encoder, "encode_signed.cpp", "-lopenjph"], check=True)
    samples.astype("<i2").tofile(source)
    step = options[options.index("-qstep") + 1] if "-qstep" in options else "0"
    rows, columns = samples.shape
    subprocess.run([encoder, source, str(columns), str(rows), step, stream], check=True)
    subprocess.run(["opj_decompress", "-i", stream, "-o", decoded], check=True,
                   stdout=subprocess.DEVNULL)
    with open(stream, "rb") as code_stream:
        code = code_stream.read()
    return code, np.fromfile(decoded, dtype="<i2").reshape(samples.shape)


def encode_and_expand(name, samples, bits, signed, options, work):
    if signed:
        return encode_signed_and_decompress(name, samples, options, work)
    source, stream, expanded = (os.path.join(work, name + suffix) for suffix in
                                (".yuv", ".j2c", ".out.yuv"))
    with open(source, "wb") as out:
        out.write(planes(samples))
    subprocess.run(["ojph_compress", "-i", source, "-o", stream] + options +
                   raw_options(samples, bits, signed), check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["ojph_expand", "-i", stream, "-o", expanded], check=True,
                   stdout=subprocess.DEVNULL)
    with open(stream, "rb") as code_stream:
        code = code_stream.read()
    decoded = np.frombuffer(open(expanded, "rb").read(), dtype=samples.dtype
                            if samples.dtype == np.uint8 else samples.dtype.newbyteorder("<"))
    if samples.ndim == 3:
        decoded = decoded.reshape(samples.shape[2], *samples.shape[:2]).transpose(1, 2, 0)
    return code, decoded.reshape(samples.shape)


def write_dicom(name, samples, bits, signed, syntax, code):
    ds = Dataset()
    ds.file_meta = FileMetaDataset()
    ds.file_meta.TransferSyntaxUID = syntax
    # secondary capture
    ds.SOPClassUID = ds.file_meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    ds.SOPInstanceUID = ds.file_meta.MediaStorageSOPInstanceUID = generate_uid()
    ds.PatientName, ds.Modality = "HTJ2K^" + name, "OT"
    ds.Rows, ds.Columns = samples.shape[:2]
    colour = samples.ndim == 3
    ds.SamplesPerPixel = 3 if colour else 1
    ds.PhotometricInterpretation = ("YBR_RCT" if syntax != htj2k else "YBR_ICT") if colour \
        else "MONOCHROME2"
    if colour:
        ds.PlanarConfiguration = 0
    ds.BitsAllocated = 8 if bits <= 8 else 16
    ds.BitsStored = bits
    ds.HighBit = bits - 1
    ds.PixelRepresentation = 1 if signed else 0
    ds.PixelData = encapsulate([code])
    ds["PixelData"].VR = "OB"
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.save_as(name + ".dcm", write_like_original=False)


def main():
    lines = []
    with tempfile.TemporaryDirectory() as work:
        for name, samples, bits, signed, syntax, options in fixtures:
            code, decoded = encode_and_expand(name, samples, bits, signed, options, work)
            write_dicom(name, samples, bits, signed, syntax, code)
            frame = decoded.astype("<i2" if signed else "<u2") if bits > 8 else decoded
            with open(name + ".1.ref", "wb") as out:
                out.write(frame.tobytes())
            exact = "-reversible" in options
            largest = int(np.abs(decoded.astype(np.int32) - samples.astype(np.int32)).max())
            assert exact == (largest == 0), (name, largest)
            # OpenJPEG's irreversible transform rounds apart from OpenJPH's by at most 1.
            tolerance = 1 if signed and not exact else 0
            lines.append("%s 1 file %d" % (name, tolerance))
            print(name, samples.shape, "largest difference from the source", largest)
    with open("references.txt", "w") as out:
        out.write("\n".join(lines) + "\n")


main()
