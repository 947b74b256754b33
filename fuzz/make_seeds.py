#!/usr/bin/env python3
"""Writes starting inputs for the fuzz targets whose formats libFuzzer does not
find on its own (archives, the update manifest, settings files) into
FOLDER/<target>/. Run: fuzz/make_seeds.py FOLDER, then
build-fuzz/bin/fuzz_NAME corpus/NAME FOLDER/NAME -max_total_time=120."""
import hashlib
import io
import pathlib
import sys
import tarfile
import zipfile


def tar_bytes(members, mode="w"):
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode=mode) as archive:
        for info, data in members:
            archive.addfile(info, io.BytesIO(data) if data is not None else None)
    return buffer.getvalue()


def file(name, data=b"x"):
    info = tarfile.TarInfo(name)
    info.size = len(data)
    return info, data


def link(name, target, kind=tarfile.SYMTYPE):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.linkname = target
    return info, None


def folder(name):
    info = tarfile.TarInfo(name)
    info.type = tarfile.DIRTYPE
    return info, None


def main():
    root = pathlib.Path(sys.argv[1])
    archive = root / "update_archive"
    settings = root / "settings"
    archive.mkdir(parents=True, exist_ok=True)
    settings.mkdir(parents=True, exist_ok=True)

    # An odd first byte picks the unpacker, an even one the manifest reader.
    tars = {
        "plain": [folder("app/"), file("app/pemrox", b"\x7fELF"), file("app/README", b"hello\n")],
        "dotdot": [file("../outside", b"no")],
        "through-link": [link("link", "../outside"), file("link/x", b"no")],
        "hardlink": [file("a", b"a"), link("b", "a", tarfile.LNKTYPE), link("c", "/etc/passwd", tarfile.LNKTYPE)],
    }
    for name, members in tars.items():
        (archive / name).write_bytes(b"\x01" + tar_bytes(members))
    (archive / "gz").write_bytes(b"\x01" + tar_bytes([file("app/pemrox", b"bin")], "w:gz"))
    (archive / "xz").write_bytes(b"\x01" + tar_bytes([file("app/pemrox", b"bin")], "w:xz"))
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as packed:
        packed.writestr("app/pemrox", b"bin")
        packed.writestr("../outside", b"no")
    (archive / "zip").write_bytes(b"\x01" + buffer.getvalue())
    digest = hashlib.sha256(b"x").hexdigest()
    (archive / "manifest").write_bytes(
        b"\x00pemrox-update-manifest 1\nversion 1.2.3\nsha256 " + digest.encode() + b"\nfile pemrox-1.2.3.tar.xz\n")

    # An even first byte picks the settings file, an odd one the build configuration.
    (settings / "json").write_bytes(b'\x00{"theme":"dark","fontSize":13,"list":[1,2],"nested":{"a":true}}')
    (settings / "conf").write_bytes(
        b'\x01SUPABASE_URL=https://example.invalid\nAPI_BASE_URL = "https://api.example.invalid"\n'
        b"# comment\nLOGIN_URL=http://127.0.0.1:8080/login\n")


if __name__ == "__main__":
    main()
