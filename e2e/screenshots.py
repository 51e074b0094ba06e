#!/usr/bin/env python3
"""Pictures of the stub's five dialogs under Wine, for a look at layout and
wording. Each case brings one dialog up through the test driver, the way a
user would, and photographs the part of the X screen that shows it and the
dialogs below it (ImageMagick's import) into $SFX_SCREENSHOTS/<name>.png:

    main       MAINDIALOG of a self-extractor with a configuration block
               (caption, default directory and command), so that every
               control shows, the run checkbox included
    dlgsel     DLGSEL, opened with "..."
    dlgnew     DLGNEW, opened with "New..." in DLGSEL, a name typed in
    fileexist  FILEEXIST for a file that is in the directory already
    passwd     PASSWD for an encrypted entry

Each case first checks that the display has the dots per inch asked for
($SFX_SCREENSHOTS_DPI, 96 when unset), so that a prefix that ignored the
setting cannot pass off pictures at another DPI.

usage: screenshots.py [unittest options]. Run it through
scripts/screenshots.sh [--dpi N], which sets up Wine and the SFX_* variables
that sfxe2e reads, SFX_SCREENSHOTS and SFX_SCREENSHOTS_DPI.
"""
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from sfxe2e import (DLGNEW_CAPTION, DLGSEL_CAPTION, FILEEXIST_CAPTION, ID_BROWSE, ID_DIR_EDIT,  # noqa: E402
                    ID_NEW_NAME, ID_RUN, ID_SEL_NEW, ID_START, ID_WORK_LIST, PASSWD_CAPTION, SfxCase,
                    config_block, env_path, unix_path, write_tree)

CAPTION = "Example Setup"
TARGET = "C:\\Example"  # the block's default directory, inside the Wine prefix
COMMAND = "notepad.exe|><readme.txt"
FILES = {
    "readme.txt": b"Read me first.\r\n",
    "setup.dat": bytes(range(256)) * 16,
    "docs/notes.txt": b"Notes.\r\n",
    "docs/licence.txt": b"Licence.\r\n",
}
SECRET_FILES = {"private/keys.txt": b"not for everyone\r\n"}
PASSWORD = "secret"

MARGIN = 8          # pixels of desktop kept around the dialogs
SAME_FRAMES = 3     # equal frames in a row before the screen counts as painted
FRAME_TRIES = 100
FRAME_PAUSE = 0.1   # seconds between two frames


def grab(display, box):
    """The screen area (left, top, right, bottom) as PPM bytes: a header and
    the pixels, nothing that changes between two equal pictures."""
    left, top, right, bottom = box
    crop = f"{right - left}x{bottom - top}+{left}+{top}"
    return subprocess.run(["import", "-display", display, "-window", "root", "-crop", crop, "+repage", "ppm:-"],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30, check=True).stdout


class Screenshots(SfxCase):
    def setUp(self):
        super().setUp()
        self.folder = env_path("SFX_SCREENSHOTS")
        self.assertEqual(int(self.driver.cmd("dpi")), int(os.environ.get("SFX_SCREENSHOTS_DPI", "96")),
                         "the display's DPI")
        # The default directory: its files and folders show in FILEEXIST and DLGSEL.
        target = unix_path(TARGET)
        shutil.rmtree(target, ignore_errors=True)
        write_tree(target, {"readme.txt": b"An older copy.\r\n", "Old versions/": b"", "Tools/": b""})
        self.addCleanup(shutil.rmtree, target, True)

    def configured(self, files=FILES, options=()):
        """Starts a self-extractor with a configuration block; its main dialog."""
        block = config_block(caption=CAPTION, directory=TARGET, command=COMMAND)
        return self.launch(self.sfx(self.zip_info(files, options=options), block), caption=CAPTION)

    def shoot(self, name, *windows):
        """Photographs the screen around the windows into <name>.png, once it
        has stayed the same for a few frames (the X server shows what Wine
        painted a little later)."""
        for window in windows:
            window.redraw()
        boxes = [window.rect() for window in windows]
        box = (max(0, min(b[0] for b in boxes) - MARGIN), max(0, min(b[1] for b in boxes) - MARGIN),
               max(b[2] for b in boxes) + MARGIN, max(b[3] for b in boxes) + MARGIN)
        display = env_path("DISPLAY")
        frames = []
        for _ in range(FRAME_TRIES):
            frames = (frames + [grab(display, box)])[-SAME_FRAMES:]
            if len(frames) == SAME_FRAMES and len(set(frames)) == 1:
                break
            time.sleep(FRAME_PAUSE)
        else:
            raise AssertionError(f"{name}: the screen kept changing")
        path = os.path.join(self.folder, name + ".png")
        subprocess.run(["convert", "ppm:-", "-strip", path], input=frames[-1], timeout=30, check=True)
        print(path, flush=True)

    def test_main(self):
        main = self.configured()
        # What a stub without a block would not show.
        self.assertTrue(main.visible(ID_RUN))
        self.assertEqual(main.text(ID_DIR_EDIT), TARGET + "\\")  # the stub ends it with a backslash
        self.assertEqual(len(main.items(ID_WORK_LIST)), len(FILES))
        self.shoot("main", main)

    def test_dlgsel(self):
        main = self.configured()
        main.click(ID_BROWSE)
        self.shoot("dlgsel", main, self.wait(DLGSEL_CAPTION))

    def test_dlgnew(self):
        main = self.configured()
        main.click(ID_BROWSE)
        select = self.wait(DLGSEL_CAPTION)
        select.click(ID_SEL_NEW)
        create = self.wait(DLGNEW_CAPTION)
        create.set_text(ID_NEW_NAME, "Docs\\Manual")
        self.shoot("dlgnew", main, select, create)

    def test_fileexist(self):
        main = self.configured()
        main.click(ID_START)
        self.shoot("fileexist", main, self.wait(FILEEXIST_CAPTION))

    def test_passwd(self):
        main = self.configured(SECRET_FILES, options=("-P", PASSWORD))
        main.click(ID_START)
        self.shoot("passwd", main, self.wait(PASSWD_CAPTION))


if __name__ == "__main__":
    unittest.main(verbosity=2)
