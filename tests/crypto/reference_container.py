#!/usr/bin/env python3
"""An independent implementation of the container layout, for the tests.

  reference_container.py seal SOURCE CONTAINER PASSWORD [--v1]
  reference_container.py open CONTAINER FOLDER PASSWORD
  reference_container.py crafted CONTAINER PASSWORD ENTRY_PATH...

seal writes a V2 container (or V1 with --v1) of a file or folder; open
recreates what a container holds inside FOLDER under its stored name and
prints that name; crafted writes a V2 folder container whose records are
the given paths (each a small file), without checking them. Exit status 3
on a wrong password or a damaged container, 4 on a malformed plaintext.
"""
import hashlib
import os
import struct
import sys

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

MARKERS = {
    ("file", 2): b"PEMROX_FILE_V2",
    ("folder", 2): b"PEMROX_FOLDER_V2",
    ("file", 1): b"PEMROX_FILE_V1",
    ("folder", 1): b"PEMROX_FOLDER_V1",
}


def v2_key(password, salt):
    return hashlib.pbkdf2_hmac("sha256", password, salt, 100000, 32)


def framed(kind, version, name):
    raw = name.encode("utf-8")
    return MARKERS[(kind, version)] + struct.pack("<I", len(raw)) + raw


def folder_records(root):
    records = []
    for folder, dirs, files in os.walk(root, topdown=True, followlinks=False):
        for d in list(dirs):
            full = os.path.join(folder, d)
            if os.path.islink(full):
                dirs.remove(d)
                continue
            records.append((os.path.relpath(full, root), None))
        for f in files:
            full = os.path.join(folder, f)
            if os.path.islink(full) or not os.path.isfile(full):
                continue
            with open(full, "rb") as handle:
                records.append((os.path.relpath(full, root), handle.read()))
    return records


def payload_of(records):
    out = [struct.pack("<I", len(records))]
    for path, content in records:
        raw = path.encode("utf-8")
        out.append(struct.pack("<I", len(raw)) + raw)
        if content is None:
            out.append(b"\x01")
        else:
            out.append(b"\x00" + struct.pack("<Q", len(content)) + content)
    return b"".join(out)


def seal(plaintext, password, version):
    nonce = os.urandom(12)
    if version == 1:
        return nonce + AESGCM(hashlib.sha256(password).digest()).encrypt(nonce, plaintext, None)
    salt = os.urandom(16)
    return salt + nonce + AESGCM(v2_key(password, salt)).encrypt(nonce, plaintext, None)


def command_seal(source, container, password, version):
    name = os.path.basename(os.path.normpath(source))
    if os.path.isdir(source):
        plaintext = framed("folder", version, name) + payload_of(folder_records(source))
    else:
        with open(source, "rb") as handle:
            plaintext = framed("file", version, name) + handle.read()
    with open(container, "wb") as handle:
        handle.write(seal(plaintext, password, version))


def open_container(data, password):
    if len(data) < 17:
        sys.exit(4)
    trials = [(2, v2_key(password, data[:16]), data[16:]), (1, hashlib.sha256(password).digest(), data)]
    for version, key, box in trials:
        if len(box) < 28:
            continue
        try:
            plaintext = AESGCM(key).decrypt(box[:12], box[12:], None)
        except InvalidTag:
            continue
        for kind in ("folder", "file"):
            if plaintext.startswith(MARKERS[(kind, version)]):
                return kind, plaintext
    sys.exit(3)


def read(data, at, count):
    if at + count > len(data):
        sys.exit(4)
    return data[at:at + count], at + count


def command_open(container, folder, password):
    with open(container, "rb") as handle:
        kind, plaintext = open_container(handle.read(), password)
    at = 16 if kind == "folder" else 14
    length, at = read(plaintext, at, 4)
    name, at = read(plaintext, at, struct.unpack("<I", length)[0])
    name = name.decode("utf-8")
    if not name or name in (".", "..") or "/" in name or "\0" in name:
        sys.exit(4)
    target = os.path.join(folder, name)
    if kind == "file":
        with open(target, "xb") as handle:
            handle.write(plaintext[at:])
    else:
        os.mkdir(target)
        count, at = read(plaintext, at, 4)
        for _ in range(struct.unpack("<I", count)[0]):
            length, at = read(plaintext, at, 4)
            path, at = read(plaintext, at, struct.unpack("<I", length)[0])
            path = path.decode("utf-8")
            if path.startswith("/") or ".." in path.split("/") or "\0" in path:
                sys.exit(4)
            kind_byte, at = read(plaintext, at, 1)
            full = os.path.join(target, path)
            if kind_byte == b"\x01":
                os.makedirs(full, exist_ok=True)
            else:
                size, at = read(plaintext, at, 8)
                content, at = read(plaintext, at, struct.unpack("<Q", size)[0])
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "wb") as handle:
                    handle.write(content)
    print(name)


def command_crafted(container, password, paths):
    # "\\0" in a path stands for a zero byte, which an argument cannot hold.
    records = [(path.replace("\\0", "\0"), b"x") for path in paths]
    plaintext = framed("folder", 2, "crafted") + payload_of(records)
    with open(container, "wb") as handle:
        handle.write(seal(plaintext, password, 2))


def main(argv):
    if len(argv) >= 4 and argv[0] == "seal":
        command_seal(argv[1], argv[2], argv[3].encode("utf-8"), 1 if "--v1" in argv[4:] else 2)
    elif len(argv) == 4 and argv[0] == "open":
        command_open(argv[1], argv[2], argv[3].encode("utf-8"))
    elif len(argv) >= 4 and argv[0] == "crafted":
        command_crafted(argv[1], argv[2].encode("utf-8"), argv[3:])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
