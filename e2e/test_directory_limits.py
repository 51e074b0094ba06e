"""The length limit of the extraction directory. ExtractDir holds 255
characters, and the command builder appends a backslash to it in place, so
Start refuses a directory of more than 254 characters (one trailing backslash
aside) with a message instead of cutting it: a cut path would extract into a
different directory than the one shown. The field keeps the text, nothing is
created, and the entries stay selected for another try."""
import os
import zipfile

from sfxe2e import ID_CLOSE, ID_DIR_EDIT, ID_START, MAIN_CAPTION, SfxCase, win_path

TOO_LONG = ("Error in directory ..", "The extraction directory is longer than 254 characters.")


class DirectoryLimits(SfxCase):
    def padded(self, length, tail=""):
        """A directory below the scratch folder, exactly length characters
        before tail."""
        base = win_path(self.out) + "\\"
        return base + "d" * (length - len(base)) + tail

    def test_directories_over_254_characters_are_refused_not_cut(self):
        main = self.launch(self.sfx(self.zip_python([("f.txt", b"f")], method=zipfile.ZIP_STORED)))
        rows = [
            ("255 characters", self.padded(255)),
            ("255 characters and a backslash", self.padded(255, "\\")),
            ("300 characters, more than the field reads", self.padded(300)),
        ]
        for name, text in rows:
            with self.subTest(name):
                main.set_text(ID_DIR_EDIT, text)
                main.command(ID_START)
                self.assertEqual(self.other_windows([MAIN_CAPTION]), [TOO_LONG])
                self.assertEqual(main.text(ID_DIR_EDIT), text)
                self.assertEqual(self.selected(main), ["f.txt"])
                self.assertEqual(os.listdir(self.out), [], "nothing may be created")

        # 254 characters and a backslash is the longest accepted. Whether a
        # file fits below it is up to the system, so only the refusal is
        # checked here.
        main.set_text(ID_DIR_EDIT, self.padded(254, "\\"))
        main.command(ID_START)
        self.assertNotIn(TOO_LONG, self.other_windows([MAIN_CAPTION]))
        if MAIN_CAPTION in self.driver.windows():
            main.command(ID_CLOSE)
        self.assertEqual(self.exit_code(), 0)

    def test_a_directory_that_ends_in_a_colon_is_reported(self):
        # Its directory part is itself: the creation of its missing parents
        # ends there, and the folder that is not there is reported.
        main = self.launch(self.sfx(self.zip_python([("f.txt", b"f")], method=zipfile.ZIP_STORED)))
        text = win_path(self.out) + "\\x:"
        main.set_text(ID_DIR_EDIT, text)
        main.command(ID_START)
        self.assertEqual(self.other_windows([MAIN_CAPTION]),
                         [("Error in directory ..", text), ("Error", "The selected file(s) couldn't get extracted.")])
        self.assertEqual(self.selected(main), ["f.txt"])
        main.command(ID_CLOSE)
        self.assertEqual(self.exit_code(), 0)
