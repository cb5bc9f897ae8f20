#!/usr/bin/env python3
"""Checks the dog model files the build made, on its own (Debian's python3, standard library only).

    check_bundle.py <resources>/PetModels            checks the folder; exit status 1 on a fault
    check_bundle.py --self-test <resources>/PetModels  breaks copies of the folder and expects
                                                       each break to be found

What is checked: the folder holds exactly manifest.json, the six breeds' models and their fourteen
coat textures; the catalogue names them as the format wants; every file's size and SHA-256 match
the catalogue; each model is an uncompressed zip whose first entry is a .usda layer and whose
entries' data start on 64-byte boundaries, with sound local and central headers and CRCs; each
texture is a PNG whose first chunk is a 1024 x 1024, 8-bit RGB or RGBA header.
"""

import hashlib
import json
import os
import shutil
import struct
import sys
import tempfile
import zipfile
import zlib

BREEDS = {
    "golden-retriever": ["golden", "cream"],
    "labrador": ["yellow", "black", "chocolate"],
    "corgi": ["red-white", "tricolor"],
    "dachshund": ["red", "black-tan"],
    "beagle": ["tricolor", "lemon-white"],
    "husky": ["silver-white", "black-white", "red-white"],
}
MANIFEST_LIMIT = 1_999_999
MODEL_LIMIT = 63_999_999
TEXTURE_LIMIT = 32_000_000
ATLAS_SIDE = 1024
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


class Fault(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Fault(message)


def check_file(folder, relative, size, digest, limit):
    path = os.path.join(folder, relative)
    expect(os.path.isfile(path), f"{relative} is missing")
    actual = os.path.getsize(path)
    expect(1 <= actual <= limit, f"{relative} holds {actual} bytes, outside 1 to {limit}")
    expect(actual == size, f"{relative} holds {actual} bytes where the catalogue gives {size}")
    with open(path, "rb") as handle:
        data = handle.read()
    expect(hashlib.sha256(data).hexdigest() == digest, f"{relative} does not have the catalogue's SHA-256")
    return data


def check_zip(name, data):
    """Walks the local headers in order and the central directory, and compares the two."""
    expect(len(data) >= 22, f"{name} is too short for a zip")
    end = data.rfind(b"PK\x05\x06")
    expect(end >= 0 and end + 22 <= len(data), f"{name} has no end of central directory")
    (_, disk, cd_disk, count_disk, count, cd_size, cd_offset, comment) = struct.unpack_from("<IHHHHIIH", data, end)
    expect(disk == 0 and cd_disk == 0 and count_disk == count, f"{name} spans several disks")
    expect(end + 22 + comment == len(data), f"{name} has bytes after its end record")
    expect(count >= 1, f"{name} is an empty zip")

    entries = []
    at = cd_offset
    for _ in range(count):
        expect(data[at:at + 4] == b"PK\x01\x02", f"{name}: a central header is broken")
        (method, _, _, crc, packed, size, name_length, extra_length, comment_length) = struct.unpack_from(
            "<HHHIIIHHH", data, at + 10)
        local = struct.unpack_from("<I", data, at + 42)[0]
        entry_name = data[at + 46:at + 46 + name_length].decode("utf-8")
        entries.append((entry_name, method, crc, packed, size, local))
        at += 46 + name_length + extra_length + comment_length
    expect(at == cd_offset + cd_size, f"{name}: the central directory's size is wrong")

    expect(entries[0][0].endswith(".usda"), f"{name}: the first entry {entries[0][0]} is not a .usda layer")
    offset = 0
    for (entry_name, method, crc, packed, size, local) in entries:
        expect(local == offset, f"{name}: {entry_name} is not where the entry before it ends")
        expect(data[local:local + 4] == b"PK\x03\x04", f"{name}: {entry_name} has no local header")
        (l_method, _, _, l_crc, l_packed, l_size, l_name, l_extra) = struct.unpack_from("<HHHIIIHH", data, local + 8)
        expect(method == 0 and l_method == 0, f"{name}: {entry_name} is compressed, not stored")
        expect((l_crc, l_packed, l_size) == (crc, packed, size) and packed == size,
               f"{name}: {entry_name}'s local and central headers disagree")
        start = local + 30 + l_name + l_extra
        expect(start % 64 == 0, f"{name}: {entry_name}'s data starts at {start}, not on a 64-byte boundary")
        body = data[start:start + size]
        expect(len(body) == size and zlib.crc32(body) == crc, f"{name}: {entry_name}'s CRC does not match")
        offset = start + size
    expect(offset == cd_offset, f"{name}: bytes lie between the last entry and the central directory")
    expect(entries[0][4] > 0 and data[local_data_start(data, entries[0][5]):].startswith(b"#usda 1.0"),
           f"{name}: the layer does not begin with #usda 1.0")


def check_zip_first_name(data):
    name_length = struct.unpack_from("<H", data, 26)[0]
    return data[30:30 + name_length].decode("utf-8")


def local_data_start(data, local):
    (name_length, extra_length) = struct.unpack_from("<HH", data, local + 26)
    return local + 30 + name_length + extra_length


def check_png(name, data):
    expect(data.startswith(PNG_SIGNATURE), f"{name} is not a PNG")
    expect(len(data) >= 8 + 25 + 12, f"{name} is too short for a PNG")
    (length, kind) = struct.unpack_from(">I4s", data, 8)
    expect(kind == b"IHDR" and length == 13, f"{name}: the first chunk is not the header")
    (width, height, depth, colour, compression, filtering, interlace) = struct.unpack_from(">IIBBBBB", data, 16)
    crc = struct.unpack_from(">I", data, 29)[0]
    expect(zlib.crc32(data[12:29]) == crc, f"{name}: the header's CRC does not match")
    expect((width, height) == (ATLAS_SIDE, ATLAS_SIDE), f"{name} is {width} x {height}, not {ATLAS_SIDE} square")
    expect(depth == 8 and colour in (2, 6), f"{name} is not 8-bit RGB or RGBA")
    expect((compression, filtering) == (0, 0) and interlace in (0, 1), f"{name} has an unknown header method")
    expect(data[-12:] == b"\x00\x00\x00\x00IEND\xaeB`\x82", f"{name} does not end with IEND")


def check(folder):
    manifest_path = os.path.join(folder, "manifest.json")
    expect(os.path.isfile(manifest_path), "manifest.json is missing")
    expect(os.path.getsize(manifest_path) <= MANIFEST_LIMIT, "manifest.json is over its limit")
    with open(manifest_path, "rb") as handle:
        manifest = json.loads(handle.read().decode("utf-8"))
    expect(manifest.get("version") == 1, "the catalogue's version is not 1")
    breeds = manifest.get("breeds")
    expect(isinstance(breeds, dict) and set(breeds) == set(BREEDS),
           f"the catalogue's breeds are {sorted(breeds or [])}, not {sorted(BREEDS)}")

    expected_files = {"manifest.json"}
    for breed, coats in BREEDS.items():
        entry = breeds[breed]
        expect(entry["file"] == breed + ".usdz", f"{breed}'s model is named {entry['file']}")
        expect(entry["surfaceUV"] == "atlas-v1", f"{breed}'s layout is {entry['surfaceUV']}")
        model = check_file(folder, entry["file"], entry["bytes"], entry["sha256"], MODEL_LIMIT)
        check_zip(entry["file"], model)
        expected_files.add(entry["file"])
        textures = entry["coatTextures"]
        expect(set(textures) == set(coats), f"{breed}'s coats are {sorted(textures)}, not {sorted(coats)}")
        for coat in coats:
            texture = textures[coat]
            wanted = f"Coats/dog-{breed}-{coat}.png"
            expect(texture["file"] == wanted, f"{breed}'s {coat} texture is named {texture['file']}")
            png = check_file(folder, wanted, texture["bytes"], texture["sha256"], TEXTURE_LIMIT)
            check_png(wanted, png)
            expected_files.add(wanted)

    present = set()
    for root, folders, files in os.walk(folder):
        for file in files:
            present.add(os.path.relpath(os.path.join(root, file), folder).replace(os.sep, "/"))
    extra = sorted(present - expected_files)
    expect(not extra, f"the folder holds files the catalogue does not name: {extra}")


# ---- Self test: every kind of break is found ------------------------------------------------

def rewrite_entry(folder, relative, data, manifest, record):
    """Writes data as the file and gives the record its new size and digest."""
    with open(os.path.join(folder, relative), "wb") as handle:
        handle.write(data)
    record["bytes"] = len(data)
    record["sha256"] = hashlib.sha256(data).hexdigest()
    with open(os.path.join(folder, "manifest.json"), "w") as handle:
        json.dump(manifest, handle)


def stored_zip(entries, compression=zipfile.ZIP_STORED):
    path = tempfile.mktemp(suffix=".zip")
    with zipfile.ZipFile(path, "w", compression) as archive:
        for (name, body) in entries:
            archive.writestr(name, body)
    with open(path, "rb") as handle:
        data = handle.read()
    os.unlink(path)
    return data


def png_of_size(width, height):
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    chunk = lambda kind, body: struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    rows = b"".join(b"\x00" + b"\x00" * 4 * width for _ in range(height))
    return PNG_SIGNATURE + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def self_test(folder):
    def corrupt_byte(work, manifest):
        path = os.path.join(work, "beagle.usdz")
        with open(path, "r+b") as handle:
            handle.seek(100)
            byte = handle.read(1)
            handle.seek(100)
            handle.write(bytes([byte[0] ^ 1]))

    def deflated(work, manifest):
        entry = manifest["breeds"]["corgi"]
        data = stored_zip([("corgi.usda", "#usda 1.0\n" + " " * 500)], zipfile.ZIP_DEFLATED)
        rewrite_entry(work, "corgi.usdz", data, manifest, entry)

    def misaligned(work, manifest):
        entry = manifest["breeds"]["husky"]
        data = stored_zip([("husky.usda", "#usda 1.0\n"), ("b.png", "x")])
        rewrite_entry(work, "husky.usdz", data, manifest, entry)

    def layer_not_first(work, manifest):
        entry = manifest["breeds"]["labrador"]
        # The same archive with its layer renamed in both headers: alignment and CRCs still hold.
        with open(os.path.join(work, "labrador.usdz"), "rb") as handle:
            original = handle.read()
        first = check_zip_first_name(original)
        data = original.replace(first.encode(), first[:-1].encode() + b"b")
        rewrite_entry(work, "labrador.usdz", data, manifest, entry)

    def small_atlas(work, manifest):
        record = manifest["breeds"]["dachshund"]["coatTextures"]["red"]
        rewrite_entry(work, record["file"], png_of_size(512, 512), manifest, record)

    def not_png(work, manifest):
        record = manifest["breeds"]["beagle"]["coatTextures"]["tricolor"]
        rewrite_entry(work, record["file"], b"GIF89a" + b"\x00" * 64, manifest, record)

    def extra_file(work, manifest):
        with open(os.path.join(work, "Coats", "dog-poodle-white.png"), "wb") as handle:
            handle.write(png_of_size(1024, 1024))

    def renamed(work, manifest):
        record = manifest["breeds"]["husky"]["coatTextures"]["red-white"]
        os.rename(os.path.join(work, record["file"]), os.path.join(work, "Coats", "dog-husky-redwhite.png"))
        record["file"] = "Coats/dog-husky-redwhite.png"
        with open(os.path.join(work, "manifest.json"), "w") as handle:
            json.dump(manifest, handle)

    def missing_coat(work, manifest):
        del manifest["breeds"]["golden-retriever"]["coatTextures"]["cream"]
        os.unlink(os.path.join(work, "Coats", "dog-golden-retriever-cream.png"))
        with open(os.path.join(work, "manifest.json"), "w") as handle:
            json.dump(manifest, handle)

    breaks = [
        ("a changed byte", corrupt_byte, "SHA-256"),
        ("a compressed model", deflated, "compressed, not stored"),
        ("a misaligned entry", misaligned, "64-byte boundary"),
        ("no layer first", layer_not_first, "is not a .usda layer"),
        ("a small atlas", small_atlas, "not 1024 square"),
        ("no PNG", not_png, "is not a PNG"),
        ("a file nobody names", extra_file, "does not name"),
        ("a texture of another name", renamed, "texture is named"),
        ("a coat missing", missing_coat, "coats are"),
    ]
    failures = 0
    check(folder)  # the bundle itself is sound
    for (name, apply, fragment) in breaks:
        work = tempfile.mkdtemp(prefix="tumbletoe-bundle-check.")
        try:
            shutil.rmtree(work)
            shutil.copytree(folder, work)
            with open(os.path.join(work, "manifest.json")) as handle:
                manifest = json.load(handle)
            apply(work, manifest)
            try:
                check(work)
                print(f"not found: {name}")
                failures += 1
            except Fault as fault:
                if fragment not in str(fault):
                    print(f"{name}: found as '{fault}', expected a fault about '{fragment}'")
                    failures += 1
        finally:
            shutil.rmtree(work, ignore_errors=True)
    return failures


def main(arguments):
    if len(arguments) == 2 and arguments[0] == "--self-test":
        failures = self_test(arguments[1])
        print("self test: " + ("every break found" if failures == 0 else f"{failures} breaks not found"))
        return 1 if failures else 0
    if len(arguments) != 1:
        print(__doc__)
        return 2
    try:
        check(arguments[0])
    except Fault as fault:
        print(f"dog bundle: {fault}")
        return 1
    except (OSError, ValueError, KeyError, TypeError) as error:
        print(f"dog bundle: cannot be checked: {error!r}")
        return 1
    print("dog bundle: sound")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
