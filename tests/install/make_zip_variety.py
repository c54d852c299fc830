#!/usr/bin/env python3
"""Writes ZIP archives that libzip's writer cannot make, into the folder
given: Python's zipfile (data descriptors, Zip64 fields, comments), Info-ZIP
zip, and archives assembled byte by byte that break one rule each. The
unpacker tests run both unpackers on every one of them.

    make_zip_variety.py <folder>
"""
import io
import os
import struct
import subprocess
import sys
import zipfile
import zlib


def payload(size, seed):
    """Bytes that compress to some degree but not to nothing."""
    out = bytearray()
    state = seed
    while len(out) < size:
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        out += (b"line %d of the game data\n" % (state % 1000)) if state & 1 else bytes(
            [state & 0xFF, (state >> 8) & 0xFF])
    return bytes(out[:size])


class NoSeek(io.RawIOBase):
    """A stream zipfile cannot seek back in, so it writes data descriptors."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


def python_archives(out):
    with zipfile.ZipFile(os.path.join(out, "py_deflated_comment.zip"), "w",
                         zipfile.ZIP_DEFLATED) as z:
        z.writestr("v1.08/", b"")
        z.writestr("v1.08/UNDERTALE.exe", b"the game")
        z.writestr("v1.08/data/data.win", payload(5000, 1))
        z.comment = b"a comment after the directory"

    with zipfile.ZipFile(os.path.join(out, "py_stored.zip"), "w", zipfile.ZIP_STORED) as z:
        z.writestr("v1.08/a.txt", b"stored a")
        z.writestr("v1.08/b/c.txt", b"stored c")

    stream = NoSeek()
    with zipfile.ZipFile(stream, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("v1.08/streamed.txt", payload(3000, 2))
        with z.open("v1.08/opened.bin", "w") as entry:
            entry.write(payload(200000, 3))
        with z.open(zipfile.ZipInfo("v1.08/stored-streamed.txt"), "w") as entry:
            entry.write(b"stored through a stream")
    with open(os.path.join(out, "py_data_descriptor.zip"), "wb") as f:
        f.write(stream.data)

    with zipfile.ZipFile(os.path.join(out, "py_zip64_local.zip"), "w",
                         zipfile.ZIP_DEFLATED) as z:
        with z.open("v1.08/forced.bin", "w", force_zip64=True) as entry:
            entry.write(payload(70000, 4))
        with z.open(zipfile.ZipInfo("v1.08/forced-stored.txt"), "w",
                    force_zip64=True) as entry:
            entry.write(b"stored with Zip64 fields")

    with zipfile.ZipFile(os.path.join(out, "py_utf8_names.zip"), "w",
                         zipfile.ZIP_DEFLATED) as z:
        z.writestr("v1.08/na\u00efve/\u00e9t\u00e9.txt", b"utf-8 flagged")
        z.writestr("v1.08/\u65e5\u672c.txt", b"kanji")

    with zipfile.ZipFile(os.path.join(out, "py_empty_archive.zip"), "w") as z:
        pass

    with zipfile.ZipFile(os.path.join(out, "py_empty_files.zip"), "w") as z:
        z.writestr(zipfile.ZipInfo("v1.08/empty-stored"), b"")
        z.writestr("v1.08/empty-deflated", b"", compress_type=zipfile.ZIP_DEFLATED)

    with zipfile.ZipFile(os.path.join(out, "py_big.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("v1.08/big.bin", payload(1500000, 5))
        z.writestr("v1.08/big-stored.bin", payload(300000, 6), compress_type=zipfile.ZIP_STORED)
        z.writestr("v1.08/zeros.bin", bytes(2000000))

    with zipfile.ZipFile(os.path.join(out, "py_hostile.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        for name in ["../up.txt", "/abs.txt", "C:/drive.txt", "v1.08/./dot/../x.txt",
                     "v1.08\\back\\slash.txt", "v1.08/trail. ", "v1.08/q?.txt"]:
            z.writestr(name, name.encode())

    good = os.path.join(out, "py_stored.zip")
    with open(good, "rb") as f:
        archive = f.read()
    with open(os.path.join(out, "py_trailing_bytes.zip"), "wb") as f:
        f.write(archive + b"\0" * 100)
    with open(os.path.join(out, "py_prefixed.zip"), "wb") as f:
        f.write(b"MZ a program in front\n" * 10 + archive)
    with open(os.path.join(out, "py_cut_end.zip"), "wb") as f:
        f.write(archive[:-1])


def info_zip_archives(out):
    tree = os.path.join(out, "tree")
    os.makedirs(os.path.join(tree, "v1.08", "sub"))
    with open(os.path.join(tree, "v1.08", "UNDERTALE.exe"), "wb") as f:
        f.write(payload(40000, 7))
    with open(os.path.join(tree, "v1.08", "sub", "empty"), "wb"):
        pass
    with open(os.path.join(tree, "v1.08", "sub", "caf\u00e9.txt"), "wb") as f:
        f.write(b"raw utf-8 name, no flag")
    os.symlink("UNDERTALE.exe", os.path.join(tree, "v1.08", "link"))
    env = dict(os.environ, LC_ALL="C.UTF-8")
    subprocess.run(["zip", "-q", "-r", "-y", os.path.join(out, "infozip_tree.zip"), "v1.08"],
                   cwd=tree, env=env, check=True)
    subprocess.run(["zip", "-q", "-r", "-0", os.path.join(out, "infozip_stored.zip"), "v1.08"],
                   cwd=tree, env=env, check=True)
    for name, options in [("infozip_stream.zip", []), ("infozip_zip64.zip", ["-fz"])]:
        with open(os.path.join(out, name), "wb") as f:
            subprocess.run(["zip", "-q", *options, "-", "-"], input=payload(9000, 8), stdout=f,
                           env=env, check=True)


class Raw:
    """An archive assembled field by field, so that each field can be wrong."""

    def __init__(self):
        self.body = bytearray()
        self.records = []

    def add(self, name, data, method=8, flags=0, local_extra=b"", central_extra=b"",
            crc=None, size=None, compressed_size=None, offset=None, zip64=False):
        if isinstance(name, str):
            name = name.encode()
        packed = data
        if method == 8:
            packer = zlib.compressobj(9, zlib.DEFLATED, -15)
            packed = packer.compress(data) + packer.flush()
        crc = zlib.crc32(data) if crc is None else crc
        size = len(data) if size is None else size
        compressed_size = len(packed) if compressed_size is None else compressed_size
        header_offset = len(self.body) if offset is None else offset
        self.body += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, method, 0, 0x21, crc,
                                 compressed_size, size, len(name), len(local_extra))
        self.body += name + local_extra + packed
        if zip64:
            central_extra = struct.pack("<HHQQQ", 1, 24, size, compressed_size,
                                        header_offset) + central_extra
            size = compressed_size = header_offset = 0xFFFFFFFF
        self.records.append(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x031E, 20, flags,
                                        method, 0, 0x21, crc, compressed_size, size, len(name),
                                        len(central_extra), 0, 0, 0, 0, header_offset) + name +
                            central_extra)

    def bytes(self, count=None, directory_offset=None, directory_size=None, disk=0,
              zip64=False, comment=b""):
        directory = b"".join(self.records)
        start = len(self.body) if directory_offset is None else directory_offset
        size = len(directory) if directory_size is None else directory_size
        count = len(self.records) if count is None else count
        out = bytes(self.body) + directory
        if zip64:
            record_offset = len(out)
            out += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, count, count, size,
                               start)
            out += struct.pack("<IIQI", 0x07064B50, 0, record_offset, 1)
            count, size, start = 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF
        out += struct.pack("<IHHHHIIH", 0x06054B50, disk, disk, count, count, size, start,
                           len(comment)) + comment
        return out


def raw_archives(out):
    def write(name, raw, **options):
        with open(os.path.join(out, name), "wb") as f:
            f.write(raw.bytes(**options))

    def one(name, build=None, **options):
        raw = Raw()
        raw.add("v1.08/first.txt", b"the first entry")
        if build:
            build(raw)
        write(name, raw, **options)

    zip64 = Raw()
    zip64.add("v1.08/zip64.bin", payload(20000, 9), zip64=True)
    zip64.add("v1.08/zip64-stored.txt", b"stored, Zip64 sizes", method=0, zip64=True)
    write("raw_zip64.zip", zip64, zip64=True)

    cp437_name = b"v1.08/caf\x82.txt"
    unicode_name = "v1.08/caf\u00e9-unicode.txt".encode()
    one("raw_unicode_path_field.zip", lambda r: r.add(
        cp437_name, b"named by its Unicode path field",
        central_extra=struct.pack("<HHBI", 0x7075, 5 + len(unicode_name), 1,
                                  zlib.crc32(cp437_name)) + unicode_name))
    one("raw_unicode_path_field_stale.zip", lambda r: r.add(
        cp437_name, b"the Unicode path field is of another name",
        central_extra=struct.pack("<HHBI", 0x7075, 5 + len(unicode_name), 1,
                                  zlib.crc32(b"other")) + unicode_name))
    one("raw_utf8_flag_invalid_name.zip",
        lambda r: r.add(b"v1.08/bad\xff\xfe.txt", b"not UTF-8", flags=1 << 11))
    one("raw_utf8_flag_control_character.zip",
        lambda r: r.add(b"v1.08/bell\x07.txt", b"a control character", flags=1 << 11))
    one("raw_local_extra_longer.zip", lambda r: r.add(
        "v1.08/padded.txt", b"the data starts after the local extra field",
        local_extra=struct.pack("<HH", 0xCAFE, 300) + b"\xAA" * 300))
    one("raw_shared_local_header.zip", lambda r: r.add("v1.08/again.txt", b"", offset=0,
                                                       crc=zlib.crc32(b"the first entry"),
                                                       size=15, method=8,
                                                       compressed_size=len(r.body) - 30 - 15))
    one("raw_method_bzip2.zip", lambda r: r.add("v1.08/bzip2.bin", b"whatever", method=12))
    one("raw_encrypted.zip", lambda r: r.add("v1.08/secret.txt", b"not really", flags=1))
    one("raw_local_offset_past_end.zip",
        lambda r: r.add("v1.08/far.txt", b"x", offset=1 << 31))
    one("raw_local_signature_bad.zip", lambda r: r.add("v1.08/bad-local.txt", b"x",
                                                       offset=5))
    one("raw_compressed_size_past_end.zip",
        lambda r: r.add("v1.08/long.txt", b"x", compressed_size=0xFFFFFFF0))
    one("raw_stored_sizes_disagree.zip",
        lambda r: r.add("v1.08/stored.txt", b"abcdef", method=0, size=3))
    one("raw_size_recorded_smaller.zip",
        lambda r: r.add("v1.08/small.txt", payload(5000, 10), size=4000))
    one("raw_size_recorded_larger.zip",
        lambda r: r.add("v1.08/large.txt", payload(5000, 11), size=6000))
    one("raw_crc_wrong.zip", lambda r: r.add("v1.08/crc.txt", b"checked", crc=0x12345678))
    # Stored bytes relabelled as deflated: 0xFF opens a block of the unused type.
    raw = Raw()
    raw.add("v1.08/first.txt", b"ok")
    raw.add("v1.08/garbage.bin", b"\xff\xff\xff\xff" * 16, method=0)
    raw.records[-1] = raw.records[-1][:10] + struct.pack("<H", 8) + raw.records[-1][12:]
    write("raw_deflate_garbage.zip", raw)
    one("raw_deflate_empty_data.zip",
        lambda r: r.add("v1.08/nothing.txt", b"", method=8, compressed_size=0))
    one("raw_count_too_large.zip", count=1000)
    one("raw_count_too_small.zip", lambda r: r.add("v1.08/second.txt", b"2"), count=1)
    one("raw_directory_past_end.zip", directory_offset=1 << 20)
    one("raw_directory_size_past_end.zip", directory_size=1 << 20)
    one("raw_directory_size_short.zip", lambda r: r.add("v1.08/second.txt", b"2"),
        directory_size=60)
    one("raw_name_past_directory.zip", lambda r: r.records.__setitem__(
        0, r.records[0][:28] + struct.pack("<H", 5000) + r.records[0][30:]))
    one("raw_extra_past_field.zip", lambda r: r.add(
        "v1.08/extra.txt", b"x", central_extra=struct.pack("<HH", 0xCAFE, 40) + b"short"))
    one("raw_zip64_field_missing.zip",
        lambda r: r.add("v1.08/no64.txt", b"x", size=0xFFFFFFFF))
    one("raw_several_disks.zip", disk=1)
    one("raw_comment_cut.zip", comment=b"")
    with open(os.path.join(out, "raw_comment_cut.zip"), "r+b") as f:
        f.seek(-2, os.SEEK_END)
        f.write(struct.pack("<H", 40))
    one("raw_long_comment.zip", comment=b"PK\x05\x06 is inside the comment " * 2000)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    python_archives(out)
    info_zip_archives(out)
    raw_archives(out)


if __name__ == "__main__":
    main()
