"""What the configuration block changes in the main dialog: caption,
directory, the file list shown, the overwrite choice and the run checkbox."""
import os

from sfxe2e import (BST_CHECKED, DEFAULT_DONT_OVERWRITE, DEFAULT_FLAGS, DEFAULT_OVERWRITE, FILE_CHOICE,
                    HIDE_OVERWRITE, ID_CLOSE, ID_CONFIRM, ID_DIR_EDIT, ID_DONT_OVERWRITE, ID_OVERWRITE,
                    ID_OVERWRITE_GROUP, ID_RUN, ID_SHOW_LIST, ID_START, ID_WORK_LIST, MAIN_CAPTION, RUN_CHOICE,
                    SfxCase, config_block, win_path)

ENTRIES = [("b.txt", b"bee"), ("a.txt", b"ay"), ("sub/c.txt", b"sea")]


class Configured(SfxCase):
    def launch_with(self, config, caption=MAIN_CAPTION, entries=ENTRIES):
        self.archive = self.zip_python(entries)
        return self.launch(self.sfx(self.archive, config), caption=caption)

    def close(self, main):
        main.command(ID_CLOSE)
        main.wait_gone()
        self.assertEqual(self.exit_code(), 0)

    def test_caption_replaces_the_title(self):
        main = self.launch_with(config_block(caption="Acme Tools 2.1 Setup"), caption="Acme Tools 2.1 Setup")
        self.assertEqual(main.title(), "Acme Tools 2.1 Setup")
        self.close(main)

    def test_block_without_texts_keeps_defaults_and_lists_the_archive_behind_it(self):
        main = self.launch_with(config_block())
        self.assertEqual(main.title(), MAIN_CAPTION)
        self.assertEqual(main.text(ID_DIR_EDIT), win_path(self.out))
        self.assertEqual(self.names(main), ["a.txt", "b.txt", "sub/c.txt"])
        self.close(main)

    def test_default_directory_is_shown_and_used(self):
        target = os.path.join(self.work, "Target Dir")
        main = self.launch_with(config_block(directory=win_path(target)))
        self.assertEqual(main.text(ID_DIR_EDIT), win_path(target))
        main.command(ID_START)
        self.assertEqual(self.answer("Success"), "All files have been extracted.")
        self.assertEqual(self.exit_code(), 0)
        self.assert_same_tree(target, self.unzip(self.archive))

    def test_temp_marker_gives_the_temporary_directory(self):
        temp = self.driver.cmd("temppath")
        self.assertTrue(temp.endswith("\\"), temp)
        main = self.launch_with(config_block(directory="><"))
        self.assertEqual(main.text(ID_DIR_EDIT), temp)
        self.close(main)

    def test_temp_marker_inside_other_text_is_literal(self):
        main = self.launch_with(config_block(directory="C:\\a><b"))
        self.assertEqual(main.text(ID_DIR_EDIT), "C:\\a><b")
        self.close(main)

    def test_without_file_choice_shows_the_display_list_and_extracts_all(self):
        main = self.launch_with(config_block(flags=RUN_CHOICE))
        self.assertFalse(main.visible(ID_WORK_LIST))
        self.assertTrue(main.visible(ID_SHOW_LIST))
        self.assertEqual(self.names(main, ID_SHOW_LIST), ["a.txt", "b.txt", "sub/c.txt"])
        # Choosing in the display list and even clearing the hidden work list
        # changes nothing: Start selects every entry again.
        main.select(ID_SHOW_LIST, 0)
        main.select(ID_WORK_LIST, -1, on=False)
        main.command(ID_START)
        self.assertEqual(self.answer("Success"), "All files have been extracted.")
        self.assertEqual(self.exit_code(), 0)
        self.assert_same_tree(self.out, self.unzip(self.archive))

    def test_hidden_overwrite_choice_removes_the_group(self):
        main = self.launch_with(config_block(flags=DEFAULT_FLAGS | HIDE_OVERWRITE))
        for control in (ID_OVERWRITE, ID_DONT_OVERWRITE, ID_CONFIRM, ID_OVERWRITE_GROUP):
            self.assertIsNone(main.visible(control), f"control {control} still there")
        self.assertTrue(main.visible(ID_WORK_LIST))
        self.close(main)

    def test_default_overwrite_button_from_flag_bits_3_and_4(self):
        table = [
            ("bits 0: confirm", 0x00, ID_CONFIRM),
            ("bits 1: overwrite", DEFAULT_OVERWRITE, ID_OVERWRITE),
            ("bits 2: don't overwrite", DEFAULT_DONT_OVERWRITE, ID_DONT_OVERWRITE),
            ("bits 3: confirm", DEFAULT_OVERWRITE | DEFAULT_DONT_OVERWRITE, ID_CONFIRM),
        ]
        for row, bits, expected in table:
            with self.subTest(row):
                main = self.launch_with(config_block(flags=DEFAULT_FLAGS | bits))
                checked = [i for i in (ID_OVERWRITE, ID_DONT_OVERWRITE, ID_CONFIRM) if main.check(i) == BST_CHECKED]
                self.assertEqual(checked, [expected])
                self.close(main)

    def test_default_policy_applies_to_existing_files(self):
        # (row, flags, content of the existing a.txt afterwards)
        table = [
            ("overwrite", DEFAULT_OVERWRITE, b"ay"),
            ("don't overwrite", DEFAULT_DONT_OVERWRITE, b"old"),
            ("don't overwrite, group hidden", DEFAULT_DONT_OVERWRITE | HIDE_OVERWRITE, b"old"),
        ]
        for row, bits, expected in table:
            with self.subTest(row):
                out = self.fresh_out()
                open(os.path.join(out, "a.txt"), "wb").write(b"old")
                self.archive = self.zip_python(ENTRIES)
                main = self.launch(self.sfx(self.archive, config_block(flags=DEFAULT_FLAGS | bits)), cwd=out)
                main.command(ID_START)
                # No prompt: the policy decides, and a skipped file counts as done.
                self.assertEqual(self.answer("Success"), "All files have been extracted.")
                self.assertEqual(self.exit_code(), 0)
                self.assertEqual(open(os.path.join(out, "a.txt"), "rb").read(), expected)
                self.assertEqual(open(os.path.join(out, "b.txt"), "rb").read(), b"bee")

    def test_run_checkbox_label_and_state(self):
        # (row, flags, command, label, visible)
        table = [
            ("program only", DEFAULT_FLAGS, "><setup.exe",
             'run "setup.exe " after extraction', True),
            ("program and parameters", DEFAULT_FLAGS, "><bin\\install.exe|/quiet ><docs\\readme.txt",
             'run "install.exe readme.txt" after extraction', True),
            ("choice not allowed", FILE_CHOICE, "notepad.exe|><a.txt",
             'run "notepad.exe a.txt" after extraction', False),
        ]
        for row, flags, command, label, visible in table:
            with self.subTest(row):
                main = self.launch_with(config_block(flags=flags, command=command))
                self.assertEqual(main.text(ID_RUN), label)
                self.assertEqual(main.check(ID_RUN), BST_CHECKED)
                self.assertEqual(main.visible(ID_RUN), visible)
                # Building the command gave the directory its backslash.
                self.assertEqual(main.text(ID_DIR_EDIT), win_path(self.out) + "\\")
                self.close(main)
