#!/usr/bin/python3
# A read-only file system that serves the files of a folder and stops
# answering on demand, as a network share whose server went away does.
#   stalling-fs.py SOURCE MOUNTPOINT CONTROL
# It answers one request at a time. While the file CONTROL/stall exists, the
# next request waits until that file is removed, and every later request
# stays queued in the kernel unanswered: the callers wait in the kernel, and
# only a fatal signal ends them. Each answered request is logged to
# CONTROL/answered as a line "operation path". With STALLING_FS_DELAY set
# (seconds) every request is answered that long after it came, as a slow
# share answers; with STALLING_FS_THREADS set too, each on a thread of its
# own, as a share that answers many requests at once. With
# STALLING_FS_CLOSES set, only closes stop answering: while
# CONTROL/stall-close exists a close waits, and every other request is
# answered on a thread of its own. With STALLING_FS_ONLY set (operations, by
# commas, e.g. "read"), only those wait while CONTROL/stall exists: the first
# of them holds every later request as above. With STALLING_FS_TRICKLE set
# (seconds) every read answers with one byte, that long after it came, as a
# share that keeps answering but never finishes a file. With STALLING_FS_CACHE
# set (seconds) the kernel keeps the names and attributes it was given that
# long and checks permissions itself, as network file systems do: a look at
# a name seen before is answered while the share is silent, an open or read
# is not. With STALLING_FS_DEAD set, every request is answered on a thread of
# its own, and while the file CONTROL/dead exists, opens and reads of the
# files named in it (one name a line) wait until it is removed: files that
# never answer on a share that answers, as a failing region of a disk or
# files kept only online.
import errno
import os
import sys
import time

from fusepy import FUSE, FuseOSError, Operations


class Stalling(Operations):
    def __init__(self, source, control):
        self.source = source
        self.stall = os.path.join(control, "stall")
        if os.environ.get("STALLING_FS_FLUSH"):
            self.flush = self.answered_flush
        self.stall_close = os.path.join(control, "stall-close")
        if os.environ.get("STALLING_FS_CLOSES"):
            self.flush = self.stalling_flush
        self.answered = open(os.path.join(control, "answered"), "a", buffering=1)
        self.delay = float(os.environ.get("STALLING_FS_DELAY", "0"))
        self.trickle = float(os.environ.get("STALLING_FS_TRICKLE", "0"))
        self.dead = os.path.join(control, "dead")
        self.dead_names = bool(os.environ.get("STALLING_FS_DEAD"))
        only = os.environ.get("STALLING_FS_ONLY", "")
        self.only = set(only.split(",")) if only else None

    def __call__(self, op, *args):
        while (op not in ("init", "destroy") and (self.only is None or op in self.only)
               and os.path.exists(self.stall)):
            time.sleep(0.05)
        if self.dead_names and op in ("open", "read") and args and self.is_dead(args[0]):
            while os.path.exists(self.dead):
                time.sleep(0.05)
        if self.delay > 0 and op not in ("init", "destroy"):
            time.sleep(self.delay)
        try:
            return super().__call__(op, *args)
        finally:
            if args and isinstance(args[0], str):
                self.answered.write(op + " " + args[0] + "\n")

    def is_dead(self, path):
        try:
            with open(self.dead) as names:
                return os.path.basename(path) in names.read().split("\n")
        except OSError:
            return False

    # Nothing to flush on a read-only file system: the kernel stops asking
    # after the first close, so a close needs no answer (a flush it waited
    # for could not be ended even by a fatal signal). With STALLING_FS_FLUSH
    # set every close waits for one.
    flush = None

    def answered_flush(self, path, fh):
        return 0

    def stalling_flush(self, path, fh):
        while os.path.exists(self.stall_close):
            time.sleep(0.05)
        return 0

    def _path(self, path):
        return os.path.join(self.source, path.lstrip("/"))

    def getattr(self, path, fh=None):
        try:
            st = os.lstat(self._path(path))
        except OSError as error:
            raise FuseOSError(error.errno)
        keys = ("st_mode", "st_size", "st_mtime", "st_atime", "st_ctime", "st_nlink",
                "st_uid", "st_gid")
        return {key: getattr(st, key) for key in keys}

    def access(self, path, amode):
        if not os.access(self._path(path), amode):
            raise FuseOSError(errno.EACCES)

    def readlink(self, path):
        return os.readlink(self._path(path))

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._path(path))

    def open(self, path, flags):
        if flags & (os.O_WRONLY | os.O_RDWR):
            raise FuseOSError(errno.EROFS)
        return os.open(self._path(path), os.O_RDONLY)

    def read(self, path, size, offset, fh):
        if self.trickle > 0:
            time.sleep(self.trickle)
            return os.pread(fh, 1, offset)
        return os.pread(fh, size, offset)

    def release(self, path, fh):
        os.close(fh)
        return 0


if __name__ == "__main__":
    source, mountpoint, control = sys.argv[1:4]
    # A trickle's short reads reach the reader only past the page cache,
    # which would take each for the end of the file.
    extra = {"direct_io": True} if os.environ.get("STALLING_FS_TRICKLE") else {}
    cache = float(os.environ.get("STALLING_FS_CACHE", "0"))
    if cache > 0:
        extra["default_permissions"] = True
    FUSE(Stalling(source, control), mountpoint, foreground=True,
         nothreads=not (os.environ.get("STALLING_FS_CLOSES") or os.environ.get("STALLING_FS_DEAD")
                        or os.environ.get("STALLING_FS_THREADS")),
         ro=True, attr_timeout=cache, entry_timeout=cache, negative_timeout=0, **extra)
