# load-board.gdb: puts the sampler firmware and its media into a board's RAM
# over any GDB remote target (a JTAG probe on a real S3CEV40, or the
# simulator's stub: s3cev40-sim --gdb PORT --gdb-wait --media none).
#
#   gdb-multiarch build/target/firmware/zorvel.elf
#   (gdb) target remote 127.0.0.1:3333
#   (gdb) source tools/gdb/load-board.gdb
#   (gdb) load-board build/media
#   (gdb) continue
#
# load-board [MEDIA_DIR] does what the board's loader does before main:
#   1. `load`: every loadable section of the ELF at its address;
#   2. zero-fills the ELF's .bss-type sections (allocated, no file contents);
#   3. `restore`s every file named in MEDIA_DIR/manifest.txt at its address
#      (the manifest format: tools/media/README.md); the manifest is checked
#      first and nothing of the media is written if a line is wrong;
#   4. sets supervisor mode with IRQ and FIQ off, the supervisor stack and
#      pc = main.
# The exception handler slots and the other modes' stacks are the boot
# ROM's business on the real board (the simulator's loader sets them).
#   verify-board [MEDIA_DIR] compares the memory with the ELF sections
# (compare-sections) and the media files, and says what differs.

python
import os
import struct

SDRAM_BASE, SDRAM_END = 0x0c000000, 0x0c800000
SVC_STACK = 0x0c7ff100


def _manifest(media_dir):
    path = os.path.join(media_dir, "manifest.txt")
    try:
        text = open(path, "rb").read().decode("utf-8")
    except OSError as e:
        raise gdb.GdbError("%s: cannot read the manifest (%s)" % (path, e.strerror))
    entries = []
    for number, line in enumerate(text.splitlines(), 1):
        line = line.rstrip("\r")
        body = line.strip()
        if not body or body.startswith("#"):
            continue
        # A comment is a '#' after a space or tab.
        for i in range(1, len(body)):
            if body[i] == "#" and body[i - 1] in " \t":
                body = body[:i].rstrip()
                break
        parts = body.split(None, 1)
        where = "%s:%d" % (path, number)
        if len(parts) != 2:
            raise gdb.GdbError("%s: expected '<hex address> <file name>'" % where)
        addr_text, name = parts[0], parts[1].strip()
        digits = addr_text[2:] if addr_text.lower().startswith("0x") else addr_text
        try:
            if not 1 <= len(digits) <= 8:
                raise ValueError
            addr = int(digits, 16)
        except ValueError:
            raise gdb.GdbError("%s: '%s' is not a hexadecimal address" % (where, addr_text))
        if os.path.isabs(name) or ".." in name.replace("\\", "/").split("/"):
            raise gdb.GdbError("%s: '%s' must be a name inside the media directory" % (where, name))
        file_path = os.path.join(media_dir, name)
        if not os.path.isfile(file_path) or os.path.getsize(file_path) == 0:
            raise gdb.GdbError("%s: '%s' is not a non-empty file" % (where, name))
        size = os.path.getsize(file_path)
        if addr < SDRAM_BASE or addr + size > SDRAM_END:
            raise gdb.GdbError("%s: '%s' (%d bytes at 0x%08x) does not fit in SDRAM" % (where, name, size, addr))
        entries.append((addr, size, file_path, where))
    ordered = sorted(entries)
    for a, b in zip(ordered, ordered[1:]):
        if a[0] + a[1] > b[0]:
            raise gdb.GdbError("%s: '%s' overlaps the entry of %s" % (a[3], os.path.basename(a[2]), b[3]))
    return entries


def _nobits_sections():
    """(address, size) of the allocated sections without file contents."""
    elf = gdb.current_progspace().filename
    if not elf:
        raise gdb.GdbError("no ELF file: start gdb with the firmware or use 'file'")
    data = open(elf, "rb").read()
    if data[:4] != b"\x7fELF" or data[4] != 1:
        raise gdb.GdbError("%s: not a 32-bit ELF file" % elf)
    shoff, = struct.unpack_from("<I", data, 0x20)
    shentsize, shnum = struct.unpack_from("<HH", data, 0x2e)
    out = []
    for i in range(shnum):
        _, sh_type, flags, addr, _, size = struct.unpack_from("<IIIIII", data, shoff + i * shentsize)
        if sh_type == 8 and flags & 2 and size:  # SHT_NOBITS, SHF_ALLOC
            out.append((addr, size))
    return out


def _default_media(arg):
    media = arg.strip() or os.environ.get("S3CEV40_MEDIA", "build/media")
    return os.path.expanduser(media)


class LoadBoard(gdb.Command):
    """load-board [MEDIA_DIR]: load the ELF, zero .bss, restore the media, pc = main."""

    def __init__(self):
        super().__init__("load-board", gdb.COMMAND_USER)

    def invoke(self, arg, from_tty):
        media = _default_media(arg)
        entries = _manifest(media)          # checked before anything is written
        gdb.execute("load")
        inferior = gdb.selected_inferior()
        for addr, size in _nobits_sections():
            inferior.write_memory(addr, b"\0" * size)
            print("zeroed 0x%08x..0x%08x (%d bytes)" % (addr, addr + size - 1, size))
        for addr, size, path, _ in entries:
            gdb.execute("restore %s binary 0x%x" % (path, addr), to_string=True)
            print("restored %s at 0x%08x (%d bytes)" % (os.path.basename(path), addr, size))
        gdb.execute("set $cpsr = 0xd3")     # supervisor mode, IRQ and FIQ off
        gdb.execute("set $sp = 0x%x" % SVC_STACK)
        gdb.execute("set $pc = main")
        print("board loaded: %d media files from %s; pc at main" % (len(entries), media))


class VerifyBoard(gdb.Command):
    """verify-board [MEDIA_DIR]: compare the memory with the ELF and the media files."""

    def __init__(self):
        super().__init__("verify-board", gdb.COMMAND_USER)

    def invoke(self, arg, from_tty):
        media = _default_media(arg)
        gdb.execute("compare-sections")
        inferior = gdb.selected_inferior()
        bad = 0
        entries = _manifest(media)
        for addr, size, path, _ in entries:
            want = open(path, "rb").read()
            got = bytes(inferior.read_memory(addr, size))
            if got != want:
                first = next(i for i in range(size) if got[i] != want[i])
                print("MISMATCH %s: first difference at 0x%08x" % (os.path.basename(path), addr + first))
                bad += 1
        if bad:
            raise gdb.GdbError("%d of %d media files differ" % (bad, len(entries)))
        print("media verified: %d files" % len(entries))


LoadBoard()
VerifyBoard()
end
