"""A damaged or cut archive is never "All files have been extracted.": a
sample of cuts of a small archive, each under the real stub. Only a cut
right after a complete entry (an archive without a central directory,
which is legal) may succeed."""
import struct

from sfxe2e import ID_CLOSE, ID_START, MAIN_CAPTION, SfxCase, read_bytes

SUCCESS_TEXT = "All files have been extracted."
DAMAGED = ("Error in archive ..", "The archive is damaged or incomplete.")
FAILED = ("Error", "The selected file(s) couldn't get extracted.")


def entry_ends(data):
    """Where each local entry of a ZIP without descriptors ends."""
    ends, at = [], 0
    while data[at:at + 4] == b"PK\x03\x04":
        size, name, extra = struct.unpack("<I", data[at + 18:at + 22])[0], *struct.unpack("<HH", data[at + 26:at + 30])
        at += 30 + name + extra + size
        ends.append(at)
    return ends


class DamagedArchives(SfxCase):
    def test_cuts_report_damage_except_right_after_an_entry(self):
        archive = self.zip_python([("a.txt", b"alpha " * 50), ("b.txt", b"bravo " * 50), ("c.txt", b"charlie")])
        data = read_bytes(archive)
        ends = entry_ends(data)
        rows = [
            ("inside the second header", ends[0] + 10, False),
            ("inside the last entry's data", ends[2] - 3, False),
            ("right after the second entry", ends[1], True),
            ("two bytes into the central directory", ends[2] + 2, False),
        ]
        for row, length, whole in rows:
            with self.subTest(row):
                cut = self._zip_path(None)
                with open(cut, "wb") as f:
                    f.write(data[:length])
                self.driver.cmd("kill")
                self.driver.start(self.sfx(cut), self.fresh_out())
                # The listing, as the dialog opens, says so once.
                if not whole:
                    self.assertEqual(self.answer(DAMAGED[0]), DAMAGED[1])
                main = self.wait(MAIN_CAPTION)
                main.command(ID_START)
                if whole:
                    self.assertEqual(self.answer("Success"), SUCCESS_TEXT)
                    main.wait_gone()
                else:
                    self.assertEqual(self.answer(FAILED[0]), FAILED[1])
                    main.command(ID_CLOSE)
                self.assertEqual(self.exit_code(), 0)


class EncryptionItCannotUndo(SfxCase):
    def test_aes_is_an_unknown_method_before_any_prompt(self):
        """7-Zip's AES (method 99): no password could pass the traditional
        check, so the stub says so at once instead of asking for one and
        refusing it. The pass ends there, as for any unknown method."""
        archive = self.zip_7z({"a.txt": b"alpha " * 50, "b.txt": b"bravo " * 50},
                              options=["-mem=AES256", "-psecret"])
        main = self.launch(self.sfx(archive))
        self.assertEqual(self.names(main), ["a.txt", "b.txt"])
        main.command(ID_START)
        # answer() fails at once on any other box first: the password prompt.
        self.assertEqual(self.answer("Error in extraction .."), "Unknown compression type")
        self.assert_quiet([MAIN_CAPTION])
        self.assertEqual(self.selected(main), ["a.txt", "b.txt"])
        main.command(ID_CLOSE)
        self.assertEqual(self.exit_code(), 0)
