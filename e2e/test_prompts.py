"""The prompts of an extraction pass: FILEEXIST for existing files and
PASSWD for encrypted entries."""
import os
import shutil
import struct
import zipfile
import zlib

from sfxe2e import (BST_CHECKED, FILEEXIST_CAPTION, ID_CANCEL, ID_CLOSE, ID_CONFIRM, ID_DIR_EDIT, ID_DONT_ASK,
                    ID_DONT_OVERWRITE, ID_NO, ID_OVERWRITE, ID_PASSWORD, ID_PASSWORD_OK, ID_PROMPT_TEXT, ID_START,
                    ID_STATUS, ID_YES, MAIN_CAPTION, PASSWD_CAPTION, VK_ESCAPE, VK_RETURN, SfxCase, blob,
                    patch_local_crc, run_tool, unix_path)

SUCCESS_TEXT = "All files have been extracted."


class OverwritePrompt(SfxCase):
    ENTRIES = [("a.txt", b"new a"), ("b.txt", b"new b"), ("sub/c.txt", b"new c")]

    def prepare(self, existing):
        out = self.fresh_out()
        for name in existing:
            path = os.path.join(out, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            open(path, "wb").write(b"old")
        return out

    def content(self, out, name):
        return open(os.path.join(out, name), "rb").read()

    def radios(self, main):
        return [i for i in (ID_OVERWRITE, ID_DONT_OVERWRITE, ID_CONFIRM) if main.check(i) == BST_CHECKED]

    def test_one_answer_per_existing_file(self):
        # (row, how the prompt is answered, a.txt afterwards)
        table = [
            ("Yes", lambda p: p.command(ID_YES), b"new a"),
            ("No", lambda p: p.command(ID_NO), b"old"),
            ("Escape is No", lambda p: p.key(VK_ESCAPE), b"old"),
            ("Enter is Yes", lambda p: p.key(VK_RETURN), b"new a"),
            ("close box is No", lambda p: p.close_box(), b"old"),
        ]
        for row, answer, expected in table:
            with self.subTest(row):
                out = self.prepare(["a.txt"])
                main = self.launch(self.sfx(self.zip_python(self.ENTRIES)), cwd=out)
                main.command(ID_START)
                prompt = self.wait(FILEEXIST_CAPTION)
                self.assertEqual(prompt.text(ID_PROMPT_TEXT), "a.txt...already exists, overwrite ?")
                answer(prompt)
                prompt.wait_gone()
                self.assertEqual(self.answer("Success"), SUCCESS_TEXT)
                self.assertEqual(self.exit_code(), 0)
                self.assertEqual(self.content(out, "a.txt"), expected)
                self.assertEqual(self.content(out, "b.txt"), b"new b")

    def test_without_dont_ask_every_existing_file_prompts(self):
        out = self.prepare(["a.txt", "sub/c.txt"])
        main = self.launch(self.sfx(self.zip_python(self.ENTRIES)), cwd=out)
        main.command(ID_START)
        first = self.wait(FILEEXIST_CAPTION)
        self.assertEqual(first.text(ID_PROMPT_TEXT), "a.txt...already exists, overwrite ?")
        first.command(ID_NO)
        first.wait_gone()
        self.assertEqual(self.radios(main), [ID_CONFIRM])
        second = self.wait(FILEEXIST_CAPTION)
        self.assertEqual(second.text(ID_PROMPT_TEXT), "c.txt...already exists, overwrite ?")
        second.command(ID_YES)
        second.wait_gone()
        self.assertEqual(self.answer("Success"), SUCCESS_TEXT)
        self.assertEqual(self.exit_code(), 0)
        self.assertEqual([self.content(out, n) for n in ("a.txt", "b.txt", "sub/c.txt")],
                         [b"old", b"new b", b"new c"])

    def test_a_long_name_is_shown_from_its_first_line(self):
        name = "a_very_long_file_name_that_wraps_in_the_prompt_" + "x" * 80 + ".txt"
        out = self.prepare([name])
        main = self.launch(self.sfx(self.zip_python([(name, b"new")])), cwd=out)
        main.command(ID_START)
        prompt = self.wait(FILEEXIST_CAPTION)
        self.assertEqual(prompt.text(ID_PROMPT_TEXT), name + "...already exists, overwrite ?")
        self.assertEqual(prompt.first_line(ID_PROMPT_TEXT), 0)
        prompt.command(ID_YES)
        prompt.wait_gone()
        self.assertEqual(self.answer("Success"), SUCCESS_TEXT)
        self.assertEqual(self.exit_code(), 0)

    def test_dont_ask_again_sets_the_policy_for_the_rest(self):
        # (row, answer id, radio checked afterwards, content of every file)
        table = [
            ("No", 2, ID_DONT_OVERWRITE, [b"old", b"old", b"old"]),
            ("Yes", 1, ID_OVERWRITE, [b"new a", b"new b", b"new c"]),
        ]
        names = ["a.txt", "b.txt", "sub/c.txt"]
        for row, answer, radio, expected in table:
            with self.subTest(row):
                out = self.prepare(names)
                # Two passes: a corrupt entry keeps the dialog open afterwards,
                # so the radio buttons can be read.
                archive = self.zip_python(self.ENTRIES + [("zz.txt", b"z")])
                patch_local_crc(archive, "zz.txt")
                main = self.launch(self.sfx(archive), cwd=out)
                main.command(ID_START)
                prompt = self.wait(FILEEXIST_CAPTION)
                prompt.set_check(ID_DONT_ASK, BST_CHECKED)
                prompt.command(answer)
                prompt.wait_gone()
                self.assertEqual(self.answer("Error"), "The selected file(s) couldn't get extracted.")
                self.assertEqual(self.radios(main), [radio])
                self.assertEqual([self.content(out, n) for n in names], expected)
                main.command(ID_CLOSE)
                self.assertEqual(self.exit_code(), 0)


def passes_check_by_chance(zip_path, passwords):
    """Whether one of the passwords passes the one-byte check of an encrypted
    entry: 1 time in 256 for each, since writers make the encryption header
    at random (traditional PKWARE encryption, APPNOTE 6.1)."""
    mask = 0xFFFFFFFF

    def crc_byte(key, byte):
        return (zlib.crc32(bytes([byte]), key ^ mask) ^ mask) & mask

    data = open(zip_path, "rb").read()
    with zipfile.ZipFile(zip_path) as z:
        infos = z.infolist()
    for info in infos:
        at = info.header_offset
        flags, _, time, _, crc, _, _, name_length, extra_length = struct.unpack("<HHHHIIIHH", data[at + 6:at + 30])
        if not flags & 1:
            continue
        header = data[at + 30 + name_length + extra_length:][:12]
        check = (time >> 8) if flags & 8 else (crc >> 24)
        for password in passwords:
            k0, k1, k2 = 0x12345678, 0x23456789, 0x34567890
            def update(c):
                nonlocal k0, k1, k2
                k0 = crc_byte(k0, c)
                k1 = ((k1 + (k0 & 0xFF)) * 134775813 + 1) & mask
                k2 = crc_byte(k2, k1 >> 24)
            for c in password.encode():
                update(c)
            for b in header:
                t = (k2 | 2) & 0xFFFF
                p = b ^ (((t * (t ^ 1)) >> 8) & 0xFF)
                update(p)
            if p == check:
                return True
    return False


class PasswordPrompt(SfxCase):
    FILES = {"a.txt": b"secret a", "b.bin": blob(7, 50000), "c.txt": blob(8, 90000, text=True)}
    WRONG = ("S3CRET", "nope")

    def encrypted(self, maker="info-zip"):
        # Info-ZIP sets flag bit 3 on encrypted entries, so the check byte is
        # the high byte of the time; 7-Zip does not, so it is the CRC's. An
        # archive in which a wrong password of these tests would pass the
        # check by chance is made again.
        for _ in range(20):
            if maker == "7-zip":
                archive = self.zip_7z(self.FILES, options=["-ps3cret"])
            else:
                archive = self.zip_info(self.FILES, options=["-P", "s3cret"])
            # The right password must pass, or the check itself is wrong.
            self.assertTrue(passes_check_by_chance(archive, ["s3cret"]))
            if not passes_check_by_chance(archive, self.WRONG):
                return archive
        raise AssertionError("every archive let a wrong password pass")

    def give(self, password):
        prompt = self.wait(PASSWD_CAPTION)
        prompt.set_text(ID_PASSWORD, password)
        prompt.command(ID_PASSWORD_OK)
        prompt.wait_gone()

    def test_right_password_is_asked_once_and_remembered(self):
        for maker in ("info-zip", "7-zip"):
            with self.subTest(maker):
                archive, out = self.encrypted(maker), self.fresh_out()
                main = self.launch(self.sfx(archive), cwd=out)
                main.command(ID_START)
                prompt = self.wait(PASSWD_CAPTION)
                prompt.key(VK_ESCAPE)   # Escape does not close the prompt
                prompt.command(ID_CANCEL)   # nor does IDCANCEL: PASSWD has no Cancel
                self.assert_quiet([MAIN_CAPTION, PASSWD_CAPTION], seconds=1)
                self.assertIn(PASSWD_CAPTION, self.driver.windows())
                self.give("s3cret")
                self.assertEqual(self.answer("Success"), SUCCESS_TEXT)
                self.assertEqual(self.exit_code(), 0)
                self.assert_same_tree(out, self.unzip(archive, password="s3cret"))

    def test_only_79_typed_characters_count(self):
        password = "".join(chr(0x21 + i % 90) for i in range(79)).replace('"', "_")
        archive = self.zip_info({"long.txt": b"long"}, options=["-P", password])
        main = self.launch(self.sfx(archive))
        main.command(ID_START)
        self.give(password + "EXTRA")
        self.assertEqual(self.answer("Success"), SUCCESS_TEXT)
        self.assertEqual(self.exit_code(), 0)
        self.assertEqual(open(os.path.join(self.out, "long.txt"), "rb").read(), b"long")

    def test_three_wrong_passwords_end_the_pass_silently(self):
        archive = self.encrypted()
        main = self.launch(self.sfx(archive))
        main.command(ID_START)
        for wrong in ("",) + self.WRONG:
            self.give(wrong)
        self.assert_quiet([MAIN_CAPTION])
        self.assertEqual(os.listdir(self.out), [])
        self.assertEqual(len(self.selected(main)), 3)
        # The next pass tries the last (wrong) password quietly, then asks.
        main.command(ID_START)
        self.give("s3cret")
        self.assertEqual(self.answer("Success"), SUCCESS_TEXT)
        self.assertEqual(self.exit_code(), 0)
        self.assert_same_tree(self.out, self.unzip(archive, password="s3cret"))

    def test_status_line_names_the_previous_file_with_backslashes(self):
        # Plain entries, the last a/b/c.txt, then an encrypted one appended
        # by a second zip run: while the password is asked, the status line
        # shows a/b/c.txt, in the text it answers and on the screen (the
        # plain files go by faster than the status is painted).
        plain = [f"p/{i:03d}.txt" for i in range(200)] + ["a/b/c.txt"]
        src = self.source({**{name: b"p" for name in plain}, "a/b/c.txt": b"abc", "z.txt": b"zzz"})
        archive = self._zip_path(None)
        run_tool(["zip", "-q", "-X", archive] + plain, cwd=src)
        run_tool(["zip", "-q", "-X", "-P", "s3cret", archive, "z.txt"], cwd=src)
        # A folder short enough that the status line shows the file's name.
        target = "C:\\tvxpass"
        out = unix_path(target)
        shutil.rmtree(out, ignore_errors=True)
        self.addCleanup(shutil.rmtree, out, True)
        main = self.launch(self.sfx(archive))
        main.set_text(ID_DIR_EDIT, target)
        main.command(ID_START)
        prompt = self.wait(PASSWD_CAPTION)
        status = "Extracting: " + target + "\\a\\b\\c.txt"
        self.assertEqual(main.text(ID_STATUS), status)
        prompt.move_clear_of(main)
        self.assertTrue(main.shows_status(status), "the status line on the screen")
        self.give("s3cret")
        self.assertEqual(self.answer("Success"), SUCCESS_TEXT)
        self.assertEqual(self.exit_code(), 0)
        self.assert_same_tree(out, self.unzip(archive, password="s3cret"))
