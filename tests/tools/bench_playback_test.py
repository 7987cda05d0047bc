#!/usr/bin/env python3
"""The benchmark script's own helpers (tools/bench-playback.py): starting its X server."""

import ctypes
import importlib.util
import os
import shutil
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "bench-playback.py")
spec = importlib.util.spec_from_file_location("bench_playback", SCRIPT)
bench = importlib.util.module_from_spec(spec)
spec.loader.exec_module(bench)


class Chunks:
    """A read function that hands out the given chunks one per call, then end of file, as a pipe does when the
    writer's separate writes arrive between the reader's reads."""

    def __init__(self, chunks):
        self.chunks = list(chunks)

    def __call__(self, fd, size):
        return self.chunks.pop(0)[:size] if self.chunks else b""


class ReadDisplayNumber(unittest.TestCase):
    def test_the_number_is_read_up_to_its_newline(self):
        rows = [
            ("number and newline in one write", [b"7\n"], "7"),
            # Xvfb writes the number, then the newline: a reader that stops early closes the pipe under it.
            ("newline written after the number", [b"0", b"\n"], "0"),
            ("number split across writes", [b"1", b"2", b"\n"], "12"),
            ("Xvfb ended before writing", [], None),
            ("Xvfb ended after the number alone", [b"3"], None),
        ]
        for name, chunks, expected in rows:
            with self.subTest(name):
                self.assertEqual(bench.read_display_number(0, read=Chunks(chunks)), expected)


@unittest.skipIf(shutil.which("Xvfb") is None, "Xvfb is not installed (Debian package xvfb)")
class StartXvfb(unittest.TestCase):
    def test_the_display_answers_when_start_returns(self):
        x = bench.xlib()
        for attempt in range(3):
            with self.subTest(attempt=attempt):
                xvfb, display = bench.start_xvfb()
                try:
                    connection = x.XOpenDisplay(display.encode())
                    self.assertTrue(connection, f"{display} does not answer")
                    x.XCloseDisplay(connection)
                finally:
                    bench.stop(xvfb)


if __name__ == "__main__":
    unittest.main()
