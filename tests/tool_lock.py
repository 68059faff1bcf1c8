"""The lock that every writer of Tarvik Track-Reset takes on a track, taken from a test:
a byte of the hidden file .tarvik-lock in the track's folder, chosen by the track's name
(its letters A to Z folded), locked as a POSIX record lock, which the native tarvik-cli's
own lock and the lock that Wine sets for the Windows programs both meet."""
import contextlib
import fcntl
import os

LOCK_FILE = ".tarvik-lock"


def lock_offset(name):
    """The byte of the folder's lock file that stands for the file name `name` (bytes)."""
    value = 14695981039346656037
    for byte in name:
        if 65 <= byte <= 90:
            byte += 32
        value = ((value ^ byte) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return (1 << 40) + (value & ((1 << 40) - 1))


def _place(track):
    track = os.fsencode(track)
    real = os.path.realpath(track) if os.path.lexists(track) else track
    folder, name = os.path.split(real)
    return os.path.join(os.path.realpath(folder or b"."), os.fsencode(LOCK_FILE)), name


def is_held(track):
    """Whether a run of the tool (native, or a Windows program under Wine) holds the track."""
    path, name = _place(track)
    if not os.path.exists(path):
        return False
    fd = os.open(path, os.O_RDWR)
    try:
        fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, lock_offset(name))
    except OSError:
        return True
    finally:
        os.close(fd)
    return False


@contextlib.contextmanager
def held(track):
    """Holds the track's lock as a run of the tool stopped in the middle would."""
    path, name = _place(track)
    fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o666)
    try:
        fcntl.lockf(fd, fcntl.LOCK_EX, 1, lock_offset(name))
        yield
    finally:
        os.close(fd)
