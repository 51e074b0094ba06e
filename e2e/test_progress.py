"""The status line over many small files: the stub paints it at most every
so often, but keeps the text of every file, so that whatever reads it
(WM_GETTEXT) gets the file in hand, and a prompt or message box shows the
latest text on the screen."""
import os
import shutil
import time

from sfxe2e import FILEEXIST_CAPTION, ID_DIR_EDIT, ID_START, ID_STATUS, ID_WORK_LIST, ID_YES, SfxCase, blob, unix_path

SUCCESS_TEXT = "All files have been extracted."
# A folder of the prefix's C: drive, short enough that the status line shows
# the whole path of each file.
TARGET = "C:\\tvxprog"
PASS_TIMEOUT = 120  # seconds for a pass read from outside at every step


class Progress(SfxCase):
    def test_status_names_the_file_before_each_prompt(self):
        # 300 small files go by faster than the status is painted; three of
        # them exist already, and while each is asked about, the status
        # names the file written just before it, on the screen too: the main
        # dialog looks the same when its status line is given that text and
        # painted anew.
        files = {f"d{i // 50}/f{i:03d}.txt": blob(i, 40 + i, text=True) for i in range(300)}
        z = self.zip_info(files)
        existing = ["d2/f100.txt", "d4/f200.txt", "d5/f299.txt"]
        out = unix_path(TARGET)
        shutil.rmtree(out, ignore_errors=True)
        self.addCleanup(shutil.rmtree, out, True)
        for name in existing:
            path = os.path.join(out, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(b"old")
        main = self.launch(self.sfx(z))
        main.set_text(ID_DIR_EDIT, TARGET)
        main.command(ID_START)
        names = sorted(files)
        for name in existing:
            prompt = self.wait(FILEEXIST_CAPTION)
            before = names[names.index(name) - 1]
            status = "Extracting: " + TARGET + "\\" + before.replace("/", "\\")
            self.assertEqual(main.text(ID_STATUS), status)
            self.assertTrue(main.shows_status(status), f"the status line on the screen under the prompt for {name}")
            prompt.command(ID_YES)
            prompt.wait_gone()
        self.assertEqual(self.answer("Success"), SUCCESS_TEXT)
        self.assertEqual(self.exit_code(), 0)
        self.assert_same_tree(out, self.unzip(z))

    def test_status_read_during_the_pass_names_the_entry_in_hand(self):
        # The status line is read from outside while 2,000 tiny files go by,
        # far faster than it is painted. Each read is answered at one of the
        # pass's pumped messages, after the list's count read just before
        # it: the text names the entry in hand, so it never lags behind what
        # the list shows as done (the last file done at most).
        count = 2000
        files = {f"f{i:04d}.txt": blob(i, 8) for i in range(count)}
        z = self.zip_info(files)
        out = unix_path(TARGET)
        shutil.rmtree(out, ignore_errors=True)
        self.addCleanup(shutil.rmtree, out, True)
        entry_of = {"Extracting: " + TARGET + "\\" + name: i for i, name in enumerate(sorted(files))}
        main = self.launch(self.sfx(z))
        main.set_text(ID_DIR_EDIT, TARGET)
        main.command(ID_START)
        reads, lagging = 0, []
        deadline = time.monotonic() + PASS_TIMEOUT
        while time.monotonic() < deadline:
            selected, text = main.progress(ID_WORK_LIST, ID_STATUS)
            done = count - selected
            if text in entry_of:
                reads += 1
                if entry_of[text] < done - 1:
                    lagging.append((done, text))
            if selected == 0:
                break
        self.assertGreater(reads, 100, "reads while the pass ran")
        self.assertEqual(lagging[:3], [], f"{len(lagging)} of {reads} reads named an entry behind the list")
        self.assertEqual(self.answer("Success"), SUCCESS_TEXT)
        self.assertEqual(self.exit_code(), 0)
        self.assert_same_tree(out, self.unzip(z))
