"""After a complete extraction: the configured command, started through the
shell with the extraction directory put in for "><", and the browser
launch on an HTML page that the extraction wrote, with a browser found in
the prefix's Program Files folder, never elsewhere on drive C:. The
recorder program stands in for both the command and the browser and logs
how it was started."""
import os
import shutil

from sfxe2e import (BST_CHECKED, DEFAULT_FLAGS, FILE_CHOICE, ID_CLOSE, ID_RUN, ID_START, WINDOW_TIMEOUT,
                    SfxCase, config_block, env_path, unix_path, win_path)

PROGRAM_DIR = "Long Program Folder"
COMMAND = "><" + PROGRAM_DIR + "\\rec.exe|><notes.txt --flag"

# The Program Files folder as the shell of the 32-bit prefix (WINEARCH=win32)
# reports it: the one folder the browser is looked for in.
PROGRAM_FILES = "C:\\Program Files"
NETSCAPE = PROGRAM_FILES + "\\Net Scape\\netscape.exe"
IEXPLORE = PROGRAM_FILES + "\\Internet Explorer\\iexplore.exe"
# Where any local user may make a folder: found there, a browser would run
# with the installer's rights.
PLANTED = "C:\\AAA\\iexplore.exe"
# The browser that Wine's prefix brings to Program Files, hidden for the
# cases that need none or put the recorder in its place. Its other copy, in
# system32, lies outside Program Files and so is never found: it stays.
WINE_BROWSERS = [IEXPLORE]
HIDDEN_SUFFIX = ".e2e-hidden"


def recorder_bytes():
    return open(os.path.join(env_path("SFX_E2E_BIN"), "recorder.exe"), "rb").read()


class RunCommand(SfxCase):
    """The run checkbox decides; the command itself is a program from the
    archive, in a folder with a long name, so it is started by its short
    path, with its parameters left as they are."""

    def archive(self):
        return self.zip_python([(PROGRAM_DIR + "/rec.exe", recorder_bytes()), ("notes.txt", b"notes")])

    def test_command_runs_only_after_start_with_the_box_checked(self):
        # (row, flags, what the user does, whether the command runs)
        table = [
            ("box checked", DEFAULT_FLAGS, "start", True),
            ("box cleared by the user", DEFAULT_FLAGS, "clear and start", False),
            ("box hidden by the configuration", FILE_CHOICE, "start", True),
            ("closed", DEFAULT_FLAGS, "close", False),
        ]
        for row, flags, action, runs in table:
            with self.subTest(row):
                out = self.fresh_out()
                program_dir = os.path.join(out, PROGRAM_DIR)
                if action == "close":
                    # Already there, so only Close stands between it and a start.
                    self.recorder_copy(program_dir, "rec.exe")
                main = self.launch(self.sfx(self.archive(), config_block(flags=flags, command=COMMAND)), cwd=out)
                self.assertEqual(main.check(ID_RUN), BST_CHECKED)
                self.assertEqual(main.visible(ID_RUN), flags == DEFAULT_FLAGS)
                if action == "clear and start":
                    main.set_check(ID_RUN, 0)
                if action == "close":
                    main.command(ID_CLOSE)
                else:
                    main.command(ID_START)
                    self.assertEqual(self.answer("Success"), "All files have been extracted.")
                self.assertEqual(self.exit_code(), 0)

                program = os.path.join(program_dir, "rec.exe")
                if not runs:
                    # The stub has ended; a command it started would log
                    # within these seconds.
                    self.assertEqual(self.read_recorder_log(program, timeout=3), [])
                    continue
                blocks = self.read_recorder_log(program)
                self.assertEqual(len(blocks), 1, blocks)
                log = blocks[0]
                directory = win_path(out) + "\\"
                self.assertEqual((log["argc"], log["arg1"], log["arg2"]), ("2", directory + "notes.txt", "--flag"))
                # No working directory is given: the stub's own applies.
                self.assertEqual(log["cwd"].lower(), win_path(out).lower())
                # Started through the short form of its path.
                started = log["cmdline"][:-len(" " + directory + "notes.txt --flag")].strip('"')
                self.assertNotIn(PROGRAM_DIR, started)
                self.assertTrue(started.lower().endswith("\\rec.exe"), started)
                self.assertNotIn(" ", started)


class BrowserLaunch(SfxCase):
    """The browser step after the dialog has ended: it walks the prefix's
    Program Files folder, so every case here also shows that walk ending."""

    def setUp(self):
        super().setUp()
        # A run killed half-way may have left Wine's browsers hidden.
        for path in WINE_BROWSERS:
            self._restore(unix_path(path))

    @staticmethod
    def _restore(path):
        if os.path.exists(path + HIDDEN_SUFFIX) and not os.path.exists(path):
            os.rename(path + HIDDEN_SUFFIX, path)

    def hide_wine_browsers(self):
        for path in WINE_BROWSERS:
            unix = unix_path(path)
            if os.path.exists(unix):
                os.rename(unix, unix + HIDDEN_SUFFIX)
                self.addCleanup(self._restore, unix)

    def place_browser(self, windows_path, data=None):
        """A browser on C:, removed by remove_browsers (at the latest when
        the test ends): the recorder, or a file holding data that no loader
        accepts."""
        path = unix_path(windows_path)
        folder = os.path.dirname(path)
        self.assertFalse(os.path.exists(path), f"{path} left over")
        if not hasattr(self, "_placed"):
            self._placed = {}
            self.addCleanup(self.remove_browsers)
        # A folder made for the browser goes with it; Wine's own stays.
        self._placed[path] = not os.path.exists(folder)
        if data is None:
            return self.recorder_copy(folder, os.path.basename(path))
        os.makedirs(folder)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def remove_browsers(self):
        for path, own_folder in self._placed.items():
            if own_folder:
                shutil.rmtree(os.path.dirname(path), True)
            else:
                for name in (path, path + ".log"):
                    if os.path.exists(name):
                        os.remove(name)
        self._placed = {}

    def place_netscape(self, data=None):
        """The browser under Program Files, with blanks in its path."""
        return self.place_browser(NETSCAPE, data)

    def extract_guide(self):
        """Extracts a page and a text into out\\guide; the page's Windows path."""
        archive = self.zip_python([("guide/a.txt", b"text"), ("guide/index.html", b"<html></html>")])
        main = self.launch(self.sfx(archive))
        main.command(ID_START)
        self.assertEqual(self.answer("Success"), "All files have been extracted.")
        return win_path(os.path.join(self.out, "guide", "index.html"))

    def test_browser_gets_both_paths_quoted_and_the_page_directory(self):
        browser = self.place_netscape()
        page = self.extract_guide()
        self.assertEqual(self.exit_code(), 0)
        blocks = self.read_recorder_log(browser)
        self.assertEqual(len(blocks), 1, blocks)
        # Wine's own iexplore.exe is in Program Files as well: netscape.exe
        # comes first. The browser path as the walk built it: the folder as
        # the shell reports it and the listed names.
        self.assertEqual(blocks[0]["cmdline"], f'"{NETSCAPE}" "{page}"')
        self.assertEqual(blocks[0]["cwd"].lower(), win_path(os.path.join(self.out, "guide")).lower())

    def test_messages_name_the_page_when_no_browser_starts(self):
        # (row, what stands in as netscape.exe, message)
        table = [
            ("no browser in Program Files", None, "No browser found. Launch browser and view {}."),
            ("browser file that cannot start", b"not a program\r\n",
             "Browser launch failed. Manually launch browser and view {}."),
        ]
        self.hide_wine_browsers()
        for row, netscape, message in table:
            with self.subTest(row):
                self.out = self.fresh_out()
                if netscape is not None:
                    self.place_netscape(netscape)
                page = self.extract_guide()
                self.assertEqual(self.answer("Error"), message.format(page))
                self.assertEqual(self.exit_code(), 0)

    def test_a_browser_outside_program_files_never_runs(self):
        # (row, browsers placed, the one that runs; None: the message instead)
        table = [
            ("planted on C: only", [PLANTED], None),
            ("in Program Files, with one planted before it on C:", [PLANTED, IEXPLORE], IEXPLORE),
        ]
        self.hide_wine_browsers()
        for row, placed, runs in table:
            with self.subTest(row):
                self.out = self.fresh_out()
                try:
                    programs = {path: self.place_browser(path) for path in placed}
                    page = self.extract_guide()
                    if runs is None:
                        self.assertEqual(self.answer("Error"), f"No browser found. Launch browser and view {page}.")
                    self.assertEqual(self.exit_code(), 0)
                    for path, program in programs.items():
                        blocks = self.read_recorder_log(program, timeout=WINDOW_TIMEOUT if path == runs else 2)
                        if path != runs:
                            self.assertEqual(blocks, [], path)
                            continue
                        self.assertEqual(len(blocks), 1, blocks)
                        self.assertEqual(blocks[0]["cmdline"], f'"{runs}" "{page}"')
                finally:
                    self.remove_browsers()

    def test_no_browser_step_without_a_page_of_this_run(self):
        # (row, files already in the extraction directory, entries, Start?)
        table = [
            ("closed before extracting", {"index.html": b"<html></html>"}, [("a.txt", b"a")], False),
            ("nothing but text extracted", {}, [("a.txt", b"a")], True),
            ("only a directory named like a page", {}, [("docs.html/a.txt", b"a"), ("b.txt", b"b")], True),
            ("a page there before, only text extracted", {"index.html": b"<html></html>"}, [("a.txt", b"a")], True),
            # The folder entry comes last: the page is looked for in img.
            ("a folder entry after the page", {}, [("index.html", b"<html></html>"), ("img/", b"")], True),
        ]
        browser = self.place_netscape()
        for row, present, entries, start in table:
            with self.subTest(row):
                out = self.fresh_out()
                for name, data in present.items():
                    open(os.path.join(out, name), "wb").write(data)
                main = self.launch(self.sfx(self.zip_python(entries)), cwd=out)
                if start:
                    main.command(ID_START)
                    self.assertEqual(self.answer("Success"), "All files have been extracted.")
                else:
                    main.command(ID_CLOSE)
                self.assertEqual(self.exit_code(), 0)
                self.assertEqual(self.read_recorder_log(browser, timeout=2), [])
