"""Commands that reach the main dialog while an extraction pass runs (here:
while its FILEEXIST prompt is open) must change nothing: no second pass, no
end of the dialog, no directory dialog, no new extraction directory."""
import os

from sfxe2e import (DLGSEL_CAPTION, FILEEXIST_CAPTION, ID_BROWSE, ID_CLOSE, ID_DIR_EDIT, ID_START, ID_YES,
                    MAIN_CAPTION, SfxCase, patch_local_crc, win_path)


class BusyDialog(SfxCase):
    def test_start_close_and_browse_during_a_pass_change_nothing(self):
        open(os.path.join(self.out, "a.txt"), "wb").write(b"old")
        # The corrupt entry makes the pass end with the dialog still open, so
        # a Close that slipped through would show as the process ending.
        archive = self.zip_python([("a.txt", b"new"), ("b.txt", b"b"), ("zz.txt", b"z" * 50)])
        patch_local_crc(archive, "zz.txt")
        main = self.launch(self.sfx(archive))
        main.command(ID_START)
        prompt = self.wait(FILEEXIST_CAPTION)
        main.set_text(ID_DIR_EDIT, win_path(self.work))
        for control in (ID_START, ID_CLOSE, ID_BROWSE):
            main.command(control)
        # The prompt stays the only one, and it still works.
        self.assert_quiet([MAIN_CAPTION, FILEEXIST_CAPTION], seconds=1)
        self.assertEqual(self.driver.windows().count(FILEEXIST_CAPTION), 1)
        prompt.command(ID_YES)
        prompt.wait_gone()
        self.assertEqual(self.answer("Error"), "The selected file(s) couldn't get extracted.")
        self.assert_quiet([MAIN_CAPTION])
        self.assertNotIn(DLGSEL_CAPTION, self.driver.windows())
        self.assertIn(MAIN_CAPTION, self.driver.windows(), "the dialog ended during the pass")
        self.assertEqual(open(os.path.join(self.out, "a.txt"), "rb").read(), b"new")
        self.assertEqual(open(os.path.join(self.out, "b.txt"), "rb").read(), b"b")
        self.assertFalse(os.path.exists(os.path.join(self.work, "b.txt")), "directory changed mid-pass")
        self.assertEqual(self.selected(main), ["zz.txt"])
        main.command(ID_CLOSE)
        self.assertEqual(self.exit_code(), 0)
