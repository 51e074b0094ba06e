"""After a complete extraction: the configured command, started through the
shell with the extraction directory put in for "><", and the browser
launch on an HTML page that the extraction wrote, with a browser found in
the prefix's Program Files folder, never elsewhere on drive C:; the page
that tarvex-build make orders the entries for (--open, --no-page) and names
in its note is the one that opens. The recorder program stands in for both
the command and the browser and logs how it was started."""
import os
import re
import shutil
import subprocess
import unittest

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
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILDER = os.environ.get("SFX_BUILDER", os.path.join(ROOT, "build", "host", "tools", "tarvex-build", "tarvex-build"))
PAGE = b"<html></html>"

# (row, files ({path: bytes}, a path ending in "/" an empty folder), make's
# options, the page that opens as a path below the extraction directory,
# None for none). make's note must name the same page.
PAGE_ORDERS = [
    ("the default order's page", {"guide/a.txt": b"a", "guide/index.html": PAGE}, [], "guide\\index.html"),
    ("--open a page the default order leaves closed",
     {"docs/index.html": PAGE, "docs/notes.txt": b"n", "other/a.html": PAGE, "readme.txt": b"r", "zz/": None},
     ["--open", "docs/index.html"], "docs\\index.html"),
    ("--open the first page of its folder", {"d/a.html": PAGE, "d/b.html": PAGE, "d/c.txt": b"c"}, ["--open", "d/a.html"],
     "d\\a.html"),
    ("--no-page over a tree whose last folder holds a page", {"docs/index.html": PAGE, "readme.txt": b"r", "zz/z.html": PAGE},
     ["--no-page"], None),
]
# Rows that hold only where the stub remembers the folder of every entry it
# extracts, directory entries too, and picks the first page of that folder
# in the order the folder lists its files (NTFS's: by the upper-cased name,
# code unit by code unit, so "_" after the letters and "-" before ".").
PAGE_ORDERS_OF_EVERY_ENTRY = [
    ("a directory entry last opens none", {"docs/index.html": PAGE, "img/": None}, [], None),
    ("--no-page stores an empty folder last", {"index.html": PAGE, "docs/a.html": PAGE, "empty/": None}, ["--no-page"], None),
    ("the directory order: _ after the letters", {"d/a_b.html": PAGE, "d/ab.html": PAGE, "d/c.txt": b"c"}, [], "d\\ab.html"),
    ("the directory order: a hyphen before the dot", {"d/index.html": PAGE, "d/index-old.html": PAGE, "d/z.txt": b"z"}, [],
     "d\\index-old.html"),
]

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

    def run_page_orders(self, table):
        """Each row: make the self-extractor, check the page its note names,
        extract everything and see which page the browser is started on."""
        browser = self.place_netscape()
        for index, (row, files, options, page) in enumerate(table):
            with self.subTest(row):
                out = self.fresh_out()
                source = self.source(files, f"pages-{index}")
                exe = os.path.join(self.work, os.path.basename(source) + ".exe")
                made = subprocess.run([BUILDER, "make", "--stub", env_path("SFX_STUB"), *options, source, "-o", exe],
                                      capture_output=True, text=True, timeout=120)
                self.assertEqual(made.returncode, 0, made.stderr)
                note = re.search(r"the program opens (.*) in a browser", made.stdout)
                self.assertEqual(note.group(1) if note else None, page, made.stdout)
                if os.path.exists(browser + ".log"):
                    os.remove(browser + ".log")
                main = self.launch(exe, cwd=out)
                main.command(ID_START)
                self.assertEqual(self.answer("Success"), "All files have been extracted.")
                self.assertEqual(self.exit_code(), 0)
                blocks = self.read_recorder_log(browser, timeout=WINDOW_TIMEOUT if page else 3)
                if page is None:
                    self.assertEqual(blocks, [])
                    continue
                self.assertEqual(len(blocks), 1, blocks)
                self.assertEqual(blocks[0]["cmdline"], f'"{NETSCAPE}" "{win_path(out)}\\{page}"')

    def test_the_page_make_orders_for_is_the_one_that_opens(self):
        self.run_page_orders(PAGE_ORDERS)

    def test_the_page_of_the_last_entry_and_the_directory_order(self):
        self.run_page_orders(PAGE_ORDERS_OF_EVERY_ENTRY)
