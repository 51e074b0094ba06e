"""Entry names as their writers meant them, under the ANSI code page that
Wine gives the stub from its Unix locale: UTF-8 names converted where they
fit exactly, kept as bytes where they do not (and then still inside the
target), and double-byte names whose trail byte is 0x5C, the backslash,
split into the right folders, in extraction and in the directory dialog."""
import os
import struct
import time
import zlib

from sfxe2e import (DLGSEL_CAPTION, ID_BROWSE, ID_CANCEL, ID_CLOSE, ID_SEL_LIST, ID_SEL_PATH, ID_START, LBN_DBLCLK,
                    SfxCase, tree_of, win_path)

SUCCESS_TEXT = "All files have been extracted."


def raw_entries(path, entries):
    """Stored local entries whose names are the given bytes, no flag set:
    names in a code page, as old writers leave them."""
    with open(path, "wb") as f:
        for name, data in entries:
            f.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0x6000, 0x5A21, zlib.crc32(data),
                                len(data), len(data), len(name), 0) + name + data)
    return path


def files_below(root):
    """Every file below root, as paths relative to it."""
    return sorted(os.path.relpath(os.path.join(top, n), root) for top, _, names in os.walk(root) for n in names)


class Names(SfxCase):
    def extract(self, archive, out=None):
        out = out or self.fresh_out()
        main = self.launch(archive if archive.endswith(".exe") else self.sfx(archive), cwd=out)
        main.command(ID_START)
        self.assertEqual(self.answer("Success"), SUCCESS_TEXT)
        main.wait_gone()
        self.assertEqual(self.exit_code(), 0)
        return out

    def test_utf8_names_fit_1252(self):
        archive = self.zip_python([("Gr\u00fc\u00dfe.txt", b"1"), ("caf\u00e9/men\u00fc.txt", b"2")])
        self.assert_same_tree(self.extract(archive), self.unzip(archive))

    def test_utf8_names_beyond_1252_keep_their_bytes(self):
        archive = self.zip_python([("\u65e5\u672c.txt", b"nihon")])
        out = self.extract(archive)
        self.assertEqual(files_below(out), ["\u65e5\u672c.txt".encode("utf-8").decode("cp1252")])

    def test_lookalikes_of_dots_and_slashes_stay_inside(self):
        # Fullwidth dots and slash and the division slash: best-fit would
        # make them "../../", an exact conversion cannot.
        name = "\uff0e\uff0e\uff0f\uff0e\uff0e\u2215evil.txt"
        exe = self.sfx(self.zip_python([(name, b"evil"), ("ok.txt", b"ok")]))
        out = self.fresh_out()
        before = files_below(self.work)
        self.extract(exe, out)
        self.assertEqual(len(files_below(out)), 2)
        grown = [p for p in files_below(self.work) if p not in before]
        outside = [p for p in grown if not os.path.abspath(os.path.join(self.work, p)).startswith(out + os.sep)]
        self.assertEqual(outside, [], "written outside the target")

    def trail_byte_names(self, locale, codepage, names):
        self.use_locale(locale)
        flagged = self.zip_python([(n, n.encode("utf-8")) for n in names])
        self.assert_same_tree(self.extract(flagged), self.unzip(flagged))
        raw = raw_entries(self._zip_path(None), [(n.encode(codepage), n.encode("utf-8")) for n in names])
        out = self.extract(raw)
        self.assertEqual(files_below(out), sorted(os.path.normpath(n) for n in names))
        for n in names:
            with open(os.path.join(out, n), "rb") as f:
                self.assertEqual(f.read(), n.encode("utf-8"))

    def test_japanese_names_with_0x5c_trail_bytes(self):
        # In 932 the second byte of ソ, 表, 予 and 十 is 0x5C.
        self.trail_byte_names("ja_JP.UTF-8", "cp932", ["\u30bd\u30d5\u30c8/\u8868\u793a.txt", "\u4e88\u5b9a/\u5341.txt"])

    def test_chinese_names_with_0x5c_trail_bytes(self):
        # In 936 the second byte of 乗, 俓 and 僜 is 0x5C.
        self.trail_byte_names("zh_CN.UTF-8", "gbk", ["\u4e57\u4fd3/\u50dc.txt"])

    def test_directory_dialog_enters_and_leaves_a_trail_byte_folder(self):
        self.use_locale("ja_JP.UTF-8")
        folder = "\u8868\u793a"  # 表示: 95 5C 8E A6 in 932
        os.makedirs(os.path.join(self.out, folder, "inner"))
        main = self.launch(self.sfx(self.zip_python([("f.txt", b"f")])))
        main.command(ID_BROWSE)
        sel = self.wait(DLGSEL_CAPTION)
        top = win_path(self.out) + "\\"
        self.wait_text(sel, ID_SEL_PATH, top)
        self.double_click(sel, "[" + folder + "]")
        self.wait_text(sel, ID_SEL_PATH, top + folder + "\\")
        self.assertIn("[inner]", [t for t, _ in sel.items(ID_SEL_LIST)])
        self.double_click(sel, "[..]")
        self.wait_text(sel, ID_SEL_PATH, top)
        sel.command(ID_CANCEL)
        sel.wait_gone()
        main.command(ID_CLOSE)
        self.assertEqual(self.exit_code(), 0)

    def double_click(self, window, entry):
        names = [t for t, _ in window.items(ID_SEL_LIST)]
        self.assertIn(entry, names)
        window.set_cursel(ID_SEL_LIST, names.index(entry))
        window.command(ID_SEL_LIST, LBN_DBLCLK)

    def wait_text(self, window, control, expected, timeout=10):
        end = time.monotonic() + timeout
        while window.text(control).upper() != expected.upper() and time.monotonic() < end:
            time.sleep(0.1)
        self.assertEqual(window.text(control).upper(), expected.upper())
