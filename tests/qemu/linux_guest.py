# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Debian's Linux kernel as a guest of the standard machine, and the small
initramfs it boots with.

The kernel is the one a user of this machine kind gets: `apt-get download`
of linux-image-amd64 and of the versioned linux-image-*-amd64 package it
depends on, unpacked with `dpkg-deb -x` and never installed. The initramfs
is busybox (the static build, from busybox-static) and an /init of the
caller's, packed here as a newc cpio archive. What is downloaded is kept
in a cache directory of the build tree: a later run uses it without the
network.
"""
import fcntl
import os
import re
import shutil
import stat
import struct
import subprocess
import tempfile

KERNEL_META_PACKAGE = "linux-image-amd64"
BUSYBOX_PACKAGE = "busybox-static"
BUSYBOX_INSTALLED = "/bin/busybox"
# A download, an unpacking or a package query never takes longer than this.
COMMAND_TIMEOUT = 600


class GuestError(Exception):
    pass


def _command(arguments, cwd=None):
    result = subprocess.run(arguments, cwd=cwd, capture_output=True, text=True, timeout=COMMAND_TIMEOUT)
    return result.returncode, result.stdout + result.stderr


def _download(package, directory):
    """The package's .deb file in directory, fetched with apt-get download;
    the package lists are refreshed once when the download fails."""
    code, output = _command(["apt-get", "download", package], cwd=directory)
    if code != 0:
        _command(["apt-get", "update", "-qq"])
        code, output = _command(["apt-get", "download", package], cwd=directory)
    if code != 0:
        raise GuestError(f"apt-get download {package} failed:\n{output}")
    found = [name for name in os.listdir(directory) if name.startswith(package + "_") and name.endswith(".deb")]
    if len(found) != 1:
        raise GuestError(f"apt-get download {package} left {found} in {directory}")
    return os.path.join(directory, found[0])


def _versioned_kernel_package(meta_deb):
    """The linux-image-<version>-amd64 package the meta-package depends on."""
    code, depends = _command(["dpkg-deb", "-f", meta_deb, "Depends"])
    if code != 0:
        raise GuestError(f"dpkg-deb -f {meta_deb} Depends failed:\n{depends}")
    for alternative in re.split(r"[,|]", depends):
        name = alternative.strip().split(" ")[0]
        if re.fullmatch(r"linux-image-[0-9][\w.+-]*-amd64", name):
            return name
    raise GuestError(f"{KERNEL_META_PACKAGE} depends on {depends.strip()!r}, no linux-image-*-amd64 package")


def _unpack(deb, directory):
    code, output = _command(["dpkg-deb", "-x", deb, directory])
    if code != 0:
        raise GuestError(f"dpkg-deb -x {deb} failed:\n{output}")


class _CacheLock:
    """One process at a time fills the cache (tests may run in parallel)."""

    def __init__(self, cache):
        os.makedirs(cache, exist_ok=True)
        self.path = os.path.join(cache, ".lock")

    def __enter__(self):
        self.file = open(self.path, "w")
        fcntl.flock(self.file, fcntl.LOCK_EX)
        return self

    def __exit__(self, *exception):
        fcntl.flock(self.file, fcntl.LOCK_UN)
        self.file.close()


def _cached(cache, name, fill):
    """cache/name, made once: fill(work, path) writes the file at path, with
    the scratch folder work in the cache."""
    with _CacheLock(cache):
        kept = os.path.join(cache, name)
        if not os.path.isfile(kept):
            with tempfile.TemporaryDirectory(dir=cache) as work:
                fill(work, kept + ".new")
                os.rename(kept + ".new", kept)
        return kept


def _unpacked(package, work):
    """The root of the package's files, downloaded and unpacked in work."""
    root = os.path.join(work, "root")
    _unpack(_download(package, work), root)
    return root


def kernel(cache):
    """The path of the kernel image (its EFI stub boots it), fetched into
    cache once."""
    def fill(work, path):
        package = _versioned_kernel_package(_download(KERNEL_META_PACKAGE, work))
        boot = os.path.join(_unpacked(package, work), "boot")
        images = [name for name in os.listdir(boot) if name.startswith("vmlinuz-")] if os.path.isdir(boot) else []
        if len(images) != 1:
            raise GuestError(f"{package} holds the kernel images {images} in /boot, expected one")
        shutil.copyfile(os.path.join(boot, images[0]), path)
        with open(os.path.join(cache, "kernel-package"), "w") as f:
            f.write(f"{package} {images[0]}\n")

    return _cached(cache, "vmlinuz", fill)


PT_INTERP = 3


def _is_static_executable(path):
    """A 64-bit little-endian ELF executable with no program interpreter,
    that is, one that runs with no dynamic loader in the initramfs."""
    try:
        with open(path, "rb") as f:
            image = f.read()
    except OSError:
        return False
    if image[:6] != b"\x7fELF\x02\x01" or len(image) < 64:
        return False
    table, entry_size, entries = struct.unpack_from("<Q", image, 32)[0], *struct.unpack_from("<HH", image, 54)
    for index in range(entries):
        at = table + index * entry_size
        if at + 4 > len(image):
            return False
        if struct.unpack_from("<I", image, at)[0] == PT_INTERP:
            return False
    return True


def busybox(cache):
    """A statically linked busybox: busybox-static's, as installed, or else
    unpacked from its downloaded package into cache."""
    if _is_static_executable(BUSYBOX_INSTALLED):
        return BUSYBOX_INSTALLED

    def fill(work, path):
        shutil.copyfile(os.path.join(_unpacked(BUSYBOX_PACKAGE, work), "bin", "busybox"), path)
        os.chmod(path, 0o755)

    return _cached(cache, "busybox", fill)


# ---- newc cpio ----------------------------------------------------------------------------------

NEWC_MAGIC = b"070701"
TRAILER = "TRAILER!!!"


def _newc_entry(inode, name, mode, data=b""):
    encoded = name.encode("ascii") + b"\0"
    fields = [inode, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(encoded), 0]
    header = NEWC_MAGIC + b"".join(b"%08X" % field for field in fields)
    entry = header + encoded
    entry += b"\0" * (-len(entry) % 4)
    entry += data
    entry += b"\0" * (-len(entry) % 4)
    return entry


def newc_archive(directories, files):
    """A newc ("070701") cpio archive: the directories (mode 0755), then the
    files {name: (mode bits, bytes)}, then the trailer. Names have no
    leading slash; every name's parent is among the directories."""
    archive = bytearray()
    inode = 1
    for name in directories:
        archive += _newc_entry(inode, name, stat.S_IFDIR | 0o755)
        inode += 1
    for name, (mode, data) in files.items():
        archive += _newc_entry(inode, name, stat.S_IFREG | mode, data)
        inode += 1
    archive += _newc_entry(0, TRAILER, 0)
    archive += b"\0" * (-len(archive) % 512)
    return bytes(archive)


def initramfs(busybox_path, init_script):
    """An initramfs whose /init is init_script (run by busybox's shell,
    which also gives every command the script calls)."""
    with open(busybox_path, "rb") as f:
        shell = f.read()
    return newc_archive(["bin", "dev", "proc", "sys"], {
        "bin/busybox": (0o755, shell),
        "init": (0o755, b"#!/bin/busybox sh\n" + init_script.encode("ascii")),
    })
