"""Entry names that would write outside the extraction directory, or that
hold characters no Windows file name may hold, are refused with a message
naming them; the other entries are extracted."""
import os

from sfxe2e import ID_CLOSE, ID_START, MAIN_CAPTION, SfxCase, tree_of


class UnsafeNames(SfxCase):
    def test_names_leaving_the_directory_are_refused(self):
        # (row, unsafe entry name)
        table = [
            ("parent with slash", "../evil.txt"),
            ("parent with backslash", "..\\evil.txt"),
            ("parent inside a path", "sub/../../evil.txt"),
            # Searched for as patterns, these would find good.txt and count
            # as extracted.
            ("wildcard star", "*"),
            ("wildcard question mark", "goo?.txt"),
            ("pipe", "evil|pipe.txt"),
        ]
        for row, unsafe in table:
            with self.subTest(row):
                # The extraction directory sits two levels down, so a name
                # climbing out would land inside the scratch folder.
                out = os.path.join(self.fresh_out(), "x", "y")
                os.makedirs(out)
                before = set(tree_of(self.work))
                archive = self.zip_python([("good.txt", b"good"), (unsafe, b"evil"), ("z/last.txt", b"last")])
                main = self.launch(self.sfx(archive), cwd=out)
                main.command(ID_START)
                caption, text = self.next_box([MAIN_CAPTION])
                self.assertEqual(caption, "Unsafe file name ..")
                self.assertIn(unsafe, text or "", f"the box {caption!r} does not name the entry")
                # Not extracted, so not reported as success either.
                self.assertEqual(self.answer("Error"), "The selected file(s) couldn't get extracted.")
                self.assertEqual(self.selected(main), [unsafe])
                self.assertEqual(tree_of(out), {"good.txt": b"good", "z": None, os.path.join("z", "last.txt"): b"last"})
                created = set(tree_of(self.work)) - before
                outside = [p for p in created if "evil" in p]
                self.assertEqual(outside, [], "an unsafe entry was written")
                main.command(ID_CLOSE)
                self.assertEqual(self.exit_code(), 0)
