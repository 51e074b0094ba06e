"""Start-up of the self-extractor: its own file locked against readers, a
stub with nothing appended; and the recorder program the scenarios use."""
from sfxe2e import ID_CLOSE, ID_WORK_LIST, MAIN_CAPTION, RUN_CHOICE, SfxCase, config_block, win_path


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
        # (row, configuration block, lists filled when the dialog opens)
        table = [
            ("no block", None, 1),
            ("block without file choice: work and display list", config_block(flags=RUN_CHOICE), 2),
        ]
        for row, config, passes in table:
            with self.subTest(row):
                self.driver.cmd("kill")
                self.driver.start(self.sfx(config=config), self.out)
                for _ in range(passes):
                    self.assertEqual(self.answer("Error .."), "Can't read archive-header")
                main = self.wait(MAIN_CAPTION)
                self.assertEqual(main.items(ID_WORK_LIST), [])
                self.assert_quiet([MAIN_CAPTION], seconds=0.5)
                main.command(ID_CLOSE)
                self.assertEqual(self.exit_code(), 0)

    def test_recorder_logs_command_line_and_directory(self):
        # The stand-in program that scenarios give the stub to start.
        program = self.recorder_copy(self.work, "tool.exe")
        self.driver.start(program, self.out)
        self.assertEqual(self.exit_code(), 0)
        blocks = self.read_recorder_log(program)
        self.assertEqual(len(blocks), 1)
        self.assertEqual(blocks[0]["cmdline"], '"%s"' % win_path(program))
        self.assertEqual(blocks[0]["cwd"], win_path(self.out))
        self.assertEqual(blocks[0]["argc"], "0")
