"""Tests of the plotting tool (tools/plot_convergence.py), run by CTest with a
Python that has numpy and matplotlib. Arguments name the test classes to run.

Environment: that of tool_fixture.py, and ELIMIT (the program). The rows
file holds the first 300 rows: the early rows are the expensive ones, about
50 s of CPU time; they reach well past the crossing at row 69.
"""

import hashlib
import os
import random
import signal
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
from pathlib import Path

SKIPPED = 77
try:
    import numpy as np
    import matplotlib  # noqa: F401  (the tool needs it)
except ImportError as missing:
    print(f"skipped: {sys.executable} cannot import {missing.name}", file=sys.stderr)
    sys.exit(SKIPPED)

import tool_fixture as fixture
from tool_fixture import ROWS, Terminal, output, program_output, row_line

import convergence_plot as plot  # from tools/, which tool_fixture puts on the path

E = 2.71828182845904523536  # e to 20 places, as a float for the expected values
PIPED_ROWS = 20
PLOT = fixture.tool_command("plot_convergence.py")


def run_tool(args, data=b"", **settings):
    return fixture.run_tool(PLOT + [str(arg) for arg in args], data, **settings)


def png_size(data):
    """Width and height from a PNG's signature and IHDR chunk."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "no PNG signature"
    assert data[12:16] == b"IHDR", "no IHDR chunk first"
    return int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")


class PlotTest(fixture.ToolTest):
    tool = "elimit-plot"


class Pictures(PlotTest):
    """The first rows of a real run, from a pipe and from a file, as PNG, SVG and PDF."""

    def test_png_from_a_pipe_and_svg_from_a_file(self):
        with tempfile.TemporaryDirectory() as directory:
            png = Path(directory, "convergence.png")
            limited = subprocess.Popen([fixture.LIMITED, str(PIPED_ROWS)], stdout=subprocess.PIPE)
            done = subprocess.run(PLOT + ["-o", str(png)], stdin=limited.stdout,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            limited.stdout.close()
            self.assertEqual(limited.wait(), 0)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(done.stderr, b"")  # progress only on a terminal
            self.assertIn(f"{PIPED_ROWS} rows, s = 2000000 to {(PIPED_ROWS + 1) * 1000000}\n"
                          .encode(), done.stdout)
            width, height = png_size(png.read_bytes())
            self.assertGreater(width, 1000)
            self.assertGreater(height, 1000)
            from matplotlib import image
            pixels = image.imread(png)
            self.assertEqual(pixels.shape[:2], (height, width))
            self.assertGreater(len(np.unique(pixels.reshape(-1, pixels.shape[2]), axis=0)), 16)

            source = Path(directory, "elimit-output.txt")
            source.write_bytes(program_output())
            svg = Path(directory, "convergence.svg")
            done = run_tool(["-o", svg, source])
            self.assertEqual(done.status, 0, done.err)
            self.assertIn(f"{ROWS:,} rows, s = 2000000 to {(ROWS + 1) * 1000000}\n".encode(),
                          done.out)
            self.assertIn(b"rounding reaches the truncation error first at s = 70000000 ",
                          done.out)
            root = ElementTree.parse(svg).getroot()
            self.assertEqual(root.tag, "{http://www.w3.org/2000/svg}svg")
            text = svg.read_text(encoding="utf-8")
            self.assertIn("step count s", text)
            self.assertIn("truncation error", text)
            self.assertEqual(sorted(os.listdir(directory)),
                             ["convergence.png", "convergence.svg", "elimit-output.txt"])

    def test_progress_of_the_run_on_a_terminal(self):
        """From a pipe, the run's progress and time left; from a file, how much is read."""
        data = program_output()
        for source in ("pipe", "file"):
            with self.subTest(source), tempfile.TemporaryDirectory() as directory:
                rows_file = Path(directory, "rows.txt")
                rows_file.write_bytes(data)
                args = PLOT + ["-o", str(Path(directory, "p.png"))]
                args += [str(rows_file)] if source == "file" else []
                third = len(data) // 3 + 1
                pause = 0.6 if source == "pipe" else 0  # pieces more than a refresh apart
                status, shown, _ = fixture.on_terminal(args, data, third, pause)
                self.assertEqual(status, 0, shown)
                if source == "pipe":
                    self.assertRegex(shown, r"elimit-plot: \d+ rows, +[0-9.]+ % of the run, "
                                            r"0:0\d elapsed, \d+:\d\d left")
                else:
                    self.assertIn(f"{ROWS} rows read (100.0 % of the file)", shown)
                self.assertIn(f"{ROWS} rows read; drawing", shown)

    def test_same_rows_give_the_same_picture(self):
        with tempfile.TemporaryDirectory() as directory:
            paths = [Path(directory, name) for name in ("a.png", "b.png", "c.pdf")]
            for path in paths:
                done = run_tool(["-o", path], program_output())
                self.assertEqual(done.status, 0, done.err)
            self.assertEqual(paths[0].read_bytes(), paths[1].read_bytes())
            self.assertEqual(paths[2].read_bytes()[:5], b"%PDF-")


class Binning(unittest.TestCase):
    """Row lines written by hand, parsed and binned, against values worked out by hand."""

    # (e as printed, (e_row - e) / e worked out by hand), for rows 1, 2, ...
    ERRORS = [
        ("2.71828114926894093300", -0.00000067919010430236 / E),  # elimit's first row
        ("2.71828182845904523537", 1e-20 / E),
        ("2.71828182845904523535", -1e-20 / E),
        ("2.71828182845904623536", 1e-15 / E),
        ("2.71828182845904423536", -1e-15 / E),
        ("2.71828182845904523536", 0.0),
        ("2.71600000000000000000", -0.00228182845904523536 / E),
        ("2.99999999999999999999", 0.28171817154095476463 / E),
        ("2.71828182845904523636", 1e-18 / E),  # row 9, s = 10^7: the first with 8 digits
        ("2.71610889559672408200", -0.00217293286232115336 / E),  # elimit's last row
    ]
    # (s, error) binned: s need not be rows of a run here.
    TABLE = [(2000000, -0.00000067919010430236 / E), (3000000, 1e-20 / E), (4000000, -1e-20 / E),
             (5000000, 1e-15 / E), (7000000, -1e-15 / E), (9000000, 0.0),
             (10000000, -0.00228182845904523536 / E), (99000000, 0.28171817154095476463 / E),
             (100000000, 1e-18 / E), (10000001000000, -0.00217293286232115336 / E)]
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

    def assert_close(self, actual, expected):
        if expected == 0.0:
            self.assertEqual(actual, 0.0)
        else:
            self.assertLess(abs(actual - expected), 1e-13 * abs(expected), (actual, expected))

    def test_errors_are_exact_to_the_last_place(self):
        data = output.BANNER + b"".join(row_line(output.step_count(row), e_text)
                                        for row, (e_text, _) in enumerate(self.ERRORS, start=1))
        for piece in (len(data), 1, 7, 48, 49):
            with self.subTest(piece=piece):
                parser = plot.RowParser()
                parts = [parser.feed(data[i:i + piece]) for i in range(0, len(data), piece)]
                self.assertEqual(parser.finish(), 0)
                s = np.concatenate([p[0] for p in parts])
                err = np.concatenate([p[1] for p in parts])
                self.assertEqual(s.tolist(), [output.step_count(row)
                                              for row in range(1, len(self.ERRORS) + 1)])
                for actual, (_, expected) in zip(err, self.ERRORS):
                    self.assert_close(actual, expected)

    def test_least_and_greatest_per_bin(self):
        s = np.array([row[0] for row in self.TABLE])
        err = np.array([row[1] for row in self.TABLE])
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


class Interrupted(PlotTest):
    """An interrupted run's output ends inside a line: the rows before it are drawn."""

    def check(self, data, rows, note):
        with tempfile.TemporaryDirectory() as directory:
            png = Path(directory, "p.png")
            done = run_tool(["-o", png], data)
            self.assertEqual(done.status, 0, done.err)
            self.assertIn(f"{rows:,} rows,".encode(), done.out)
            if note:
                self.assertEqual(done.err.decode().count("\n"), 1, done.err)
                self.assertIn(b"ignored an incomplete last line", done.err)
            else:
                self.assertEqual(done.err, b"")
            png_size(png.read_bytes())

    def test_cut_inside_the_last_line(self):
        data = program_output()
        last = output.output_bytes(ROWS - 1)  # where the last line begins
        for cut in (last + 1, last + 2, last + 20, len(data) - 3, len(data) - 1):
            with self.subTest(left=cut - last):
                self.check(data[:cut], ROWS - 1, note=True)
        self.check(data[:last], ROWS - 1, note=False)

    def test_a_real_run_stopped_by_a_signal(self):
        with tempfile.TemporaryDirectory() as directory:
            path = Path(directory, "stopped.txt")
            with path.open("wb") as out:
                run = subprocess.Popen([os.environ["ELIMIT"]], stdout=out)
                # The first write comes with the tenth row; stop a few writes later.
                fixture.wait_until(lambda: path.stat().st_size >= 1500, run)
                run.send_signal(signal.SIGTERM)
                self.assertEqual(run.wait(), -signal.SIGTERM)
            data = path.read_bytes()
            self.assertGreaterEqual(len(data), 1500)
            rows = data.count(b"\n") - output.BANNER_LINES
            self.check(data, rows, note=not data.endswith(b"\n"))


class BadInput(PlotTest):
    """What is not elimit's output, and bad arguments: one line on standard
    error, its status, and nothing written."""

    def check_error(self, args, data, *expected, code=1):
        with tempfile.TemporaryDirectory() as directory:
            png = Path(directory, "p.png")
            done = run_tool([str(a).replace("{png}", str(png)) for a in args], data)
            self.assert_one_line(done.status, done.err, *expected, code=code)
            self.assertEqual(os.listdir(directory), [])
            self.assertEqual(done.out, b"")

    def test_input_that_is_not_elimit_output(self):
        good = program_output(200)
        lines = good.split(b"\r\n")
        noise = random.Random(11).randbytes(300000)
        corrupt_digit = bytearray(good)
        corrupt_digit[good.index(b"e=2.", good.index(b"s=100000000.")) + 9] = ord("x")
        row_99, row_100, row_101 = (output.output_bytes(row) for row in (98, 99, 100))
        cases = {
            "empty": (b"", "no complete row line"),
            "the banner alone": (output.BANNER, "no complete row line"),
            "a banner cut short": (output.BANNER[:30], "no complete row line"),
            "the banner and the start of a row": (output.BANNER + b"s=2000", "no complete row line"),
            "plain text": (b"hello\nworld\n", "does not begin with elimit's banner"),
            "random bytes": (noise, "does not begin with elimit's banner"),
            "random bytes after the banner": (output.BANNER + noise, "line 5 is not a row line"),
            "UTF-8": (good.decode("cp932").encode("utf-8"), "UTF-8"),
            "UTF-8 rows alone": (b"\r\n".join(lines[4:]).decode("cp932").encode("utf-8"), "UTF-8"),
            "rows without the banner": (b"\r\n".join(lines[4:]), "does not begin with elimit's banner"),
            "LF line ends": (good.replace(b"\r\n", b"\n"), "LF alone"),
            "a bad digit in row 99": (bytes(corrupt_digit), "line 103 is not a row line"),
            "row 99 left out": (good[:row_99] + good[row_100:], "line 103 has s=101000000 where "
                                "row 99 of elimit's output has s=100000000"),
            "row 99 twice": (good[:row_100] + good[row_99:], "line 104 has s=100000000"),
            "rows 99 and 100 swapped": (good[:row_99] + good[row_100:row_101] + good[row_99:row_100]
                                        + good[row_101:], "line 103 has s=101000000"),
            "rows, then 'hello' without a line end": (good + b"hello", "line 205, the last, has no "
                                                      "line end and is not the start of row 201's"),
            "a row line too long": (output.BANNER + row_line(2000000, "2.7" + "1" * 25), "line 5"),
            "a line without its end, too long": (output.BANNER + b"s=" + b"1" * 200, "line 5"),
            "s outside the run": (output.BANNER + row_line(1000000, "2.71828" + "0" * 15),
                                  "line 5 has s=1000000 where row 1 of elimit's output has "
                                  "s=2000000"),
            "s of zero": (output.BANNER + row_line(0, "2.71828" + "0" * 15), "line 5 is not"),
            "e not 2.something": (output.BANNER + row_line(2000000, "3.71828" + "0" * 15),
                                  "line 5 is not a row line"),
        }
        for name, (data, expected) in cases.items():
            with self.subTest(name):
                self.check_error(["-o", "{png}"], data, "standard input: ", expected)

    def test_bad_arguments_and_files(self):
        good = program_output(20)
        cases = [
            (["-o", "{png}.unknown"], 2, "cannot tell a picture format", ".png", ".svg"),
            (["-o", "{png}", "/nonexistent/elimit-output.txt"], 1,
             "cannot read /nonexistent/elimit-output.txt: No such file or directory"),
            (["-o", "/nonexistent/p.png"], 1, "cannot write /nonexistent/p.png: No such file or directory"),
            (["-o", "{png}", "--bins", "0"], 2, "argument --bins: must be at least 1, not 0"),
            (["-o", "{png}", "--last-rows", "many"], 2, "argument --last-rows: not a whole number"),
            ([], 2, "the following arguments are required: -o/--output"),
        ]
        for args, code, *expected in cases:
            with self.subTest(args=args):
                self.check_error(args, good, *expected, code=code)

    def test_a_whole_run_with_other_digits(self):
        """Every line as elimit's, the digits of e not: only the digest shows it,
        and no picture is drawn."""
        with tempfile.TemporaryDirectory() as directory:
            png = Path(directory, "p.png")
            tool = subprocess.Popen(PLOT + ["-o", str(png)], stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            digest = hashlib.sha256()
            try:
                for piece in fixture.whole_run_without_digits():
                    digest.update(piece)
                    tool.stdin.write(piece)
            except BrokenPipeError:
                pass
            out, err = tool.communicate()
            self.assert_one_line(tool.returncode, err, "standard input: every line of elimit's "
                                 f"output, but not its digits: its SHA-256 is {digest.hexdigest()}")
            self.assertEqual((out, os.listdir(directory)), (b"", []))

    def test_streams_the_tool_cannot_use(self):
        """Standard input a directory, standard output closed: through the
        installed command, one line and status 1, and no picture."""
        with tempfile.TemporaryDirectory() as directory:
            png = str(Path(directory, "p.png"))
            cases = [
                ("exec \"$@\" < /", ["-o", png], "cannot read standard input: it is a directory"),
                ("exec \"$@\" >&-", ["-o", png], "standard output is closed"),
                ("exec \"$@\" >&-", ["--help"], "standard output is closed"),
            ]
            for script, args, expected in cases:
                with self.subTest(script=script, args=args):
                    command = ["sh", "-c", script, "sh", *fixture.launcher_command("ELIMIT_PLOT", *args)]
                    done = fixture.run_tool(command, program_output(20))
                    self.assert_one_line(done.status, done.err, expected)
                    self.assertEqual(os.listdir(directory), [])

    def test_summary_to_an_output_that_fails(self):
        """The picture is drawn; the summary cannot be written: one line, status 1."""
        with tempfile.TemporaryDirectory() as directory, open("/dev/full", "wb") as full:
            png = Path(directory, "p.png")
            done = run_tool(["-o", png], program_output(20), stdout=full)
            self.assertEqual(done.status, 1, done.err)
            self.assertEqual(done.err, b"elimit-plot: cannot write standard output: "
                                       b"No space left on device\n")
            png_size(png.read_bytes())

    def test_missing_numpy(self):
        """A Python without numpy: the tool says what to install, without a traceback."""
        with tempfile.TemporaryDirectory() as fake:
            Path(fake, "numpy.py").write_text(
                "raise ModuleNotFoundError(\"No module named 'numpy'\", name='numpy')\n")
            done = run_tool(["-o", "p.png"], env=dict(os.environ, PYTHONPATH=fake))
        self.assert_one_line(done.status, done.err, "numpy is missing",
                             "apt-get install python3-numpy python3-matplotlib")

    def test_non_blocking_input(self):
        """Standard input left non-blocking: the tool waits until it has bytes.
        The second part of the input is written only once the tool has shown
        the first part's rows and waits again: its read has found the pipe
        empty."""
        data = program_output(20)
        read_end, write_end = os.pipe()
        os.set_blocking(read_end, False)
        with tempfile.TemporaryDirectory() as directory:
            png = Path(directory, "p.png")
            terminal = Terminal()
            tool = subprocess.Popen(PLOT + ["-o", str(png)], stdin=read_end,
                                    stdout=subprocess.PIPE, stderr=terminal.slave)
            terminal.start()
            os.close(read_end)
            with open(write_end, "wb") as to_tool:
                to_tool.write(data[:500])
                to_tool.flush()
                terminal.wait_for("% of the run", tool)
                fixture.wait_until(lambda: fixture.sleeping(tool), tool)
                fixture.feed(to_tool, data[500:])
            out, _ = tool.communicate()
            shown = terminal.close()
            self.assertEqual(tool.returncode, 0, shown)
            self.assertIn(b"20 rows, s = 2000000 to 21000000\n", out)
            png_size(png.read_bytes())


class Stopped(PlotTest):
    """Ctrl+C (SIGINT) or SIGTERM at moments from the start to the end of
    saving, each found from what the tool has done: one line, status 128 +
    the signal's number, the progress line ended, and no temporary file or
    part of a picture left. Where the tool may have finished before the
    signal came (the end of saving), it has finished whole: status 0 and the
    picture."""

    WORDS = {signal.SIGINT: "interrupted", signal.SIGTERM: "terminated"}

    def stop_at(self, moment, picture_name, number):
        """The tool on 300 rows from a pipe, standard error on a terminal,
        stopped at moment; returns (status, terminal, files left)."""
        with tempfile.TemporaryDirectory() as directory:
            picture = Path(directory, picture_name)
            env = None
            if moment == "importing numpy":
                # A numpy that says it is being imported, then goes on
                # running for ever, as a long import runs code. (A single
                # blocking wait would miss a signal that lands just before
                # it: the interpreter runs the tool's handler between two
                # steps of Python code, and a wait that never returns has
                # no next step.)
                Path(directory, "numpy.py").write_text(
                    "import sys, time\nsys.stderr.write('importing numpy\\n')\nsys.stderr.flush()\n"
                    "while True:\n    time.sleep(0.01)\n")
                env = dict(os.environ, PYTHONPATH=directory)
            terminal = Terminal()
            tool = subprocess.Popen(PLOT + ["-o", str(picture)], stdin=subprocess.PIPE,
                                    stdout=subprocess.DEVNULL, stderr=terminal.slave, env=env)
            terminal.start()
            data = program_output()
            if moment == "importing numpy":
                terminal.wait_for("importing numpy", tool)
            elif moment == "reading":
                tool.stdin.write(data[:len(data) // 2])
                tool.stdin.flush()
                terminal.wait_for("% of the run", tool)
            else:
                tool.stdin.write(data)
                tool.stdin.close()
                if moment == "drawing":
                    terminal.wait_for("rows read; drawing", tool)
                elif moment == "saving":
                    fixture.wait_until(lambda: any(name.endswith(".tmp")
                                                   for name in os.listdir(directory)), tool)
                elif moment == "saved":
                    fixture.wait_until(picture.exists, tool)
            fixture.stop(tool, number)
            status = tool.wait()
            if not tool.stdin.closed:
                tool.stdin.close()
            files = sorted(name for name in os.listdir(directory) if name != "numpy.py")
            return status, terminal.close(), files

    def test_stopped_at_each_moment(self):
        cases = [
            # moment, picture, signal, whether the tool may have finished before it
            ("importing numpy", "p.png", signal.SIGINT, False),
            ("reading", "p.png", signal.SIGINT, False),
            ("drawing", "p.png", signal.SIGINT, False),
            ("saving", "p.svg", signal.SIGINT, True),
            ("saving", "p.pdf", signal.SIGTERM, True),
            ("saved", "p.png", signal.SIGINT, True),
        ]
        for moment, name, number, may_finish in cases:
            with self.subTest(moment, picture=name, signal=number.name):
                status, shown, files = self.stop_at(moment, name, number)
                self.assertNotIn("Traceback", shown)
                self.assertNotIn("Exception ignored", shown)
                if may_finish and status == 0:
                    self.assertEqual(files, [name], shown)
                    continue
                self.assertEqual(status, 128 + number, shown)
                if moment == "importing numpy":  # before any progress line
                    self.assertTrue(shown.endswith("importing numpy\r\nelimit-plot: "
                                                   "interrupted\r\n"), repr(shown))
                else:
                    self.assert_line_ended(shown, self.WORDS[number])
                # Stopped before the picture was in place: nothing at all is left.
                self.assertEqual(files, [name] if moment == "saved" else [], shown)


if __name__ == "__main__":
    unittest.main(verbosity=2)
