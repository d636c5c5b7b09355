"""Tests of tools/plot_convergence.py, run by CTest with a Python that has numpy and matplotlib.

Environment: PLOT_TOOL (the tool), ELIMIT (the program), ELIMIT_LIMITED_ROWS (the
program with a chosen number of rows), PLOT_ROWS_FILE (the output of the first
300 rows, written once by a CTest fixture: the early rows are the expensive
ones, about 50 s of CPU time; they reach well past the crossing at row 69). Arguments name the test classes to run.
"""

import os
import pty
import random
import runpy
import signal
import subprocess
import sys
import tempfile
import threading
import time
import types
import unittest
import xml.etree.ElementTree as ElementTree

SKIPPED = 77
try:
    import numpy as np
    import matplotlib  # noqa: F401  (the tool needs it)
except ImportError as missing:
    print(f"skipped: {sys.executable} cannot import {missing.name}", file=sys.stderr)
    sys.exit(SKIPPED)

TOOL = os.environ["PLOT_TOOL"]
ELIMIT = os.environ["ELIMIT"]
LIMITED = os.environ["ELIMIT_LIMITED_ROWS"]
ROWS_FILE = os.environ["PLOT_ROWS_FILE"]

sys.path.insert(0, os.path.dirname(os.path.abspath(TOOL)))  # the module the tools share
plot = types.SimpleNamespace(**runpy.run_path(TOOL, run_name="plot_convergence"))

E = 2.71828182845904523536  # e to 20 places, as a float for the expected values
ROWS = 300
PIPED_ROWS = 20


def program_output(rows=ROWS):
    """The bytes of the program's output up to row line rows (at most ROWS)."""
    with open(ROWS_FILE, "rb") as f:
        data = f.read()
    assert data.count(b"\n") == ROWS + 4, f"{ROWS_FILE} does not hold {ROWS} rows"
    end = -1
    for _ in range(rows + 4):
        end = data.index(b"\n", end + 1)
    return data[:end + 1]


def row_line(s, e_text):
    return f"s={s}.000000の時　e={e_text}\r\n".encode("cp932")


def run_tool(args, data=None):
    return subprocess.run([sys.executable, TOOL] + args, input=data, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)


def png_size(data):
    """Width and height from a PNG's signature and IHDR chunk."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "no PNG signature"
    assert data[12:16] == b"IHDR", "no IHDR chunk first"
    return int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")


def read_terminal(master, shown):
    """What a pseudo-terminal shows, until every writer is gone (EIO)."""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:
            return
        if not chunk:
            return
        shown.append(chunk)


class Pictures(unittest.TestCase):
    """The first rows of a real run, from a pipe and from a file, as PNG, SVG and PDF."""

    def test_png_from_a_pipe_and_svg_from_a_file(self):
        with tempfile.TemporaryDirectory() as directory:
            png = os.path.join(directory, "convergence.png")
            limited = subprocess.Popen([LIMITED, str(PIPED_ROWS)], stdout=subprocess.PIPE)
            result = subprocess.run([sys.executable, TOOL, "-o", png], stdin=limited.stdout,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            limited.stdout.close()
            self.assertEqual(limited.wait(), 0)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(result.stderr, b"")  # progress only on a terminal
            self.assertIn(f"{PIPED_ROWS} rows, s = 2000000 to {(PIPED_ROWS + 1) * 1000000}\n"
                          .encode(), result.stdout)
            with open(png, "rb") as f:
                data = f.read()
            width, height = png_size(data)
            self.assertGreater(width, 1000)
            self.assertGreater(height, 1000)
            from matplotlib import image
            pixels = image.imread(png)
            self.assertEqual(pixels.shape[:2], (height, width))
            self.assertGreater(len(np.unique(pixels.reshape(-1, pixels.shape[2]), axis=0)), 16)

            source = os.path.join(directory, "elimit-output.txt")
            with open(source, "wb") as f:
                f.write(program_output())
            svg = os.path.join(directory, "convergence.svg")
            result = run_tool(["-o", svg, source])
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn(f"{ROWS:,} rows, s = 2000000 to {(ROWS + 1) * 1000000}\n".encode(),
                          result.stdout)
            self.assertIn(b"rounding reaches the truncation error first at s = 70000000 ",
                          result.stdout)
            root = ElementTree.parse(svg).getroot()
            self.assertEqual(root.tag, "{http://www.w3.org/2000/svg}svg")
            with open(svg, encoding="utf-8") as f:
                text = f.read()
            self.assertIn("step count s", text)
            self.assertIn("truncation error", text)
            self.assertEqual(sorted(os.listdir(directory)),
                             ["convergence.png", "convergence.svg", "elimit-output.txt"])

    def test_progress_of_the_run_on_a_terminal(self):
        """From a pipe, the run's progress and time left; from a file, how much is read."""
        data = program_output()
        for source in ("pipe", "file"):
            with self.subTest(source), tempfile.TemporaryDirectory() as directory:
                rows_file = os.path.join(directory, "rows.txt")
                with open(rows_file, "wb") as f:
                    f.write(data)
                master, slave = pty.openpty()
                args = [sys.executable, TOOL, "-o", os.path.join(directory, "p.png")]
                tool = subprocess.Popen(args + ([rows_file] if source == "file" else []),
                                        stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=slave)
                os.close(slave)
                shown = []
                reader = threading.Thread(target=read_terminal, args=(master, shown))
                reader.start()
                third = len(data) // 3 + 1
                for start in range(0, len(data), third):  # pieces more than a refresh apart
                    tool.stdin.write(data[start:start + third])
                    tool.stdin.flush()
                    time.sleep(0.6 if source == "pipe" else 0)
                tool.stdin.close()
                self.assertEqual(tool.wait(), 0)
                reader.join()
                os.close(master)
                shown = b"".join(shown).decode("utf-8", "replace")
                if source == "pipe":
                    self.assertRegex(shown, r"plot_convergence: \d+ rows, +[0-9.]+ % of the work, "
                                            r"0:0\d elapsed, \d+:\d\d left")
                else:
                    self.assertIn(f"{ROWS} rows read (100.0 % of the file)", shown)
                self.assertIn(f"{ROWS} rows read; drawing", shown)

    def test_same_rows_give_the_same_picture(self):
        with tempfile.TemporaryDirectory() as directory:
            paths = [os.path.join(directory, name) for name in ("a.png", "b.png", "c.pdf")]
            for path in paths:
                result = run_tool(["-o", path], program_output())
                self.assertEqual(result.returncode, 0, result.stderr)
            with open(paths[0], "rb") as a, open(paths[1], "rb") as b, open(paths[2], "rb") as c:
                self.assertEqual(a.read(), b.read())
                self.assertEqual(c.read(5), b"%PDF-")


class Binning(unittest.TestCase):
    """Row lines written by hand, parsed and binned, against values worked out by hand."""

    # (s, e as printed, (e_row - e) / e worked out by hand)
    TABLE = [
        (2000000, "2.71828114926894093300", -0.00000067919010430236 / E),  # elimit's first row
        (3000000, "2.71828182845904523537", 1e-20 / E),
        (4000000, "2.71828182845904523535", -1e-20 / E),
        (5000000, "2.71828182845904623536", 1e-15 / E),
        (7000000, "2.71828182845904423536", -1e-15 / E),
        (9000000, "2.71828182845904523536", 0.0),
        (10000000, "2.71600000000000000000", -0.00228182845904523536 / E),
        (99000000, "2.99999999999999999999", 0.28171817154095476463 / E),
        (100000000, "2.71828182845904523636", 1e-18 / E),
        (10000001000000, "2.71610889559672408200", -0.00217293286232115336 / E),  # the last row
    ]
    EDGES = [2e6, 5e6, 1e7, 1e8, 1e9, 10000001000000]
    # Per bin: (rows, least error, greatest error); the bin from 10^8 to 10^9 holds
    # s = 10^8 alone (a row on an edge belongs to the bin above it), the last bin
    # includes its upper edge.
    EXPECTED = [
        (3, -0.00000067919010430236 / E, 1e-20 / E),
        (3, -1e-15 / E, 1e-15 / E),
        (2, -0.00228182845904523536 / E, 0.28171817154095476463 / E),
        (1, 1e-18 / E, 1e-18 / E),
        (1, -0.00217293286232115336 / E, -0.00217293286232115336 / E),
    ]

    def table_bytes(self):
        return plot.BANNER + b"".join(row_line(s, e) for s, e, _ in self.TABLE)

    def parse(self, data, piece):
        parser = plot.RowParser()
        parts = [parser.feed(data[i:i + piece]) for i in range(0, len(data), piece)]
        self.assertEqual(parser.finish(), 0)
        return np.concatenate([p[0] for p in parts]), np.concatenate([p[1] for p in parts])

    def assert_close(self, actual, expected):
        if expected == 0.0:
            self.assertEqual(actual, 0.0)
        else:
            self.assertLess(abs(actual - expected), 1e-13 * abs(expected), (actual, expected))

    def test_errors_are_exact_to_the_last_place(self):
        data = self.table_bytes()
        for piece in (len(data), 1, 7, 48, 49):
            with self.subTest(piece=piece):
                s, err = self.parse(data, piece)
                self.assertEqual(s.tolist(), [row[0] for row in self.TABLE])
                for actual, (_, _, expected) in zip(err, self.TABLE):
                    self.assert_close(actual, expected)

    def test_least_and_greatest_per_bin(self):
        s, err = self.parse(self.table_bytes(), 4096)
        for order in ("in order", "reversed"):
            with self.subTest(order=order):
                bins = plot.Bins(self.EDGES)
                if order == "in order":
                    bins.add(s[:5], err[:5])  # two pieces, split inside a bin
                    bins.add(s[5:], err[5:])
                else:
                    bins.add(s[::-1], err[::-1])
                centre, low, high, count = bins.filled()
                self.assertEqual(len(count), len(self.EXPECTED))
                for i, (rows, least, greatest) in enumerate(self.EXPECTED):
                    self.assertEqual(count[i], rows)
                    self.assert_close(low[i], least)
                    self.assert_close(high[i], greatest)
                self.assertEqual(centre.tolist(), [np.sqrt(2e6 * 4e6), np.sqrt(5e6 * 9e6),
                                                   np.sqrt(1e7 * 9.9e7), 1e8, 10000001000000])

    def test_an_empty_bin_is_left_out(self):
        bins = plot.Bins([2e6, 3e6, 4e6, 5e6])
        bins.add(np.array([2000000, 4000000]), np.array([-1e-7, 2e-7]))
        centre, low, high, count = bins.filled()
        self.assertEqual(count.tolist(), [1, 1])
        self.assertEqual(centre.tolist(), [2e6, 4e6])
        self.assertEqual(low.tolist(), [-1e-7, 2e-7])
        self.assertEqual(high.tolist(), [-1e-7, 2e-7])

    def test_crossing_and_closest_row(self):
        """The first row whose rounding part reaches the truncation error, and the best row."""
        summary = plot.Summary(tail_rows=3)
        s = np.array([2000000, 3000000, 4000000, 5000000, 6000000])
        truncation = -0.5 / s
        # Rounding parts of 0.5, 0.99, 1.0 and 3 truncations, then 0.9 again.
        err = truncation * (1 - np.array([0.5, 0.99, 1.0, -3.0, 0.9]))
        summary.add(s[:2], err[:2])
        summary.add(s[2:], err[2:])
        self.assertEqual(summary.crossing_s, 4000000)
        self.assertEqual(summary.best_s, 4000000)
        self.assertEqual(summary.rows, 5)
        self.assertEqual(summary.tail_s.tolist(), [4000000, 5000000, 6000000])


class Interrupted(unittest.TestCase):
    """An interrupted run's output ends inside a line: the rows before it are drawn."""

    def check(self, data, rows, note):
        with tempfile.TemporaryDirectory() as directory:
            png = os.path.join(directory, "p.png")
            result = run_tool(["-o", png], data)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn(f"{rows:,} rows,".encode(), result.stdout)
            if note:
                self.assertEqual(result.stderr.decode().count("\n"), 1, result.stderr)
                self.assertIn(b"ignored an incomplete last line", result.stderr)
            else:
                self.assertEqual(result.stderr, b"")
            png_size(open(png, "rb").read())

    def test_cut_inside_the_last_line(self):
        data = program_output()
        last = data.rindex(b"\n", 0, len(data) - 1) + 1  # start of the last line
        for cut in (last + 1, last + 2, last + 20, len(data) - 3, len(data) - 1):
            with self.subTest(left=cut - last):
                self.check(data[:cut], ROWS - 1, note=True)
        self.check(data[:last], ROWS - 1, note=False)

    def test_a_real_run_stopped_by_a_signal(self):
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "stopped.txt")
            with open(path, "wb") as out:
                run = subprocess.Popen([ELIMIT], stdout=out)
                deadline = time.monotonic() + 60
                # The first write comes with the tenth row; stop a few writes later.
                while os.path.getsize(path) < 1500 and time.monotonic() < deadline:
                    time.sleep(0.01)
                run.send_signal(signal.SIGTERM)
                self.assertEqual(run.wait(), -signal.SIGTERM)
            with open(path, "rb") as f:
                data = f.read()
            self.assertGreaterEqual(len(data), 1500)
            rows = data.count(b"\n") - plot.BANNER_LINES
            self.check(data, rows, note=not data.endswith(b"\n"))


class BadInput(unittest.TestCase):
    """What is not elimit's output, and bad arguments: one line on standard error, status 1."""

    def check_error(self, args, data, *expected):
        with tempfile.TemporaryDirectory() as directory:
            png = os.path.join(directory, "p.png")
            result = run_tool([a.replace("{png}", png) for a in args], data)
            message = result.stderr.decode("utf-8", "replace")
            self.assertEqual(result.returncode, 1, message)
            self.assertNotIn("Traceback", message)
            self.assertEqual(message.count("\n"), 1, message)
            self.assertTrue(message.startswith("plot_convergence: "), message)
            for part in expected:
                self.assertIn(part, message)
            self.assertEqual(os.listdir(directory), [])
            self.assertEqual(result.stdout, b"")

    def test_input_that_is_not_elimit_output(self):
        good = program_output(200)
        lines = good.split(b"\r\n")
        noise = random.Random(11).randbytes(300000)
        corrupt_digit = bytearray(good)
        corrupt_digit[good.index(b"e=2.", good.index(b"s=100000000.")) + 9] = ord("x")
        cases = {
            "empty": (b"", "no row lines"),
            "the banner alone": (plot.BANNER, "no row lines"),
            "a banner cut short": (plot.BANNER[:30], "no row lines"),
            "plain text": (b"hello\nworld\n", "does not begin with elimit's banner"),
            "random bytes": (noise, "does not begin with elimit's banner"),
            "random bytes after the banner": (plot.BANNER + noise, "line 5 is not a row line"),
            "UTF-8": (good.decode("cp932").encode("utf-8"), "UTF-8"),
            "UTF-8 rows alone": (b"\r\n".join(lines[4:]).decode("cp932").encode("utf-8"), "UTF-8"),
            "LF line ends": (good.replace(b"\r\n", b"\n"), "LF alone"),
            "a bad digit in row 99": (bytes(corrupt_digit), "line 103 is not a row line"),
            "a row line too long": (plot.BANNER + row_line(2000000, "2.7" + "1" * 25), "line 5"),
            "a line without its end, too long": (plot.BANNER + b"s=" + b"1" * 200, "line 5"),
            "s outside the run": (plot.BANNER + row_line(1000000, "2.71828" + "0" * 15),
                                  "line 5: s=1000000 lies outside elimit's run"),
            "s of zero": (plot.BANNER + row_line(0, "2.71828" + "0" * 15), "line 5 is not"),
            "e not 2.something": (good[:len(plot.BANNER)] + row_line(2000000, "3.71828" + "0" * 15),
                                  "line 5 is not a row line"),
        }
        for name, (data, expected) in cases.items():
            with self.subTest(name):
                self.check_error(["-o", "{png}"], data, "standard input: ", expected)

    def test_bad_arguments_and_files(self):
        good = program_output(20)
        self.check_error(["-o", "{png}.unknown"], good, "cannot tell a picture format", ".png", ".svg")
        self.check_error(["-o", "{png}", "/nonexistent/elimit-output.txt"], good,
                         "cannot read /nonexistent/elimit-output.txt: No such file or directory")
        self.check_error(["-o", "/nonexistent/p.png"], good,
                         "cannot write /nonexistent/p.png: No such file or directory")
        self.check_error(["-o", "{png}", "--bins", "0"], good, "--bins must be at least 1")

    def test_summary_to_an_output_that_fails(self):
        """The picture is drawn; the summary cannot be written: one line, status 1."""
        with tempfile.TemporaryDirectory() as directory, open("/dev/full", "wb") as full:
            png = os.path.join(directory, "p.png")
            result = subprocess.run([sys.executable, TOOL, "-o", png], input=program_output(20),
                                    stdout=full, stderr=subprocess.PIPE)
            message = result.stderr.decode()
            self.assertEqual(result.returncode, 1, message)
            self.assertEqual(message, "plot_convergence: cannot write standard output: "
                                      "No space left on device\n")
            png_size(open(png, "rb").read())

    def test_missing_numpy(self):
        """A Python without numpy: the tool says what to install, without a traceback."""
        with tempfile.TemporaryDirectory() as fake:
            with open(os.path.join(fake, "numpy.py"), "w") as f:
                f.write("raise ModuleNotFoundError(\"No module named 'numpy'\", name='numpy')\n")
            result = subprocess.run([sys.executable, TOOL, "-o", "p.png"], input=b"",
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    env=dict(os.environ, PYTHONPATH=fake))
        message = result.stderr.decode()
        self.assertEqual(result.returncode, 1, message)
        self.assertEqual(message.count("\n"), 1, message)
        self.assertIn("numpy is missing", message)
        self.assertIn("apt-get install python3-numpy python3-matplotlib", message)


if __name__ == "__main__":
    unittest.main(verbosity=2)
