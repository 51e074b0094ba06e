"""Start-up of the self-extractor: its own file locked against readers, and
a stub with nothing appended."""
from sfxe2e import MAIN_CAPTION, ID_CLOSE, ID_WORK_LIST, SfxCase, win_path


class Startup(SfxCase):
    def test_own_file_locked_shows_its_path_and_exits_0(self):
        exe = self.sfx(self.zip_python([("a.txt", b"a")]))
        # The file must be held exclusively after the loader has mapped it
        # (CreateProcess itself would fail on a file locked beforehand).
        self.driver.start(exe, self.out, suspended=True)
        self.driver.cmd("lock", win_path(exe))
        self.driver.cmd("resume")
        self.assertEqual(self.answer("Cannot open file .."), win_path(exe))
        self.assertEqual(self.exit_code(), 0)
        self.assertEqual(self.driver.windows(), [])

    def test_nothing_appended_reports_no_header_and_still_opens(self):
        exe = self.sfx()
        self.driver.start(exe, self.out)
        self.assertEqual(self.answer("Error .."), "Can't read archive-header")
        main = self.wait(MAIN_CAPTION)
        self.assertEqual(main.items(ID_WORK_LIST), [])
        main.command(ID_CLOSE)
        self.assertEqual(self.exit_code(), 0)
