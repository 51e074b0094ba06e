"""Entry names that would write outside the extraction directory, or that
hold characters no Windows file name may hold, are refused with a message
naming them; the other entries are extracted. Names with leading separators
land inside. Whether a name is a device, or text at all, depends on the
ANSI code page that Wine gives the stub from its Unix locale."""
import os
import struct
import zlib

from sfxe2e import ID_CLOSE, ID_START, MAIN_CAPTION, SfxCase, tree_of

UTF8_FLAG = 0x0800


def stored_entries(path, entries):
    """Stored local entries [(name bytes, data, flags)], names as given."""
    with open(path, "wb") as f:
        for name, data, flags in entries:
            f.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, 0, 0x6000, 0x5A21, zlib.crc32(data),
                                len(data), len(data), len(name), 0) + name + data)
    return path


class UnsafeNames(SfxCase):
    def test_names_leaving_the_directory_are_refused(self):
        # (row, unsafe entry name)
        table = [
            ("parent with slash", "../evil.txt"),
            ("parent with backslash", "..\\evil.txt"),
            ("parent inside a path", "sub/../../evil.txt"),
            # Searched for as patterns, these would find good.txt and count
            # as extracted.
            ("wildcard star", "*"),
            ("wildcard question mark", "goo?.txt"),
            ("pipe", "evil|pipe.txt"),
            ("share", "\\\\server\\share\\evil.txt"),
            ("device namespace", "//./evil.txt"),
        ]
        for row, unsafe in table:
            with self.subTest(row):
                # The extraction directory sits two levels down, so a name
                # climbing out would land inside the scratch folder.
                out = os.path.join(self.fresh_out(), "x", "y")
                os.makedirs(out)
                before = set(tree_of(self.work))
                archive = self.zip_python([("good.txt", b"good"), (unsafe, b"evil"), ("z/last.txt", b"last")])
                main = self.launch(self.sfx(archive), cwd=out)
                main.command(ID_START)
                caption, text = self.next_box([MAIN_CAPTION])
                self.assertEqual(caption, "Unsafe file name ..")
                self.assertIn(unsafe, text or "", f"the box {caption!r} does not name the entry")
                # Not extracted, so not reported as success either.
                self.assertEqual(self.answer("Error"), "The selected file(s) couldn't get extracted.")
                self.assertEqual(self.selected(main), [unsafe])
                self.assertEqual(tree_of(out), {"good.txt": b"good", "z": None, os.path.join("z", "last.txt"): b"last"})
                created = set(tree_of(self.work)) - before
                outside = [p for p in created if "evil" in p]
                self.assertEqual(outside, [], "an unsafe entry was written")
                main.command(ID_CLOSE)
                self.assertEqual(self.exit_code(), 0)

    def test_leading_separators_land_inside(self):
        # Joined behind the folder, Win32 reads a run of separators as one.
        archive = self.zip_python([("//two.txt", b"2"), ("\\\\back.txt", b"b"), ("/one/x.txt", b"1")])
        out = self.fresh_out()
        main = self.launch(self.sfx(archive), cwd=out)
        main.command(ID_START)
        self.assertEqual(self.answer("Success"), "All files have been extracted.")
        main.wait_gone()
        self.assertEqual(self.exit_code(), 0)
        self.assertEqual(tree_of(out), {"two.txt": b"2", "back.txt": b"b", "one": None, os.path.join("one", "x.txt"): b"1"})

    def test_names_by_code_page(self):
        # (row, locale, name as stored, UTF-8 flag, the file it is, or None: refused)
        table = [
            ("superscript 1 in 1252", None, b"COM\xb9", False, None),
            ("half-width katakana in 932", "ja_JP.UTF-8", b"COM\xb9", False, "COM\uff79"),
            # Win32 drops a lead byte without its trail byte: the console, and x.
            ("lone lead byte after CON in 932", "ja_JP.UTF-8", b"CON\x81", False, None),
            ("lone lead byte after x in 932", "ja_JP.UTF-8", b"x\x81", False, None),
            ("superscript 2 in 949", "ko_KR.UTF-8", b"COM\xa9\xf7", False, None),
            ("superscript 2 as UTF-8 in 949", "ko_KR.UTF-8", "COM\u00b2".encode(), True, None),
            ("superscript 3 with an extension in 949", "ko_KR.UTF-8", b"lpt\xa9\xf8.txt", False, None),
        ]
        locale = None
        for row, row_locale, name, utf8, lands in table:
            with self.subTest(row):
                if row_locale != locale:
                    self.use_locale(row_locale)
                    locale = row_locale
                out = self.fresh_out()
                with open(os.path.join(out, "x"), "wb") as f:
                    f.write(b"old")
                archive = stored_entries(self._zip_path(None),
                                         [(name, b"new", UTF8_FLAG if utf8 else 0), (b"ok.txt", b"ok", 0)])
                main = self.launch(self.sfx(archive), cwd=out)
                main.command(ID_START)
                expected = {"x": b"old", "ok.txt": b"ok"}
                if lands:
                    self.assertEqual(self.answer("Success"), "All files have been extracted.")
                    expected[lands] = b"new"
                else:
                    caption, _ = self.next_box([MAIN_CAPTION])
                    self.assertEqual(caption, "Unsafe file name ..")
                    self.assertEqual(self.answer("Error"), "The selected file(s) couldn't get extracted.")
                    self.assertEqual(len(self.selected(main)), 1)
                    main.command(ID_CLOSE)
                main.wait_gone()
                self.assertEqual(self.exit_code(), 0)
                self.assertEqual(tree_of(out), expected)
