"""A long entry keeps the dialog answering. Windows counts a window that
has not looked at its message queue for 5 seconds as hung, puts a
"(Not Responding)" ghost in its place and offers to end the program, which
would end the extraction in the middle of a file. While a 1 GiB entry is
decoded, a probe sends the main dialog a message every 200 ms, each bounded
by 1 s: every one is answered. The status line shows the entry's own name
on the screen. Input waits: a click posted meanwhile changes nothing until
the entry is done, and is then handled as any click during a pass is."""
import os
import random
import struct
import time
import zlib

from sfxe2e import ID_OVERWRITE, ID_START, SfxCase, stub_bytes, win_path

CHUNK = 1 << 20
CHUNKS = 1024  # 1 GiB
PROBE_PERIOD_MS, PROBE_TIMEOUT_MS = 200, 1000


def local_entry(name, method, crc, compressed_size, size, data):
    """A local header (APPNOTE 4.3.7) and the entry's data."""
    header = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, method, 0, 0x5A21, crc, compressed_size, size,
                         len(name), 0)
    return header + name.encode("ascii") + data


def write_long_entry(f, name):
    """Writes an entry of CHUNKS times the same 1 MiB of random letters (all
    literals, so its decoding takes seconds): its deflated form is the same
    full-flushed block over and over, so it is made at once."""
    rng = random.Random(17)
    data = bytes(rng.choice(b"abcdefghijklmnop") for _ in range(CHUNK))
    compressor = zlib.compressobj(6, zlib.DEFLATED, -15)
    block = compressor.compress(data) + compressor.flush(zlib.Z_FULL_FLUSH)
    end = compressor.flush(zlib.Z_FINISH)
    crc = 0
    for _ in range(CHUNKS):
        crc = zlib.crc32(data, crc)
    f.write(local_entry(name, 8, crc, len(block) * CHUNKS + len(end), CHUNK * CHUNKS, b""))
    for _ in range(CHUNKS):
        f.write(block)
    f.write(end)


def stored_entry(name, data):
    return local_entry(name, 0, zlib.crc32(data), len(data), len(data), data)


class LongEntry(SfxCase):
    time_limit = 300

    def test_dialog_answers_and_input_waits_while_a_long_entry_is_written(self):
        exe = os.path.join(self.work, "long.exe")
        with open(exe, "wb") as f:
            f.write(stub_bytes() + stored_entry("a.txt", b"a"))
            write_long_entry(f, "big.bin")
            f.write(stored_entry("z.txt", b"z"))
        big = os.path.join(self.out, "big.bin")
        main = self.launch(exe)
        self.assertEqual(main.check(ID_OVERWRITE), 0)
        main.command(ID_START)
        end = time.monotonic() + 60
        while not os.path.exists(big) and time.monotonic() < end:
            time.sleep(0.02)
        self.driver.probe(main, PROBE_PERIOD_MS, PROBE_TIMEOUT_MS)
        time.sleep(0.5)

        # While the entry is written: its name on the screen, and a click
        # and a Start posted now wait.
        status = "Extracting: " + win_path(big)
        self.assertTrue(main.shows_status(status), "the status line names the long entry")
        main.click(ID_OVERWRITE)
        main.command(ID_START)
        checks = 0
        while os.path.getsize(big) < CHUNK * (CHUNKS - 64):
            self.assertEqual(main.check(ID_OVERWRITE), 0, "a click reached the dialog during the entry")
            checks += 1
            time.sleep(0.2)
        self.assertGreater(checks, 0, "the entry ended before its checks: make it longer")

        self.assertEqual(main.wait_check(ID_OVERWRITE, 1), 1, "the click is handled after the entry")
        # The probe ends while the dialog is still there: once the summary
        # is answered, the dialog goes.
        self.wait("Success")
        sent, answered, slowest = self.driver.probed()
        self.assertEqual(self.answer("Success"), "All files have been extracted.")
        self.assertGreaterEqual(sent, 5)
        self.assertEqual(answered, sent, f"probes answered (slowest {slowest} ms)")
        self.assertEqual(self.exit_code(), 0)
        self.assertEqual(os.path.getsize(big), CHUNK * CHUNKS)
        self.assertEqual(open(os.path.join(self.out, "z.txt"), "rb").read(), b"z")
        os.remove(big)
