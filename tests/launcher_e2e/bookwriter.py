#!/usr/bin/env python3
"""An independent writer of the book format, for the end-to-end tests.

It shares no code with the project's book builder, so a fault in the
builder and a matching fault in the launcher cannot hide each other, and it
can write what the builder refuses to: wrong counts, bad header sizes,
hostile names, extra signatures, trailing bytes.

Layout written, after the stub's bytes:
  archive   u32 count, then per entry: u32 NameLength, name,
            i32 DataSize, data
  index     per entry: 32 hex digits EntryKey, u32 EntryOffset
  header    1024 bytes: u32 Tag, BookId[32], u32 FileCount, u32 ArchiveOffset,
            u32 ArchiveEnd, u8 OpenWithShell, MainFile[256], zeros
  u32 HeaderSize (1024), six u32 0x022AE5E5, optional trailing bytes
"""
import hashlib
import struct
import sys
from dataclasses import dataclass, field
from typing import List, Optional

SIGNATURE = struct.pack("<6I", *([0x022AE5E5] * 6))
HEADER_SIZE = 1024
TAG = 1000


@dataclass
class Entry:
    name: bytes
    data: bytes = b""
    # Written instead of len(data) when set (zero or negative sizes).
    data_size: Optional[int] = None
    # Written instead of len(name) when set (hostile lengths).
    name_length: Optional[int] = None


@dataclass
class Book:
    entries: List[Entry] = field(default_factory=list)
    book_id: bytes = b""
    main_file: bytes = b""
    open_with_shell: int = 0
    # Overrides for the faults under test.
    file_count: Optional[int] = None      # header FileCount (archive count stays true)
    archive_count: Optional[int] = None   # archive count (header stays true)
    archive_offset: Optional[int] = None
    header_size: int = HEADER_SIZE
    trailing: bytes = b""
    # Entries are written, but the archive stops after this many bytes.
    truncate_archive_at: Optional[int] = None


def default_book_id(entries: List[Entry]) -> bytes:
    h = hashlib.md5()
    for e in entries:
        h.update(e.name + b"\0" + e.data)
    return h.hexdigest().encode()


def payload(book: Book, stub_size: int) -> bytes:
    """Everything the book appends behind a stub of stub_size bytes."""
    out = bytearray()
    count = len(book.entries)
    out += struct.pack("<I", count if book.archive_count is None else book.archive_count)
    offsets = []
    for e in book.entries:
        offsets.append(stub_size + len(out))
        name_length = len(e.name) if e.name_length is None else e.name_length
        size = len(e.data) if e.data_size is None else e.data_size
        out += struct.pack("<I", name_length) + e.name + struct.pack("<i", size) + e.data
    if book.truncate_archive_at is not None:
        del out[book.truncate_archive_at:]
    archive_end = stub_size + len(out)
    for i, off in enumerate(offsets):
        key = hashlib.md5(b"%d" % i).hexdigest().encode()
        out += key + struct.pack("<I", off & 0xFFFFFFFF)
    book_id = book.book_id or default_book_id(book.entries)
    header = bytearray(HEADER_SIZE)
    struct.pack_into("<I", header, 0, TAG)
    header[4:4 + 32] = book_id[:32].ljust(32, b"\0")
    struct.pack_into("<III", header, 36, count if book.file_count is None else book.file_count,
                     stub_size if book.archive_offset is None else book.archive_offset, archive_end)
    header[48] = book.open_with_shell & 0xFF
    header[49:49 + 256] = book.main_file[:256].ljust(256, b"\0")
    out += header
    out += struct.pack("<I", book.header_size) + SIGNATURE + book.trailing
    return bytes(out)


def write_book(stub: bytes, book: Book, path: str) -> None:
    with open(path, "wb") as f:
        f.write(stub)
        f.write(payload(book, len(stub)))


def inject_into_certificate_table(path: str, book: Book) -> None:
    """Appends a second book inside the certificate table that ends the
    signed PE file at path: the security directory's size and the last
    certificate's length grow to match (padded to 8 bytes, as certificates
    are aligned), so that the signature still verifies."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    opt = pe + 24
    magic = struct.unpack_from("<H", data, opt)[0]
    security = opt + (112 if magic == 0x20B else 96) + 4 * 8
    table, size = struct.unpack_from("<II", data, security)
    if table + size != len(data):
        raise ValueError("%s: no certificate table at the end" % path)
    added = bytearray(payload(book, len(data)))
    added += b"\0" * (-len(added) % 8)
    cert = table
    while cert + ((struct.unpack_from("<I", data, cert)[0] + 7) & ~7) < table + size:
        cert += (struct.unpack_from("<I", data, cert)[0] + 7) & ~7
    struct.pack_into("<I", data, security + 4, size + len(added))
    struct.pack_into("<I", data, cert, struct.unpack_from("<I", data, cert)[0] + len(added))
    with open(path, "wb") as f:
        f.write(data + added)


def entries_from_folder(folder: str) -> List[Entry]:
    """Every file below folder, names with "\\" separators, sorted."""
    import os
    found = []
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(files):
            full = os.path.join(root, name)
            rel = os.path.relpath(full, folder).replace(os.sep, "\\")
            with open(full, "rb") as f:
                found.append(Entry(rel.encode(), f.read()))
    return found


if __name__ == "__main__":
    # bookwriter.py STUB SRC_DIR MAIN_FILE OUT [--shell]
    if len(sys.argv) < 5:
        sys.exit("usage: bookwriter.py STUB SRC_DIR MAIN_FILE OUT [--shell]")
    stub_path, src, main, out = sys.argv[1:5]
    with open(stub_path, "rb") as f:
        stub_bytes = f.read()
    write_book(stub_bytes, Book(entries_from_folder(src), main_file=main.encode(),
                                open_with_shell=1 if "--shell" in sys.argv[5:] else 0), out)
