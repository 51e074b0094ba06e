"""The main dialog without a configuration block, and complete extractions
of archives made by different tools, checked file by file against unzip."""
import os

from sfxe2e import (BST_CHECKED, ID_CLOSE, ID_CONFIRM, ID_DIR_EDIT, ID_DONT_OVERWRITE, ID_OVERWRITE,
                    ID_RUN, ID_SHOW_LIST, ID_START, ID_WORK_LIST, MAIN_CAPTION, SfxCase, blob,
                    VK_ESCAPE, VK_RETURN, win_path)

FILES = {
    "readme.txt": blob(1, 3000, text=True),
    "docs/manual.txt": blob(2, 200000, text=True),     # several 32 KiB windows
    "docs/deep/noise.bin": blob(3, 70000),             # incompressible: stored blocks
    "Empty.dat": b"",
}


class DefaultDialog(SfxCase):
    def test_defaults_without_configuration(self):
        main = self.launch(self.sfx(self.zip_info(FILES)))
        self.assertEqual(main.title(), MAIN_CAPTION)
        self.assertEqual(main.text(ID_DIR_EDIT), win_path(self.out))
        self.assertTrue(main.visible(ID_WORK_LIST))
        self.assertFalse(main.visible(ID_SHOW_LIST))
        items = main.items(ID_WORK_LIST)
        self.assertEqual(sorted(t for t, _ in items), sorted(FILES))
        self.assertTrue(all(selected for _, selected in items), items)
        self.assertEqual([main.check(i) for i in (ID_CONFIRM, ID_OVERWRITE, ID_DONT_OVERWRITE)],
                         [BST_CHECKED, 0, 0])
        self.assertFalse(main.visible(ID_RUN))
        main.command(ID_CLOSE)
        main.wait_gone()
        self.assertEqual(self.exit_code(), 0)
        self.assertEqual(os.listdir(self.out), [], "Close must not extract")


    def test_keys_and_close_box(self):
        # (row, what the user does, extracts)
        table = [
            ("Escape closes", lambda m: m.key(VK_ESCAPE), False),
            ("close box closes", lambda m: m.close_box(), False),
            ("Enter starts", lambda m: m.key(VK_RETURN), True),
        ]
        for row, act, extracts in table:
            with self.subTest(row):
                out = self.fresh_out()
                main = self.launch(self.sfx(self.zip_python([("k.txt", b"k")])), cwd=out)
                act(main)
                if extracts:
                    self.assertEqual(self.answer("Success"), "All files have been extracted.")
                main.wait_gone()
                self.assertEqual(self.exit_code(), 0)
                self.assertEqual(os.listdir(out), ["k.txt"] if extracts else [])


class ExtractAll(SfxCase):
    """Start with every entry selected: the extracted tree equals unzip's."""

    ARCHIVES = [
        # (row name, maker)
        ("info-zip -r with directory entries and an empty directory",
         lambda t: t.zip_info(dict(FILES, **{"empty/": b""}), recursive=True)),
        ("info-zip stored (-0)", lambda t: t.zip_info(FILES, options=["-0"])),
        ("info-zip maximum compression (-9)", lambda t: t.zip_info(FILES, options=["-9"])),
        ("7-Zip deflate", lambda t: t.zip_7z(FILES)),
        ("7-Zip stored", lambda t: t.zip_7z(FILES, options=["-mx0"])),
        ("python zipfile deflated, names in archive order",
         lambda t: t.zip_python(sorted(FILES.items(), reverse=True))),
    ]

    def test_extracts_like_unzip(self):
        for row, make in self.ARCHIVES:
            with self.subTest(row):
                archive, out = make(self), self.fresh_out()
                main = self.launch(self.sfx(archive), cwd=out)
                main.command(ID_START)
                self.assertEqual(self.answer("Success"), "All files have been extracted.")
                main.wait_gone()
                self.assertEqual(self.exit_code(), 0)
                self.assert_same_tree(out, self.unzip(archive))

    def test_empty_directory_field_uses_the_current_directory(self):
        archive = self.zip_python([("one.txt", b"1")])
        main = self.launch(self.sfx(archive))
        main.set_text(ID_DIR_EDIT, "")
        main.command(ID_START)
        self.assertEqual(self.answer("Success"), "All files have been extracted.")
        self.assertEqual(self.exit_code(), 0)
        self.assertEqual(open(os.path.join(self.out, "one.txt"), "rb").read(), b"1")

    def test_missing_extraction_directory_is_created(self):
        archive = self.zip_python([("one.txt", b"1"), ("sub/two.txt", b"2")])
        target = os.path.join(self.work, "new", "nested")
        main = self.launch(self.sfx(archive))
        main.set_text(ID_DIR_EDIT, win_path(target) + "\\")
        main.command(ID_START)
        self.assertEqual(self.answer("Success"), "All files have been extracted.")
        self.assertEqual(self.exit_code(), 0)
        self.assert_same_tree(target, self.unzip(archive))
