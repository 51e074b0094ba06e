"""The status line over many small files: the stub paints it at most every
so often, but sets it for every file, so that whatever reads it (WM_GETTEXT)
gets the file just written, and a message box shows the latest text."""
import os

from sfxe2e import FILEEXIST_CAPTION, ID_START, ID_STATUS, ID_YES, SfxCase, blob, win_path

SUCCESS_TEXT = "All files have been extracted."


class Progress(SfxCase):
    def test_status_names_the_file_before_each_prompt(self):
        # 300 small files go by faster than the status is painted; three of
        # them exist already, and while each is asked about, the status
        # names the file written just before it.
        files = {f"d{i // 50}/f{i:03d}.txt": blob(i, 40 + i, text=True) for i in range(300)}
        z = self.zip_info(files)
        existing = ["d2/f100.txt", "d4/f200.txt", "d5/f299.txt"]
        for name in existing:
            path = os.path.join(self.out, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(b"old")
        main = self.launch(self.sfx(z))
        main.command(ID_START)
        names = sorted(files)
        for name in existing:
            prompt = self.wait(FILEEXIST_CAPTION)
            before = names[names.index(name) - 1]
            self.assertEqual(main.text(ID_STATUS), "Extracting: " + win_path(os.path.join(self.out, before)))
            prompt.command(ID_YES)
            prompt.wait_gone()
        self.assertEqual(self.answer("Success"), SUCCESS_TEXT)
        self.assertEqual(self.exit_code(), 0)
        self.assert_same_tree(self.out, self.unzip(z))
