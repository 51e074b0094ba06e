"""Choosing the extraction directory: DLGSEL (browse, enter, go up, OK,
Cancel) and DLGNEW (create nested directories, refuse bad names)."""
import os
import time

from sfxe2e import (DLGNEW_CAPTION, DLGSEL_CAPTION, ID_BROWSE, ID_CANCEL, ID_CLOSE, ID_DIR_EDIT, ID_NEW_CURRENT,
                    ID_NEW_NAME, ID_OK, ID_SEL_LIST, ID_SEL_NEW, ID_SEL_PATH, LBN_DBLCLK, MAIN_CAPTION, SfxCase,
                    win_path)


class DirectoryDialogs(SfxCase):
    def setUp(self):
        super().setUp()
        for d in ("Alpha", "beta/inner"):
            os.makedirs(os.path.join(self.out, d))
        self.main = self.launch(self.sfx(self.zip_python([("f.txt", b"f")])))

    def tearDown(self):
        if MAIN_CAPTION in self.driver.windows() and DLGSEL_CAPTION not in self.driver.windows():
            self.main.command(ID_CLOSE)
            self.assertEqual(self.exit_code(), 0)

    def dir_text(self, *parts):
        return "\\".join([win_path(self.out)] + list(parts)) + "\\"

    def assert_path(self, shown, expected):
        # The drive letter keeps whatever case the listing gave it.
        self.assertEqual(shown[:1].upper() + shown[1:], expected[:1].upper() + expected[1:])

    def open_browser(self):
        self.main.command(ID_BROWSE)
        return self.wait(DLGSEL_CAPTION)

    def shown(self, sel, expected, timeout=10):
        """Waits (bounded) until the static shows expected; its text."""
        end = time.monotonic() + timeout
        while True:
            text = sel.text(ID_SEL_PATH)
            if text.upper() == expected.upper() or time.monotonic() > end:
                self.assert_path(text, expected)
                return text
            time.sleep(0.1)

    def enter(self, sel, entry, expected):
        """Double-clicks the list entry with this text."""
        names = self.names(sel, ID_SEL_LIST)
        self.assertIn(entry, names)
        sel.set_cursel(ID_SEL_LIST, names.index(entry))
        sel.command(ID_SEL_LIST, LBN_DBLCLK)
        return self.shown(sel, expected)

    def test_browse_enter_up_and_ok(self):
        sel = self.open_browser()
        self.shown(sel, self.dir_text())
        names = self.names(sel, ID_SEL_LIST)
        self.assertEqual(names[0], "[..]")
        for entry in ("[Alpha]", "[beta]", "[-c-]", "[-z-]"):
            self.assertIn(entry, names)
        self.assertFalse(any(n.startswith("[f.") for n in names), "files must not be listed")

        self.enter(sel, "[beta]", self.dir_text("beta"))
        self.assertEqual(self.names(sel, ID_SEL_LIST)[0], "[..]")
        self.assertIn("[inner]", self.names(sel, ID_SEL_LIST))
        self.enter(sel, "[..]", self.dir_text())
        self.enter(sel, "[Alpha]", self.dir_text("Alpha"))
        sel.command(ID_OK)
        sel.wait_gone()
        self.assert_path(self.main.text(ID_DIR_EDIT), self.dir_text("Alpha"))

        # Cancel leaves the field as it was, wherever the browsing went.
        sel = self.open_browser()
        self.shown(sel, self.dir_text("Alpha"))
        self.enter(sel, "[..]", self.dir_text())
        sel.command(ID_CANCEL)
        sel.wait_gone()
        self.assert_path(self.main.text(ID_DIR_EDIT), self.dir_text("Alpha"))

    def test_path_is_shown_in_its_real_case(self):
        self.main.set_text(ID_DIR_EDIT, win_path(self.out) + "\\ALPHA")
        sel = self.open_browser()
        self.shown(sel, self.dir_text("Alpha"))
        # OK takes the directory shown, not the entry highlighted.
        sel.set_cursel(ID_SEL_LIST, len(self.names(sel, ID_SEL_LIST)) - 1)
        sel.command(ID_OK)
        sel.wait_gone()
        self.assert_path(self.main.text(ID_DIR_EDIT), self.dir_text("Alpha"))

    def test_missing_directory_opens_on_the_current_one(self):
        self.main.set_text(ID_DIR_EDIT, win_path(self.out) + "\\no such dir")
        sel = self.open_browser()
        self.shown(sel, self.dir_text())
        sel.command(ID_CANCEL)
        sel.wait_gone()
        self.assertEqual(self.main.text(ID_DIR_EDIT), win_path(self.out) + "\\no such dir")

    def test_new_directory_nested_and_refused_names(self):
        sel = self.open_browser()
        self.shown(sel, self.dir_text())
        sel.command(ID_SEL_NEW)
        new = self.wait(DLGNEW_CAPTION)
        self.assert_path(new.text(ID_NEW_CURRENT), self.dir_text())
        new.set_text(ID_NEW_NAME, "a\\b\\c")
        new.command(ID_OK)
        new.wait_gone()
        self.assertTrue(os.path.isdir(os.path.join(self.out, "a", "b", "c")))
        self.shown(sel, self.dir_text("a", "b", "c"))

        sel.command(ID_SEL_NEW)
        new = self.wait(DLGNEW_CAPTION)
        new.set_text(ID_NEW_NAME, "d:new")
        new.command(ID_OK)
        self.assertEqual(self.answer("Error"), "Couldn't create directory")
        self.assertEqual(new.text(ID_NEW_NAME), "d:new")
        new.set_text(ID_NEW_NAME, "")
        new.command(ID_OK)
        self.assert_quiet([MAIN_CAPTION, DLGSEL_CAPTION, DLGNEW_CAPTION], seconds=1)
        self.assertIn(DLGNEW_CAPTION, self.driver.windows())
        new.command(ID_CANCEL)
        new.wait_gone()
        self.assertEqual(sorted(os.listdir(os.path.join(self.out, "a", "b", "c"))), [])

        sel.command(ID_OK)
        sel.wait_gone()
        self.assert_path(self.main.text(ID_DIR_EDIT), self.dir_text("a", "b", "c"))
