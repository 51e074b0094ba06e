"""The path helpers on the real Win32 calls: misc_win32_test.exe, built next
to the stub, checks PathExists and CreateDirectoryPath against Wine's file
system and prints "N passed, N failed"."""
import os
import subprocess
import unittest


class Win32Helpers(unittest.TestCase):
    def test_path_helpers_on_win32(self):
        exe = os.path.join(os.path.dirname(os.environ["SFX_STUB"]), "misc_win32_test.exe")
        result = subprocess.run(["wine", exe], capture_output=True, timeout=120)
        out = result.stdout.decode(errors="replace")
        self.assertEqual(result.returncode, 0, out)
        self.assertRegex(out, r"\b[1-9][0-9]* passed, 0 failed")
