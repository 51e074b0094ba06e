"""The work list as the selection set: only chosen entries are extracted,
failed ones stay selected, and a second Start retries exactly those."""
import os
import struct
import zipfile

from sfxe2e import (BST_CHECKED, ID_CLOSE, ID_OVERWRITE, ID_START, ID_STATUS, ID_WORK_LIST, MAIN_CAPTION,
                    UNZIP_DAMAGED, SfxCase, blob, patch_local_crc, win_path)

ENTRIES = [("one.txt", b"1" * 10), ("two.txt", blob(5, 5000, text=True)), ("dir/three.bin", blob(6, 40000)),
           ("four.txt", b"4")]


class Selection(SfxCase):
    def test_only_the_chosen_entries_are_extracted(self):
        archive = self.zip_python(ENTRIES)
        main = self.launch(self.sfx(archive))
        names = self.names(main)
        for index, name in enumerate(names):
            if name in ("one.txt", "four.txt"):
                main.select(ID_WORK_LIST, index, on=False)
        main.command(ID_START)
        self.assertEqual(self.answer("Success"), "All files have been extracted.")
        self.assertEqual(self.exit_code(), 0)
        reference = self.unzip(archive)
        os.remove(os.path.join(reference, "one.txt"))
        os.remove(os.path.join(reference, "four.txt"))
        self.assert_same_tree(self.out, reference)

    def test_nothing_selected_extracts_nothing_and_says_nothing(self):
        main = self.launch(self.sfx(self.zip_python(ENTRIES)))
        main.select(ID_WORK_LIST, -1, on=False)
        main.command(ID_START)
        self.assert_quiet([MAIN_CAPTION])
        self.assertEqual(os.listdir(self.out), [])
        main.command(ID_CLOSE)
        self.assertEqual(self.exit_code(), 0)

    def test_failed_entries_stay_selected_and_are_retried(self):
        archive = self.zip_python(ENTRIES)
        patch_local_crc(archive, "two.txt")
        main = self.launch(self.sfx(archive))
        main.command(ID_START)
        self.assertEqual(self.answer("Error"), "The selected file(s) couldn't get extracted.")
        self.assertEqual(main.text(ID_STATUS), "The selected file(s) couldn't get extracted")
        self.assertEqual(self.selected(main), ["two.txt"])
        # The file that failed its check is written and kept; the rest are right.
        reference = self.unzip(archive, status=UNZIP_DAMAGED)
        self.assertEqual(open(os.path.join(self.out, "two.txt"), "rb").read(), dict(ENTRIES)["two.txt"])
        self.assert_same_tree(self.out, reference)

        # The second pass takes only what is still selected.
        os.remove(os.path.join(self.out, "two.txt"))
        os.remove(os.path.join(self.out, "one.txt"))
        main.command(ID_START)
        self.assertEqual(self.answer("Error"), "The selected file(s) couldn't get extracted.")
        self.assertTrue(os.path.exists(os.path.join(self.out, "two.txt")), "failed entry not retried")
        self.assertFalse(os.path.exists(os.path.join(self.out, "one.txt")), "finished entry extracted again")
        self.assertEqual(self.selected(main), ["two.txt"])
        main.command(ID_CLOSE)
        main.wait_gone()
        self.assertEqual(self.exit_code(), 0)

    def test_retry_succeeds_once_the_cause_is_gone(self):
        # The output file of one entry cannot be created while a directory of
        # that name is in the way; after removing it, Start again finishes.
        archive = self.zip_python(ENTRIES)
        blocker = os.path.join(self.out, "four.txt")
        os.makedirs(blocker)
        main = self.launch(self.sfx(archive))
        main.click(ID_OVERWRITE)  # no prompt: the blocker is met when the file is created
        self.assertEqual(main.wait_check(ID_OVERWRITE, BST_CHECKED), BST_CHECKED)
        main.command(ID_START)
        self.assertEqual(self.answer("Can't open the file .."), win_path(blocker))
        self.assertEqual(self.answer("Error"), "The selected file(s) couldn't get extracted.")
        self.assertEqual(self.selected(main), ["four.txt"])
        os.rmdir(blocker)
        main.command(ID_START)
        self.assertEqual(self.answer("Success"), "All files have been extracted.")
        self.assertEqual(self.exit_code(), 0)
        self.assert_same_tree(self.out, self.unzip(archive))

    def test_unknown_method_ends_the_pass_without_summary(self):
        archive = self.zip_python([("a.txt", b"a" * 500), ("b.txt", b"b" * 500), ("c.txt", b"c" * 500)])
        # Rewrite b.txt's method in its local header to bzip2 (12), which the
        # stub does not decode.
        data = bytearray(open(archive, "rb").read())
        with zipfile.ZipFile(archive) as z:
            offset = z.getinfo("b.txt").header_offset
        struct.pack_into("<H", data, offset + 8, 12)
        open(archive, "wb").write(bytes(data))
        main = self.launch(self.sfx(archive))
        main.command(ID_START)
        self.assertEqual(self.answer("Error in extraction .."), "Unknown compression type")
        self.assert_quiet([MAIN_CAPTION])
        self.assertEqual(self.selected(main), ["b.txt", "c.txt"])
        self.assertEqual(open(os.path.join(self.out, "a.txt"), "rb").read(), b"a" * 500)
        self.assertFalse(os.path.exists(os.path.join(self.out, "c.txt")))
        main.command(ID_CLOSE)
        self.assertEqual(self.exit_code(), 0)

    def test_entries_against_the_list_order_find_their_own_items(self):
        # The search finds each entry's item with the list box's own
        # comparison: entries against the list's order, case variants of one
        # name with others between them, and names outside ASCII that the
        # list folds too. Success means that no item was left selected.
        entries = [("zeta.txt", b"z"), ("\u00c4rger.txt", b"1"), ("alpha.txt", b"a"), ("\u00e4rger.txt", b"2"),
                   ("ZETA.TXT", b"Z"), ("mid/\u00d6l.txt", b"o"), ("\u00c4RGER.TXT", b"3"), ("Alpha.txt", b"A")]
        main = self.launch(self.sfx(self.zip_python(entries)))
        self.assertEqual(len(self.names(main)), len(entries))
        main.click(ID_OVERWRITE)
        self.assertEqual(main.wait_check(ID_OVERWRITE, BST_CHECKED), BST_CHECKED)
        main.command(ID_START)
        self.assertEqual(self.answer("Success"), "All files have been extracted.")
        self.assertEqual(self.exit_code(), 0)
        self.assertEqual(open(os.path.join(self.out, "zeta.txt"), "rb").read(), b"Z")
        self.assertEqual(open(os.path.join(self.out, "alpha.txt"), "rb").read(), b"A")

    def test_repeated_names_map_to_successive_items(self):
        # Each search starts after the item found for the previous entry, so
        # the second of two adjacent "dup.txt" entries finds the second item,
        # not the first (already deselected) one.
        archive = self.zip_python([("dup.txt", b"first"), ("dup.txt", b"second"), ("mid.txt", b"m")])
        main = self.launch(self.sfx(archive))
        self.assertEqual(self.names(main), ["dup.txt", "dup.txt", "mid.txt"])
        main.click(ID_OVERWRITE)
        self.assertEqual(main.wait_check(ID_OVERWRITE, BST_CHECKED), BST_CHECKED)
        main.command(ID_START)
        self.assertEqual(self.answer("Success"), "All files have been extracted.")
        self.assertEqual(self.exit_code(), 0)
        self.assertEqual(open(os.path.join(self.out, "dup.txt"), "rb").read(), b"second")
