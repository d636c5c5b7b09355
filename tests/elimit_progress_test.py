"""Tests of tools/elimit_progress.py and its cost model (tools/run_progress.py), run by CTest.

Environment: PROGRESS_TOOL (the tool), ELIMIT_LIMITED_ROWS (the program with a
chosen number of rows), PLOT_ROWS_FILE (the output of the first 300 rows,
written once by a CTest fixture). Arguments name the test classes to run.
"""

import math
import os
import pty
import random
import subprocess
import sys
import tempfile
import threading
import time
import unittest

TOOL = os.environ["PROGRESS_TOOL"]
LIMITED = os.environ["ELIMIT_LIMITED_ROWS"]
ROWS_FILE = os.environ["PLOT_ROWS_FILE"]
sys.path.insert(0, os.path.dirname(os.path.abspath(TOOL)))
import run_progress as run  # noqa: E402
import elimit_progress as progress  # noqa: E402

ROWS = 300
FULL_RUN_BYTES = 538_888_990


def program_output(rows=ROWS):
    """The bytes of the program's output up to row line rows (at most ROWS)."""
    with open(ROWS_FILE, "rb") as f:
        data = f.read()
    assert data.count(b"\n") == ROWS + run.BANNER_LINES, f"{ROWS_FILE} does not hold {ROWS} rows"
    end = -1
    for _ in range(rows + run.BANNER_LINES):
        end = data.index(b"\n", end + 1)
    return data[:end + 1]


def feed_slowly(pipe, data, piece, pause):
    """Writes data to pipe in pieces, with a pause after each, then closes it."""
    try:
        for start in range(0, len(data), piece):
            pipe.write(data[start:start + piece])
            pipe.flush()
            if pause:
                time.sleep(pause)
    except BrokenPipeError:
        pass
    finally:
        try:
            pipe.close()
        except BrokenPipeError:
            pass


def read_all(stream, into):
    into.append(stream.read())
    stream.close()


def run_tool(data, args=(), piece=None, pause=0.0, stdout=subprocess.PIPE, stderr=subprocess.PIPE):
    """The tool on data, written to it at once or piece by piece; returns
    (status, standard output, standard error)."""
    tool = subprocess.Popen([sys.executable, TOOL, *args], stdin=subprocess.PIPE,
                            stdout=stdout, stderr=stderr)
    threads = [threading.Thread(target=feed_slowly,
                                args=(tool.stdin, data, piece or max(len(data), 1), pause))]
    out, err = [], []
    for stream, into in ((tool.stdout, out), (tool.stderr, err)):
        if stream is not None:
            threads.append(threading.Thread(target=read_all, args=(stream, into)))
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    status = tool.wait()
    return status, b"".join(out), b"".join(err)


def exact_fraction(s):
    """d of the factor 1 + d * 2^-52 stored for s: 1/s rounded to a 64-bit
    significand, 1 added and rounded to 64 bits, then rounded to binary64,
    each to nearest with ties to even; in integers."""
    def nearest(a, b):
        quotient, rest = divmod(a, b)
        return quotient + (2 * rest > b or (2 * rest == b and quotient % 2 == 1))
    shift = 63 + s.bit_length()  # 2^shift / s lies in [2^63, 2^64]
    quotient = nearest(1 << shift, s)
    sum_63 = (1 << 63) + nearest(quotient, 1 << (shift - 63))  # in units of 2^-63
    return nearest(sum_63, 1 << 11) - (1 << 52)


class PassThrough(unittest.TestCase):
    """Standard input reaches standard output byte for byte, however it comes."""

    def test_bytes_unchanged(self):
        data = program_output()
        last = data.rindex(b"\n", 0, len(data) - 1) + 1  # start of the last line
        cases = {
            "300 rows": data,
            "a cut inside the last line": data[:last + 20],
            "a cut after the s of the last line": data[:last + 11],
            "a cut inside the banner": data[:30],
            "the banner alone": run.BANNER,
            "empty": b"",
        }
        for name, case in cases.items():
            for piece, pause in ((None, 0.0), (1000, 0.002), (7, 0.0)):
                with self.subTest(name, piece=piece):
                    status, out, err = run_tool(case, piece=piece, pause=pause)
                    self.assertEqual((status, err), (0, b""))  # nothing but on a terminal
                    self.assertEqual(out, case)

    def test_a_run_through_a_pipe(self):
        rows = 20
        with subprocess.Popen([LIMITED, str(rows)], stdout=subprocess.PIPE) as limited:
            result = subprocess.run([sys.executable, TOOL], stdin=limited.stdout,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            limited.stdout.close()
            self.assertEqual(limited.wait(), 0)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout, program_output(rows))

    def test_rows_counted_in_reads_of_any_size(self):
        data = program_output()
        for piece in (1, 3, 47, 48, 49, 86, 87, 1000):
            with self.subTest(piece=piece):
                count = progress.RowCount()
                for start in range(0, len(data), piece):
                    count.feed(data[start:start + piece])
                    lines = data[:start + piece].count(b"\n")
                    self.assertEqual(count.rows, max(lines - run.BANNER_LINES, 0))
                self.assertEqual((count.rows, count.partial), (ROWS, b""))

    def test_bytes_of_the_rows(self):
        self.assertEqual(run.output_bytes(ROWS), len(program_output()))
        self.assertEqual(run.output_bytes(run.FULL_RUN_ROWS), FULL_RUN_BYTES)


class WorkShare(unittest.TestCase):
    """The cost model: its share of the work and its count of the kinds of rows."""

    def test_share_grows_with_every_row_and_ends_at_one(self):
        checked = list(range(0, 300_001))
        checked += [round(10 ** (5.5 + 1.5 * i / 1000)) for i in range(1001)]
        # Either side of every band bound and where groups begin.
        for bound, _ in run.ZONE_COSTS[:-1]:
            checked += [bound // 1_000_000 + k for k in (-2, -1, 0, 1, 2)]
        checked += [int(run.GROUPS_FROM) + k for k in (-1, 0, 1, 2)]
        checked = sorted(set(x for x in checked if 0 <= x <= run.FULL_RUN_ROWS)
                         | {run.FULL_RUN_ROWS - 1, run.FULL_RUN_ROWS})
        shares = [run.work_share(rows) for rows in checked]
        self.assertEqual(shares[0], 0.0)
        self.assertEqual(shares[-1], 1.0)
        rising = [(a, b) for a, b in zip(zip(checked, shares), zip(checked[1:], shares[1:]))
                  if not b[1] > a[1]]
        self.assertEqual(rising, [])

    def test_the_kinds_of_rows_follow_the_exact_factors(self):
        # The factor's bits for three rows, as the program stores them.
        self.assertEqual(exact_fraction(2_000_000), 0x8637BD06)
        self.assertEqual(exact_fraction(6_024_000_000), 0xB685A)  # where double rounding shows
        self.assertEqual(exact_fraction(10_000_001_000_000), 450)
        fractions = [None] + [exact_fraction(run.step_count(n)) for n in range(1, 200_001)]
        stepped = [n for n in range(1, 200_001) if fractions[n] > run.STEPPING_ABOVE]
        self.assertEqual(stepped, list(range(1, run.STEPPED_ROWS + 1)))
        # Rows computed from 1: those whose factor differs from the row before's.
        # From row 200,000 on the fraction falls by less than 1 per row, so every
        # value between two rows' is some row's.
        from_one, counts = 0, {}
        for n in range(1, 200_001):
            from_one += fractions[n] != fractions[n - 1]
            counts[n] = from_one
        for n in (1_000_000, run.FULL_RUN_ROWS):
            counts[n] = counts[200_000] + fractions[200_000] - exact_fraction(run.step_count(n))
        self.assertEqual(counts[run.FULL_RUN_ROWS], 133_767)
        for n in (1_000, 67_000, 67_108, 70_000, 100_000, 200_000, 1_000_000, run.FULL_RUN_ROWS):
            with self.subTest(rows=n):
                model = n - run.continuations_to(n + 1.5)
                self.assertLess(abs(model - counts[n]), 2.0, (model, counts[n]))


class Estimate(unittest.TestCase):
    """The estimate of the time left, and the fit of the model's constants."""

    @staticmethod
    def timeline(pace, continuation_ns, weights=None):
        """(seconds, rows) of a run that goes as the model says: the spread work
        at pace seconds per unit, each continuation row in its own time."""
        points = []
        for rows in sorted({int(10 ** (i / 400)) for i in range(0, 2801)} | {run.FULL_RUN_ROWS}):
            spread, _ = run.split_cost(rows, weights)
            continuations = run.work_parts(rows)[-1]
            points.append((pace * spread + continuations * continuation_ns * 1e-9, rows))
        return points

    def test_the_estimate_holds_on_any_number_of_cpus(self):
        # The spread work at the pace of 15 CPUs, of two and of one, and the
        # continuation rows at the model's time each: the estimate is the truth.
        for pace in (1e-9, 7.5e-9, 15e-9):
            points = self.timeline(pace, run.CONTINUATION_COST)
            total = points[-1][0]
            for elapsed, rows in points:
                if rows < 50 or rows == run.FULL_RUN_ROWS:
                    continue
                with self.subTest(pace=pace, rows=rows):
                    self.assertAlmostEqual(run.time_left(elapsed, rows), total - elapsed,
                                           delta=1e-9 * total)

    def test_a_slower_tail_moves_the_estimate_little(self):
        # Continuation rows twice as slow as the model has them, on two CPUs:
        # from a tenth of the run's time to three quarters of it the estimate
        # stays within 30 %. (Later the time left is mostly theirs.)
        points = self.timeline(7.5e-9, 2 * run.CONTINUATION_COST)
        total = points[-1][0]
        for elapsed, rows in points:
            if total * 0.1 <= elapsed <= total * 0.75:
                with self.subTest(rows=rows):
                    error = run.time_left(elapsed, rows) / (total - elapsed) - 1
                    self.assertLess(abs(error), 0.3)

    def test_fit_gives_back_the_constants_of_a_run(self):
        weights = [w * (1 + 0.1 * i) for i, w in enumerate(run.costs()[:-1])] + [300.0]
        points = self.timeline(1e-9, 300.0, weights)
        with tempfile.TemporaryDirectory() as directory:
            log = os.path.join(directory, "run.log")
            with open(log, "w") as f:
                f.write("# a run as the model with other constants has it\n")
                f.writelines(f"{t:.9f} {rows} -\n" for t, rows in points)
            result = subprocess.run([sys.executable, TOOL, "--fit", log],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        constants = {}
        exec(result.stdout.split("\n\n", 1)[1], {"math": math}, constants)
        fitted = ([constants["STEP_COST"]] + [c for _, c in constants["ZONE_COSTS"]]
                  + [constants["CONTINUATION_COST"]])
        self.assertEqual([b for b, _ in constants["ZONE_COSTS"]], [b for b, _ in run.ZONE_COSTS])
        for i, (got, wanted) in enumerate(zip(fitted, weights)):
            self.assertLess(abs(got / wanted - 1), 0.01, (i, got, wanted))
        self.assertIn("fitted constants", result.stdout)


class Failures(unittest.TestCase):
    """A broken pipe, a closed or full output, input that is not elimit's: one
    line on standard error, status 1, and never a byte that is not the input's."""

    def assert_one_line(self, status, err, *expected):
        message = err.decode("utf-8", "replace")
        self.assertEqual(status, 1, message)
        self.assertNotIn("Traceback", message)
        self.assertEqual(message.count("\n"), 1, message)
        self.assertTrue(message.startswith("elimit_progress: "), message)
        for part in expected:
            self.assertIn(part, message)

    def test_input_that_is_not_elimit_output(self):
        good = program_output()
        lines = good.split(b"\r\n")
        bad_byte = bytearray(good)
        bad_byte[good.index(b"e=2.", good.index(b"s=100000000.")) + 9] = ord("x")
        row_99 = good.index(b"s=100000000.")
        row_100 = good.index(b"s=101000000.")
        cases = {
            "plain text": (b"hello\nworld\n", "does not begin with elimit's banner"),
            "random bytes": (random.Random(5).randbytes(300000), "does not begin with elimit's banner"),
            "UTF-8": (good.decode("cp932").encode("utf-8"), "UTF-8"),
            "LF line ends": (good.replace(b"\r\n", b"\n"), "LF alone"),
            "a bad byte in row 99": (bytes(bad_byte), "line 103 is not a row line"),
            "row 99 left out": (good[:row_99] + good[row_100:],
                                "line 103 has s=101000000 where row 99 of elimit's output has "
                                "s=100000000"),
            "row 99 twice": (good[:row_100] + good[row_99:], "line 104 has s=100000000"),
            "random bytes after the banner": (run.BANNER + random.Random(6).randbytes(300000),
                                              "line 5 is not a row line"),
            "a line without its end, too long": (run.BANNER + b"s=" + b"1" * 200, "line 5"),
            "rows without the banner": (b"\r\n".join(lines[4:]), "does not begin with elimit's banner"),
        }
        for name, (data, expected) in cases.items():
            for piece in (None, 4096):
                with self.subTest(name, piece=piece):
                    status, out, err = run_tool(data, piece=piece)
                    self.assert_one_line(status, err, "standard input: ", expected)
                    self.assertTrue(data.startswith(out))

    def test_output_that_cannot_be_written(self):
        data = program_output()
        read_end, write_end = os.pipe()
        os.close(read_end)  # the reader is gone before the first write
        try:
            status, _, err = run_tool(data, stdout=write_end)
        finally:
            os.close(write_end)
        self.assert_one_line(status, err, "cannot write standard output: Broken pipe")
        with open("/dev/full", "wb") as full:
            status, _, err = run_tool(data, stdout=full)
        self.assert_one_line(status, err, "cannot write standard output: No space left on device")
        for closed, message in (("1", "standard output is closed"), ("0", "standard input is closed")):
            with self.subTest(closed=closed):
                result = subprocess.run(["sh", "-c", f'exec "$0" "$1" {closed}>&-', sys.executable, TOOL],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.assert_one_line(result.returncode, result.stderr, message)

    def test_bad_arguments_and_logs(self):
        status, out, err = run_tool(program_output(), args=["--log", "/nonexistent/run.log"])
        self.assert_one_line(status, err, "cannot write /nonexistent/run.log: No such file or directory")
        self.assertEqual(out, b"")
        with tempfile.TemporaryDirectory() as directory:
            short = os.path.join(directory, "short.log")
            with open(short, "w") as f:
                f.write("0.5 10 -\n1.0 20 12.5\n")
            garbled = os.path.join(directory, "garbled.log")
            with open(garbled, "w") as f:
                f.write("0.5 10 -\nten seconds\n")
            for path, expected in ((short, "not the log of a whole run"),
                                   (garbled, "line 2 is not a line of --log"),
                                   (os.path.join(directory, "none.log"), "cannot read")):
                with self.subTest(path=os.path.basename(path)):
                    result = subprocess.run([sys.executable, TOOL, "--fit", path],
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    self.assert_one_line(result.returncode, result.stderr, expected)


def on_terminal(command, stdin_data, piece, pause, stdout_on_terminal=False):
    """Runs command with standard error (and standard output, if asked) on a
    pseudo-terminal; returns its status, what the terminal showed and its
    standard output."""
    master, slave = pty.openpty()
    tool = subprocess.Popen(command, stdin=subprocess.PIPE, stderr=slave,
                            stdout=slave if stdout_on_terminal else subprocess.PIPE)
    os.close(slave)
    shown = []

    def read_terminal():
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:  # EIO: every writer is gone
                return
            if not chunk:
                return
            shown.append(chunk)

    reader = threading.Thread(target=read_terminal)
    reader.start()
    writer = threading.Thread(target=feed_slowly, args=(tool.stdin, stdin_data, piece, pause))
    writer.start()
    out = []
    if not stdout_on_terminal:
        read_all(tool.stdout, out)
    status = tool.wait()
    writer.join()
    reader.join()
    os.close(master)
    return status, b"".join(shown).decode("utf-8", "replace"), b"".join(out)


class Terminal(unittest.TestCase):
    """The progress line: on a terminal only, and not over the output itself."""

    def test_progress_on_a_terminal(self):
        data = program_output()
        third = len(data) // 3 + 1
        status, shown, out = on_terminal([sys.executable, TOOL], data, third, 0.6)
        self.assertEqual(status, 0, shown)
        self.assertEqual(out, data)
        updates = shown.split("\r")
        self.assertGreaterEqual(sum("% of the work" in u and " left" in u for u in updates), 2, shown)
        self.assertIn(f"elimit_progress: {ROWS} rows, {100 * run.work_share(ROWS):.1f} % of the "
                      "work", shown)
        self.assertIn("the output ended before the run's end", shown)
        self.assertTrue(shown.endswith("\n"), shown)

    def test_nothing_over_the_output_on_the_same_terminal(self):
        data = program_output(20)
        status, shown, _ = on_terminal([sys.executable, TOOL], data, len(data), 0.0,
                                       stdout_on_terminal=True)
        self.assertEqual(status, 0, shown)
        self.assertNotIn("elimit_progress", shown)

    def test_input_from_a_terminal_is_refused(self):
        master, slave = pty.openpty()
        try:
            result = subprocess.run([sys.executable, TOOL], stdin=slave, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, timeout=60)
        finally:
            os.close(slave)
            os.close(master)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"standard input is a terminal", result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
