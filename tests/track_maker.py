"""Track and ghost files for the Python tests (tests/cli, tests/e2e), and the bytes that a
reset and a ghost restore make of them. Everything is deterministic: the same arguments
always give the same bytes."""

import hashlib
import struct

BLOCK = 9625  # bytes of a records block
RESET = 6000  # the lap time of a reset record word
GHOST_WORDS = (7000, 7001, 7002, 7003, 7004, 7005, 7006)


def filler(seed, count):
    """`count` bytes that only `seed` decides: SHA-256 in counter mode."""
    out = bytearray()
    counter = 0
    while len(out) < count:
        out += hashlib.sha256(f"{seed}:{counter}".encode()).digest()
        counter += 1
    return bytes(out[:count])


def make_track(offset, size, seed=1):
    """A track of `size` bytes whose records offset (bytes 4 to 7) is `offset`."""
    data = bytearray(filler(f"track:{seed}", size))
    if size >= 8:
        struct.pack_into("<i", data, 4, offset)
    return bytes(data)


def with_words(data, first, words):
    """`data` with the 16-bit `words` stored little-endian from byte `first` on."""
    out = bytearray(data)
    for i, word in enumerate(words):
        struct.pack_into("<H", out, first + 2 * i, word)
    return bytes(out)


def fingerprint(track, offset):
    return hashlib.md5(track[:offset]).hexdigest()


def ghost_block(size=BLOCK + 50, seed=5, words=GHOST_WORDS):
    """A ghost block whose seven record words are `words`."""
    return with_words(filler(f"ghost:{seed}", size), 0, words)


def ghost_of(track, offset, block, line=None):
    """A ghost file: the first line (the track's fingerprint unless given), CR LF, the block."""
    first = fingerprint(track, offset).encode() if line is None else line
    return first + b"\r\n" + block


# The reset rule. A load prepares the records block: the ghost block when a ghost was read,
# otherwise zeros, with the record words from the third on (or all seven without a ghost)
# set to RESET; only a track that holds a whole block gets one prepared.


def reset_bytes(track, offset, ghost=None):
    """The track as Reset writes it, with the ghost block `ghost` read at its load or none."""
    if ghost is None:
        return track[:offset] + with_words(bytes(BLOCK), 0, [RESET] * 7)
    assert len(ghost) >= BLOCK, "a shorter ghost block leaves track bytes in the block"
    return track[:offset] + with_words(ghost[:BLOCK], 4, [RESET] * 5)


def restored(track, offset, ghost):
    """The track as FL_Ghost, or F5 with a ghost, writes it: the ghost block after the
    track's bytes before the records block."""
    if len(track) >= offset + BLOCK:
        ghost = with_words(ghost, 4, [RESET] * 5)
    return track[:offset] + ghost


def content_hash(data, value=0x243F6A8885A308D3):
    """The tool's hash of a file's bytes (src/os/content_hash.h): unkeyed, so that anyone
    can work it out, as a planted file does."""
    mask, prime = 0xFFFFFFFFFFFFFFFF, 0x9E3779B185EBCA87

    def mix(into, word):
        into = ((into ^ word) * prime) & mask
        return into ^ (into >> 29)

    at = 0
    if len(data) >= 64:
        lanes = [(value + i * prime) & mask for i in range(8)]
        while at + 64 <= len(data):
            for i in range(8):
                lanes[i] = mix(lanes[i], struct.unpack_from("<Q", data, at + 8 * i)[0])
            at += 64
        for lane in lanes:
            value = mix(value, lane)
    while at + 8 <= len(data):
        value = mix(value, struct.unpack_from("<Q", data, at)[0])
        at += 8
    while at < len(data):
        value = ((((value ^ data[at]) * prime) & mask) ^ (value >> 31)) & mask
        at += 1
    return value ^ (value >> 32) ^ len(data)


def journal_of(name, number, old, new, created=0):
    """A journal of a rewrite in place in the tool's form, its check worked out as the
    tool does: what another program or user can plant beside a track."""
    head = (b"tarvik-journal 2\nname-length %d\n" % len(name) + name +
            b"\nfile-number %d\ncreated %d\nsize %d\nmodified 0\nold-size %d\nnew-size %d\n"
            % (number, created, len(old), len(old), len(new)))
    value = content_hash(head)
    value = content_hash(old, value)
    value = content_hash(new, value)
    return head + b"check %016x\n\n" % value + old + new
