"""Tests of the progress meter (tools/elimit_progress.py), its check of the
output (elimit_output.py), its cost model (cost_model.py) and the kernels'
profiles (kernel_profiles.py, fit_profiles.py), run by CTest with any
Python 3. Arguments name the test classes to run.

Environment: that of tool_fixture.py, ELIMIT_STEPPING_BOUND (a program
printing the engine's stepping bound) and ELIMIT_KERNELS (the build's
elimit-kernels).
"""

import fcntl
import hashlib
import os
import random
import signal
import subprocess
import sys
import tempfile
import threading
import unittest
from pathlib import Path

import tool_fixture as fixture
from tool_fixture import ROWS, Terminal, output, program_output, row_line, run_tool

import cost_model  # from tools/, which tool_fixture puts on the path
import kernel_profiles
import progress_line
import progress_meter

FULL_RUN_BYTES = 538_888_990
METER = fixture.tool_command("elimit_progress.py")


def exact_fraction(s: int) -> int:
    """d of the factor 1 + d * 2^-52 stored for s: 1/s rounded to a 64-bit
    significand, 1 added and rounded to 64 bits, then rounded to binary64,
    each to nearest with ties to even; in integers."""
    def nearest(a: int, b: int) -> int:
        quotient, rest = divmod(a, b)
        return quotient + (2 * rest > b or (2 * rest == b and quotient % 2 == 1))
    shift = 63 + s.bit_length()  # 2^shift / s lies in [2^63, 2^64]
    quotient = nearest(1 << shift, s)
    sum_63 = (1 << 63) + nearest(quotient, 1 << (shift - 63))  # in units of 2^-63
    return nearest(sum_63, 1 << 11) - (1 << 52)


def swapped_rows(data: bytes, first: int) -> bytes:
    """The output with row lines first and first + 1 swapped."""
    a, b, c = (output.output_bytes(row) for row in (first - 1, first, first + 1))
    return data[:a] + data[b:c] + data[a:b] + data[c:]


class MeterTest(fixture.ToolTest):
    tool = "elimit-progress"


class PassThrough(MeterTest):
    """Standard input reaches standard output byte for byte, however it comes."""

    def test_bytes_unchanged(self):
        data = program_output()
        last = output.output_bytes(ROWS - 1)  # where the last line begins
        cases = {
            "300 rows": data,
            "a cut inside the last line": data[:last + 20],
            "a cut after the s of the last line": data[:last + 11],
            "a cut before the last line's LF": data[:-1],
            "a cut inside the banner": data[:30],
            "the banner alone": output.BANNER,
            "empty": b"",
        }
        for name, case in cases.items():
            for piece, pause in ((None, 0.0), (1000, 0.002), (7, 0.0)):
                with self.subTest(name, piece=piece):
                    done = run_tool(METER, case, piece=piece, pause=pause)
                    self.assertEqual((done.status, done.err), (0, b""))  # nothing but on a terminal
                    self.assertEqual(done.out, case)

    def test_a_run_through_a_pipe(self):
        rows = 20
        with subprocess.Popen([fixture.LIMITED, str(rows)], stdout=subprocess.PIPE) as limited:
            done = subprocess.run(METER, stdin=limited.stdout, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE)
            limited.stdout.close()
            self.assertEqual(limited.wait(), 0)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        self.assertEqual(done.stdout, program_output(rows))

    def test_non_blocking_descriptors(self):
        """Standard input and output left non-blocking: the tool waits on each
        until it is ready, as the program does. The second part of the input
        is written only once the tool waits for it, after it has passed on the
        first: its read has found the pipe empty. A pipe of one page on
        standard output, not read until all the input is written, is full many
        times over."""
        data = program_output()
        first = 3000
        for blocking_in, blocking_out in ((False, True), (True, False), (False, False)):
            with self.subTest(input_blocks=blocking_in, output_blocks=blocking_out):
                in_read, in_write = os.pipe()
                out_read, out_write = os.pipe()
                os.set_blocking(in_read, blocking_in)
                os.set_blocking(out_write, blocking_out)
                fcntl.fcntl(out_write, getattr(fcntl, "F_SETPIPE_SZ", 1031), 4096)
                tool = subprocess.Popen(METER, stdin=in_read, stdout=out_write,
                                        stderr=subprocess.PIPE)
                os.close(in_read)
                os.close(out_write)
                with open(in_write, "wb") as to_tool, open(out_read, "rb") as from_tool:
                    to_tool.write(data[:first])
                    to_tool.flush()
                    passed = from_tool.read(first)
                    fixture.wait_until(lambda: fixture.sleeping(tool), tool)
                    fixture.feed(to_tool, data[first:], piece=4000)
                    passed += from_tool.read()
                err = tool.stderr.read()
                tool.stderr.close()
                self.assertEqual((tool.wait(), err), (0, b""))
                self.assertEqual(passed, data)

    def test_bytes_of_the_rows(self):
        self.assertEqual(output.output_bytes(ROWS), len(program_output()))
        self.assertEqual(output.output_bytes(output.FULL_RUN_ROWS), FULL_RUN_BYTES)


class OutputCheck(MeterTest):
    """The check of each line against the line its position says, in reads of
    any size, and the meter's word on input that fails it: every byte passed
    through all the same, then one line, status 1."""

    def test_rows_counted_in_reads_of_any_size(self):
        data = program_output()
        for piece in (1, 3, 47, 48, 49, 86, 87, 1000, len(data)):
            with self.subTest(piece=piece):
                lines = output.RowLines()
                for start in range(0, len(data), piece):
                    lines.feed(data[start:start + piece])
                    complete = data[:start + piece].count(b"\n")
                    self.assertEqual(lines.rows, max(complete - output.BANNER_LINES, 0))
                self.assertEqual((lines.rows, lines.pending, lines.finish()), (ROWS, b"", 0))

    def test_the_end_of_the_run(self):
        """Lines of the last rows, on either side of where s gains a digit, and
        a line after the last row."""
        def lines_of(first, last):
            return b"".join(row_line(output.step_count(row), "2.71610889559672408200")
                            for row in range(first, last + 1))
        cases = [(999_990, 1_000_010, None), (9_999_990, 10_000_000, None),
                 (9_999_990, 10_000_001, "line 10,000,005: more lines than elimit's output has")]
        for first, last, expected in cases:
            with self.subTest(first=first, last=last):
                lines = output.RowLines()
                lines.lines = first - 1 + output.BANNER_LINES  # as if the rows before had come
                text = lines_of(first, last)
                if expected is None:
                    for at in range(0, len(text), 500):
                        lines.feed(text[at:at + 500])
                    self.assertEqual(lines.rows, last)
                    continue
                with self.assertRaises(output.InputError) as raised:
                    lines.feed(text)
                self.assertEqual(str(raised.exception), expected)
        lines = output.RowLines()
        lines.lines = output.FULL_RUN_ROWS + output.BANNER_LINES
        lines.feed(b"s=1")
        with self.assertRaisesRegex(output.InputError, "more lines than elimit's output has"):
            lines.finish()

    def test_input_that_is_not_elimit_output(self):
        good = program_output()
        lines = good.split(b"\r\n")
        bad_byte = bytearray(good)
        bad_byte[good.index(b"e=2.", good.index(b"s=100000000.")) + 9] = ord("x")
        row_99, row_100 = output.output_bytes(98), output.output_bytes(99)
        next_start = output.row_start(ROWS + 1)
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
            "rows 99 and 100 swapped": (swapped_rows(good, 99), "line 103 has s=101000000"),
            "rows 8 and 9 swapped (where s gains a digit)": (swapped_rows(good, 8),
                                                             "line 12 has s=10000000"),
            "random bytes after the banner": (output.BANNER + random.Random(6).randbytes(300000),
                                              "line 5 is not a row line"),
            "a line without its end, too long": (output.BANNER + b"s=" + b"1" * 200, "line 5"),
            "rows without the banner": (b"\r\n".join(lines[4:]), "does not begin with elimit's banner"),
            "rows, then 'hello' without a line end": (
                good + b"hello", "line 305, the last, has no line end and is not the start of "
                                 "row 301's line (s=302000000): 'hello'"),
            "rows, then the start of the row after next": (
                good + next_start.replace(b"302", b"303"), "line 305, the last, has no line end"),
            "rows, then a row line cut after a letter in its places": (
                good + next_start + b"7182x", "line 305, the last"),
            "the banner, then a row line cut after a wrong s": (
                output.BANNER + b"s=3000000.0", "line 5, the last"),
        }
        for name, (data, expected) in cases.items():
            for piece in (None, 4096, 7):
                if piece == 7 and len(data) > 50_000:
                    continue  # the small reads on a few cases are enough
                with self.subTest(name, piece=piece):
                    done = run_tool(METER, data, piece=piece)
                    self.assert_one_line(done.status, done.err, "standard input: ", expected)
                    self.assertEqual(done.out, data)

    def test_every_fixed_byte_of_a_row_line_checked(self):
        """Each byte of a row line but its 20 places of e, changed alone, is
        refused where it stands: every other digit in place of each zero of s
        (before the point and after it), of the 2 of e and of each digit of s
        that counts the rows; a digit and another byte in place of each byte
        of the template (the letters, the Shift_JIS bytes, CR and LF). A digit
        in e's places is accepted, any other byte refused. The rows: the
        first, the first and last with s of one length, the last of the
        input, and rows where s has its most digits, ahead of the end."""
        good = program_output()
        late_first = output.FULL_RUN_ROWS - 20
        late = b"".join(row_line(output.step_count(row), "2.71828182845904509080")
                        for row in range(late_first, output.FULL_RUN_ROWS + 1))
        # (input, its first row, its last row, the rows changed in it)
        inputs = [(good, 1, ROWS, (1, 8, 9, 150, ROWS)),
                  (late, late_first, output.FULL_RUN_ROWS, (late_first + 10, output.FULL_RUN_ROWS))]
        for data, first_row, last_row, changed_rows in inputs:
            start = 0 if first_row == 1 else output.output_bytes(first_row - 1)
            for row in changed_rows:
                at = output.output_bytes(row - 1) - start
                places = range(len(output.row_start(row)), len(output.row_start(row)) + output.E_PLACES)
                for offset in range(output.line_length(row)):
                    original = data[at + offset]
                    if offset in places:
                        changes = [(digit, True) for digit in output.DIGITS]
                        changes += [(ord("x"), False), (ord(" "), False)]
                    elif original in output.DIGITS:
                        changes = [(digit, False) for digit in output.DIGITS if digit != original]
                        changes.append((ord("o"), False))
                    else:
                        changes = [(ord("0"), False), ((original + 1) % 256, False)]
                    for byte, accepted in changes:
                        changed = bytearray(data)
                        changed[at + offset] = byte
                        with self.subTest(row=row, offset=offset, byte=bytes([byte])):
                            lines = output.RowLines()
                            lines.lines = first_row - 1 + output.BANNER_LINES
                            if first_row == 1:
                                lines.lines = 0  # the banner is in the input
                            if accepted:
                                lines.feed(bytes(changed))
                                self.assertEqual((lines.rows, lines.finish()), (last_row, 0))
                                continue
                            with self.assertRaises(output.InputError) as raised:
                                lines.feed(bytes(changed))
                                lines.finish()
                            self.assertRegex(str(raised.exception),
                                             rf"^line {row + output.BANNER_LINES:,}[ ,]")

    def test_a_whole_run_with_other_digits(self):
        """Every line as elimit's, the digits of e not: only the digest shows it,
        and the input still goes through unchanged."""
        tool = subprocess.Popen(METER, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        passed = {"digest": hashlib.sha256(), "bytes": 0}

        def read_output():
            while data := tool.stdout.read(1 << 20):
                passed["digest"].update(data)
                passed["bytes"] += len(data)

        reader = threading.Thread(target=read_output)
        reader.start()
        given = hashlib.sha256()
        for piece in fixture.whole_run_without_digits():
            given.update(piece)
            tool.stdin.write(piece)
        tool.stdin.close()
        reader.join()
        err = tool.stderr.read()
        self.assert_one_line(tool.wait(), err, "standard input: every line of elimit's output, "
                             f"but not its digits: its SHA-256 is {given.hexdigest()}, "
                             f"not {output.FULL_OUTPUT_SHA256}")
        self.assertEqual((passed["bytes"], passed["digest"].hexdigest()),
                         (FULL_RUN_BYTES, given.hexdigest()))

    def test_the_digest_is_the_outputs(self):
        digest_file = Path(os.environ["DIGEST_FILE"]).read_text().split()
        self.assertEqual(output.FULL_OUTPUT_SHA256, digest_file[0])

    def test_accepted_starts_of_a_line(self):
        start = output.row_start(5)
        accepted = [b"", b"s", start[:5], start, start + b"0" * 7, start + b"0" * 20,
                    start + b"0" * 20 + b"\r"]
        refused = [b"x", start[:-1] + b"3", start + b"0" * 7 + b"x", start + b"0" * 21,
                   start + b"0" * 20 + b"\n\r", start + b"0" * 19 + b"\r"]
        for text in accepted + refused:
            with self.subTest(text=text):
                self.assertEqual(output.is_start_of_row(text, 5), text in accepted)


class WorkShare(unittest.TestCase):
    """The cost model's count of the kinds of rows and of their work."""

    def test_the_kinds_of_rows_follow_the_exact_factors(self):
        # The factor's bits for three rows, as the program stores them.
        self.assertEqual(exact_fraction(2_000_000), 0x8637BD06)
        self.assertEqual(exact_fraction(6_024_000_000), 0xB685A)  # where double rounding shows
        self.assertEqual(exact_fraction(10_000_001_000_000), 450)
        fractions = [0] + [exact_fraction(output.step_count(n)) for n in range(1, 200_001)]
        stepped = [n for n in range(1, 200_001) if fractions[n] > cost_model.STEPPING_ABOVE]
        self.assertEqual(stepped, list(range(1, cost_model.STEPPED_ROWS + 1)))
        # Rows computed from 1: those whose factor differs from the row before's.
        # From row 200,000 on the fraction falls by less than 1 per row, so every
        # value between two rows' is some row's.
        from_one, counts = 0, {}
        for n in range(1, 200_001):
            from_one += fractions[n] != fractions[n - 1]
            counts[n] = from_one
        for n in (1_000_000, output.FULL_RUN_ROWS):
            counts[n] = counts[200_000] + fractions[200_000] - exact_fraction(output.step_count(n))
        self.assertEqual(counts[output.FULL_RUN_ROWS], 133_767)
        for n in (1_000, 67_000, 67_108, 70_000, 100_000, 200_000, 1_000_000, output.FULL_RUN_ROWS):
            with self.subTest(rows=n):
                model = n - cost_model.continuations_to(n + 1.5)
                self.assertLess(abs(model - counts[n]), 2.0, (model, counts[n]))

    def test_the_stepping_bound_is_the_engines(self):
        """The bound the model states is the one the engine's method choice
        draws: the largest d it walks, and the last row it steps."""
        printed = subprocess.run([os.environ["ELIMIT_STEPPING_BOUND"]], stdout=subprocess.PIPE,
                                 check=True, text=True).stdout.split()
        self.assertEqual([int(value) for value in printed],
                         [cost_model.STEPPING_ABOVE, cost_model.STEPPED_ROWS])


def timeline(step_pace: float, zone_pace: float, row_time: float = cost_model.ROW_TIME,
             slower_from: int | None = None) -> list[tuple[float, int]]:
    """(seconds, rows) of a run whose stepped rows take step_pace seconds per
    multiplication, its rows by zones zone_pace per zone (twice that from row
    slower_from on, if given) and each row after the stepped ones row_time."""
    points, elapsed, before = [], 0.0, 0
    counts = sorted({int(10 ** (i / 400)) for i in range(0, 2801)} | {output.FULL_RUN_ROWS})
    for rows in counts:
        pace = zone_pace * (2 if slower_from is not None and rows > slower_from else 1)
        elapsed += (step_pace * (cost_model.stepped_work(rows) - cost_model.stepped_work(before))
                    + pace * (cost_model.zone_work(rows) - cost_model.zone_work(before))
                    + cost_model.printing_time(before) - cost_model.printing_time(rows))
        points.append((elapsed, rows))
        before = rows
    return points


def errors(points: list[tuple[float, int]], first_share: float) -> list[tuple[int, float]]:
    """(rows, error of the estimate as a share of the time in fact left) at
    every point from first_share of the run's time to 95 %."""
    total = points[-1][0]
    estimate, found = cost_model.Estimate(), []
    for elapsed, rows in points:
        estimate.add(elapsed, rows)
        if first_share * total <= elapsed <= 0.95 * total:
            found.append((rows, estimate.time_left() / (total - elapsed) - 1))
    return found


class Estimate(unittest.TestCase):
    """The estimate of the time left: its paces taken from the rows seen."""

    def test_the_paces_of_any_kernel_are_taken_from_the_run(self):
        # Stepped rows and zones at paces whose ratio differs fourfold, as from
        # one kernel to another, on 15 CPUs and on one: from the first rows by
        # zones on, the estimate is the truth.
        for step_pace, zone_pace in ((1e-9, 2e-9), (1e-9, 8e-9), (7.5e-9, 15e-9), (15e-9, 120e-9)):
            points = timeline(step_pace, zone_pace)
            with self.subTest(step_pace=step_pace, zone_pace=zone_pace):
                total = points[-1][0]
                estimate = cost_model.Estimate()
                for elapsed, rows in points:
                    estimate.add(elapsed, rows)
                    if cost_model.STEPPED_ROWS + 10 < rows < output.FULL_RUN_ROWS:
                        self.assertAlmostEqual(estimate.time_left(), total - elapsed,
                                               delta=1e-6 * total, msg=rows)

    def test_a_change_of_pace_is_followed(self):
        # The zones twice as slow from row 3,000 on: the estimate is short at
        # first, then comes closer with every row as the window it takes the
        # pace from holds more of the new pace.
        points = timeline(1e-9, 4e-9, slower_from=3000)
        after = [(rows, error) for rows, error in errors(points, 0.0) if rows > 3500]
        self.assertLess(after[0][1], -0.3)
        closer = [(a, b) for a, b in zip(after, after[1:]) if not b[1] > a[1]]
        self.assertEqual(closer, [])
        self.assertGreater(after[-1][1], -0.15)

    def test_before_and_at_the_end(self):
        estimate = cost_model.Estimate()
        self.assertIsNone(estimate.time_left())
        self.assertEqual(estimate.share_done(), 0.0)
        estimate.add(0.5, 10)
        # Only stepped rows: the rest by the stepped rows' pace and the one
        # ratio the run cannot show yet.
        stepped = 0.5 / cost_model.stepped_work(10) * cost_model.ALL_STEPS
        self.assertAlmostEqual(estimate.time_left(),
                               stepped * (1 + cost_model.STEPPED_TO_REST) - 0.5
                               + cost_model.printing_time(10))
        estimate.add(9.0, output.FULL_RUN_ROWS)
        self.assertEqual(estimate.time_left(), 0.0)
        self.assertEqual(estimate.share_done(), 1.0)

    def test_check_gives_the_errors_of_a_log(self):
        points = timeline(1e-9, 4e-9, slower_from=3000)
        total = points[-1][0]
        with tempfile.TemporaryDirectory() as directory:
            log = Path(directory, "run.log")
            # Shown during the run: 10 % too much at every point.
            log.write_text("# a run as the model has it\n"
                           + "".join(f"{t:.9f} {rows} {1.1 * (total - t):.9f}\n" for t, rows in points))
            done = subprocess.run(METER + ["--check", str(log)], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        lines = done.stdout.splitlines()
        self.assertEqual(lines[1], f"{log}: {total:.1f} s")
        self.assertEqual(lines[2].split(), "shown during the run".split() + ["+10.0%"] * 4)
        replayed = [float(e.rstrip("%")) / 100 for e in lines[3].split()[4:]]
        wanted = {rows: error for rows, error in errors(points, 0.0)}
        for share, error in zip(progress_meter.CHECKED, replayed):
            rows = next(rows for t, rows in points if t >= share * total)
            self.assertAlmostEqual(error, wanted[rows], delta=0.0006, msg=share)

    def test_log_points_read_back(self):
        with tempfile.TemporaryDirectory() as directory:
            log = Path(directory, "run.log")
            log.write_text("# header\n0.5 10 -\n\n1.25 10000000 0.0000\n")
            self.assertEqual(progress_meter.read_log(log),
                             [progress_meter.LogPoint(0.5, 10, None),
                              progress_meter.LogPoint(1.25, 10_000_000, 0.0)])


def profiled_timeline(profile: cost_model.Profile, step_pace: float = 1e-9,
                      row_time: float = cost_model.ROW_TIME, stepped_longer: float = 1.0,
                      counts: list[int] | None = None) -> list[tuple[float, int]]:
    """(seconds, rows) of a run whose kernels spend their time as `profile`
    has it: the stepped rows step_pace per multiplication on the whole
    (stepped_longer times that, if given), in the profile's shares; the rows
    by zones stepped_to_rest times as long in all, each zone as its band
    weighs; at the counts of rows given, or at some 2,800 counts spread
    evenly over log(rows)."""
    zones = cost_model.WeightedZones(profile.zone_costs)
    stepped = step_pace * cost_model.ALL_STEPS
    zone_pace = profile.stepped_to_rest * stepped / zones.total
    stepped *= stepped_longer
    points, elapsed, before = [], 0.0, 0
    if counts is None:
        counts = sorted({int(10 ** (i / 400)) for i in range(0, 2801)} | {output.FULL_RUN_ROWS})
    for rows in counts:
        elapsed += (stepped * (cost_model.stepped_share(profile, rows)
                               - cost_model.stepped_share(profile, before))
                    + zone_pace * (zones.to(rows) - zones.to(before))
                    + row_time * (cost_model.printing_time(before) - cost_model.printing_time(rows))
                    / cost_model.ROW_TIME)
        points.append((elapsed, rows))
        before = rows
    return points


def worst_error(points: list[tuple[float, int]], profile: cost_model.Profile,
                first_share: float = 0.1) -> float:
    """The largest error of the estimate by `profile`, as a share of the time
    in fact left, from first_share of the run's time to 95 %."""
    total = points[-1][0]
    estimate, worst = cost_model.Estimate(profile), 0.0
    for elapsed, rows in points:
        estimate.add(elapsed, rows)
        if first_share * total <= elapsed <= 0.95 * total:
            worst = max(worst, abs(estimate.time_left() / (total - elapsed) - 1))
    return worst


MEASURED_KERNELS = (("scalar", "scalar"), ("avx2", "avx2"), ("avx512", "ifma"))
STEP_PACES = (2e-9, 3e-9, 1e-9)  # seconds per multiplication of each one's stepped rows


def fake_kernels_command(folder: Path, text: str, status: int = 0) -> None:
    """An elimit-kernels in folder that prints text and ends with status."""
    folder.mkdir(parents=True, exist_ok=True)
    command = folder / progress_meter.KERNELS_COMMAND
    command.write_text(f"#!/bin/sh\nprintf '%s' '{text}'\nexit {status}\n")
    command.chmod(0o755)


def kernels_lines(walk: str, step: str) -> str:
    return f"cpu features: avx2\nwalk kernel: {walk}\nstep kernel: {step}\n"


class Profiles(unittest.TestCase):
    """The kernels' profiles: each followed, told apart, learnt from the
    companion elimit-kernels or named, refitted from logs."""

    def test_each_profile_gives_the_truth_of_its_kernels_run(self):
        # A run spending its time as a kernel's profile says, at paces of
        # any scale: from its first rows on, the estimate by that profile is
        # the truth; by none, it errs where the costs change.
        for kernels in sorted(kernel_profiles.PROFILES):
            profile = cost_model.profile_for(*kernels)
            for step_pace in (1e-9, 4e-8):
                points = profiled_timeline(profile, step_pace)
                total = points[-1][0]
                with self.subTest(kernels=kernels, step_pace=step_pace):
                    estimate = cost_model.Estimate(profile)
                    for elapsed, rows in points:
                        estimate.add(elapsed, rows)
                        # (where the profile gives the first rows less time
                        # than their multiplications, it is not taken)
                        share = cost_model.stepped_share(profile, rows)
                        if (share >= cost_model.stepped_work(rows) / cost_model.ALL_STEPS
                                and rows < output.FULL_RUN_ROWS):
                            self.assertAlmostEqual(estimate.time_left(), total - elapsed,
                                                   delta=1e-6 * total, msg=rows)
        scalar = profiled_timeline(cost_model.profile_for("scalar", "scalar"))
        self.assertGreater(worst_error(scalar, cost_model.CALIBRATION_ALONE), 0.2)

    def test_the_first_burst_before_any_share(self):
        # The first rows can come before a profile gives them any share of
        # the stepped rows' time: the estimate is then by their
        # multiplications' share, and finite.
        for kernels in sorted(kernel_profiles.PROFILES):
            profile = cost_model.profile_for(*kernels)
            for rows in (1, 5, 9):
                estimate = cost_model.Estimate(profile)
                estimate.add(0.002, rows)
                share = max(cost_model.stepped_share(profile, rows),
                            cost_model.stepped_work(rows) / cost_model.ALL_STEPS)
                with self.subTest(kernels=kernels, rows=rows):
                    self.assertAlmostEqual(estimate.time_left(),
                                           0.002 / share * (1 + profile.stepped_to_rest) - 0.002
                                           + cost_model.printing_time(rows))

    def test_the_stepped_rows_weigh_early_then_less(self):
        # Stepped rows twice as long as the profile has them against the
        # zones: right after them the estimate leans to what they say (twice
        # the rest), then ever less as the rows by zones run longer, their
        # weight the share of the time so far that they took.
        profile = cost_model.profile_for("avx512", "ifma")
        points = profiled_timeline(profile, stepped_longer=2.0)
        total = points[-1][0]
        estimate, found = cost_model.Estimate(profile), []
        for elapsed, rows in points:
            estimate.add(elapsed, rows)
            if cost_model.STEPPED_ROWS < rows and elapsed < 0.9 * total:
                found.append((elapsed / total, estimate.time_left() / (total - elapsed) - 1))
        self.assertGreater(found[0][1], 0.5)
        self.assertEqual([a for a, b in zip(found, found[1:]) if b[1] > a[1] + 1e-9], [])
        # The stepped rows' figure twice the truth: the error no more than
        # the stepped rows' share of the time so far.
        stepped_end = next(t for t, rows in points if rows >= cost_model.STEPPED_ROWS) / total
        self.assertEqual([(share, error) for share, error in found
                          if error > stepped_end / share + 1e-9], [])

    def test_the_end_of_the_stepped_rows_between_bursts(self):
        # Counts as the engine's tasks hand them over, ten rows at a time, the
        # first past the stepped rows with the slow first rows by zones: the
        # stepped rows' end is placed between the counts around it, so the
        # stepped rows' figure stays near the truth (taken at the first count
        # past them, 6 % to 14 % too long at row 109).
        counts = sorted(set(range(9, 100_000, 10)) | {int(10 ** (i / 400)) for i in range(2001, 2801)})
        for kernels in MEASURED_KERNELS:
            profile = cost_model.profile_for(*kernels)
            points = profiled_timeline(profile, counts=counts)
            total = points[-1][0]
            estimate = cost_model.Estimate(profile)
            for elapsed, rows in points:
                estimate.add(elapsed, rows)
                if rows == 109:
                    with self.subTest(kernels=kernels):
                        self.assertAlmostEqual(estimate.time_left() / (total - elapsed), 1, delta=0.05)
                    break

    def test_the_kernels_profiles_tell_them_apart(self):
        # Each measured kernel's run, estimated by another's profile: off by
        # more than a tenth somewhere from 10 % of the run on.
        for run in MEASURED_KERNELS:
            points = profiled_timeline(cost_model.profile_for(*run))
            for other in MEASURED_KERNELS:
                if other != run:
                    with self.subTest(run=run, by=other):
                        self.assertGreater(worst_error(points, cost_model.profile_for(*other)), 0.1)

    def test_the_kernels_are_learnt_or_named(self):
        # (printed beside the launcher, on PATH, --walk-kernel, --step-kernel):
        # the profile's name, or the note of the calibration alone.
        scalar, avx512 = kernels_lines("scalar", "scalar"), kernels_lines("avx512", "ifma")
        cases = [
            (avx512, scalar, None, None, "avx512 walk, ifma steps"),
            (None, scalar, None, None, "scalar walk, scalar steps"),
            (kernels_lines("avx512", "avx2"), None, None, None, "avx512 walk, avx2 steps"),
            (kernels_lines("avx2", "avx2"), None, None, None, "avx2 walk, avx2 steps"),
            (None, None, None, None, "elimit-kernels not found"),
            (None, None, "avx512", None, "avx512 walk, ifma steps"),
            (avx512, None, "scalar", None, "scalar walk, scalar steps"),
            (scalar, None, "avx512", "avx2", "avx512 walk, avx2 steps"),
            (kernels_lines("neon", "neon"), None, None, None, "no profile for the neon walk with neon steps"),
            ("walk kernel: avx2\n", scalar, None, None, "did not name the kernels"),
            ((avx512, 1), None, None, None, "did not name the kernels"),
        ]
        saved = {name: os.environ.get(name) for name in ("PATH", progress_meter.FOLDER_VARIABLE)}
        try:
            for beside, on_path, walk, step, expected in cases:
                with self.subTest(beside=beside, on_path=on_path, walk=walk, step=step), \
                        tempfile.TemporaryDirectory() as directory:
                    folder, path = Path(directory, "bin"), Path(directory, "path")
                    folder.mkdir()
                    path.mkdir()
                    if beside is not None:
                        text, status = beside if isinstance(beside, tuple) else (beside, 0)
                        fake_kernels_command(folder, text, status)
                    if on_path is not None:
                        fake_kernels_command(path, on_path)
                    os.environ[progress_meter.FOLDER_VARIABLE] = str(folder)
                    os.environ["PATH"] = str(path)
                    kernels = progress_meter.choose_kernels(walk, step)
                    self.assertIn(expected, kernels.profile.name or kernels.note)
                    self.assertEqual(bool(kernels.profile.name), "walk," in expected)
        finally:
            for name, value in saved.items():
                if value is None:
                    os.environ.pop(name, None)
                else:
                    os.environ[name] = value

    def test_the_launcher_takes_the_kernels_beside_it(self):
        # The build's meter, with the build's elimit-kernels beside it: its
        # log names that build's kernels and the profile its estimate takes;
        # a copy of the launcher in a folder without one, on a PATH without
        # one, the calibration alone, and its line says so.
        printed = subprocess.run([os.environ["ELIMIT_KERNELS"]], stdout=subprocess.PIPE,
                                 check=True, text=True).stdout.splitlines()
        named = dict(line.split(" kernel: ") for line in printed if " kernel: " in line)
        walk, step = named["walk"], named["step"]
        data = program_output(120)
        with tempfile.TemporaryDirectory() as directory:
            copy = Path(directory, "elimit-progress")
            copy.write_bytes(Path(os.environ["ELIMIT_PROGRESS"]).read_bytes())
            copy.chmod(0o755)
            log = Path(directory, "run.log")
            environment = dict(os.environ, PATH="/usr/bin:/bin")
            for command, header in (
                    (os.environ["ELIMIT_PROGRESS"],
                     [f"# kernels: walk {walk}, step {step}", f"# profile: {walk} walk, {step} steps"]),
                    (str(copy), ["# kernels: unknown", "# the calibration alone: elimit-kernels not found"])):
                with self.subTest(command=command):
                    done = subprocess.run([command, "--log", str(log)], input=data, env=environment,
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    self.assertEqual((done.returncode, done.stdout, done.stderr), (0, data, b""))
                    self.assertEqual(log.read_text().splitlines()[1:3], header)

    def test_the_line_says_when_there_is_no_profile(self):
        for profile, said in ((cost_model.CALIBRATION_ALONE, True),
                              (cost_model.profile_for("avx2", "avx2"), False)):
            estimate = cost_model.Estimate(profile)
            estimate.add(0.5, 50)
            with self.subTest(profile=profile.name):
                self.assertEqual("left (no kernel profile)" in progress_line.status(50, 0.5, estimate),
                                 said)

    def test_check_replays_by_the_logs_kernels(self):
        # A scalar run's log: replayed by the scalar profile its header names,
        # the estimate is the truth; --walk-kernel avx2 replays it by that
        # kernel's profile; the same log naming no kernels, by the
        # calibration alone.
        points = profiled_timeline(cost_model.profile_for("scalar", "scalar"))
        lines = "".join(f"{t:.9f} {rows} -\n" for t, rows in points)
        with tempfile.TemporaryDirectory() as directory:
            named, bare = Path(directory, "named.log"), Path(directory, "bare.log")
            named.write_text("# a log\n# kernels: walk scalar, step scalar\n" + lines)
            bare.write_text("# a log\n" + lines)
            for args, profile in ((["--check", str(named)], "scalar walk, scalar steps"),
                                  (["--walk-kernel", "avx2", "--check", str(named)], "avx2 walk, avx2 steps"),
                                  (["--check", str(bare)], "none, the calibration alone")):
                with self.subTest(args=args):
                    done = subprocess.run(METER + args, stdout=subprocess.PIPE,
                                          stderr=subprocess.PIPE, text=True)
                    self.assertEqual((done.returncode, done.stderr), (0, ""))
                    shown = done.stdout.splitlines()
                    self.assertEqual(shown[4], f"  profile: {profile}")
                    replayed = [float(e.rstrip("%")) / 100 for e in shown[3].split()[4:]]
                    if profile.startswith("scalar"):
                        self.assertEqual(replayed, [0.0] * 4)
                    else:
                        self.assertGreater(max(map(abs, replayed)), 0.02)

    def test_the_profiles_are_the_refit_of_their_logs(self):
        # tools/kernel_profiles.py is what the refit makes of the logs kept
        # beside it, not edited by hand nor left behind by a later refit.
        logs = sorted(path.name for path in (fixture.TOOLS / "profile_logs").glob("*.log"))
        done = subprocess.run(fixture.tool_command("fit_profiles.py", *logs),
                              cwd=fixture.TOOLS / "profile_logs", stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertEqual(done.stdout, (fixture.TOOLS / "kernel_profiles.py").read_text())

    def test_the_refit_gives_back_the_profiles(self):
        # Logs of runs that spend their time as each measured profile says,
        # sampled every 10 ms as --log does: the refit's module gives back each profile
        # in every band that holds a tenth of a percent of the zones, and
        # the stepped rows' ratio of every pair, the mixed one too.
        with tempfile.TemporaryDirectory() as directory:
            logs = []
            for kernels, step_pace in zip(MEASURED_KERNELS, STEP_PACES):
                profile = cost_model.profile_for(*kernels)
                for run, step_pace in enumerate((step_pace, 1.1 * step_pace)):
                    points = profiled_timeline(profile, step_pace)
                    sampled, last = [], -1.0
                    for elapsed, rows in points:
                        if elapsed - last >= 0.01 or rows == output.FULL_RUN_ROWS:
                            sampled.append(f"{elapsed:.4f} {rows} -\n")
                            last = elapsed
                    log = Path(directory, f"{kernels[0]}-{run}.log")
                    log.write_text(cost_model.log_header_kernels(kernels) + "".join(sampled))
                    logs.append(str(log))
            done = subprocess.run(fixture.tool_command("fit_profiles.py", *logs),
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        fitted: dict = {}
        exec(done.stdout, fitted)
        zones = [cost_model.zone_work(b) - cost_model.zone_work(a)
                 for a, b in zip(cost_model.BAND_EDGES, cost_model.BAND_EDGES[1:])]
        for kernels in (*MEASURED_KERNELS, ("avx512", "avx2")):
            to_rest, costs, shares = fitted["PROFILES"][kernels]
            wanted = kernel_profiles.PROFILES[kernels]
            with self.subTest(kernels=kernels):
                if kernels in MEASURED_KERNELS:
                    self.assertAlmostEqual(to_rest / wanted[0], 1, delta=0.02)
                for at, (share, want) in enumerate(zip(shares, wanted[2])):
                    self.assertAlmostEqual(share, want, delta=0.01, msg=at)
                mean = sum(c * z for c, z in zip(wanted[1], zones)) / sum(zones)
                for band, (cost, want) in enumerate(zip(costs, wanted[1])):
                    if zones[band] > 1e-3 * sum(zones):
                        self.assertAlmostEqual(cost, want / mean, delta=0.03 * want / mean + 0.01,
                                               msg=band)
        # The avx512 walk's time over the avx2 steps': the avx512 runs' ratio
        # times their stepped rows' time over the avx2 runs'.
        mixed = fitted["PROFILES"][("avx512", "avx2")][0] / fitted["PROFILES"][("avx512", "ifma")][0]
        self.assertAlmostEqual(mixed, STEP_PACES[2] / STEP_PACES[1], delta=0.02)


class Failures(MeterTest):
    """A broken pipe, a closed or full output, bad arguments and logs: one line
    on standard error, its status, and never a byte that is not the input's."""

    def test_output_that_cannot_be_written(self):
        data = program_output()
        read_end, write_end = os.pipe()
        os.close(read_end)  # the reader is gone before the first write
        try:
            done = run_tool(METER, data, stdout=write_end)
        finally:
            os.close(write_end)
        self.assert_one_line(done.status, done.err, "cannot write standard output: Broken pipe")
        with open("/dev/full", "wb") as full:
            done = run_tool(METER, data, stdout=full)
        self.assert_one_line(done.status, done.err,
                             "cannot write standard output: No space left on device")
        for closed, message in (("1", "standard output is closed"),
                                ("0", "standard input is closed")):
            with self.subTest(closed=closed):
                done = subprocess.run(["sh", "-c", f'exec "$@" {closed}>&-', "sh", *METER],
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.assert_one_line(done.returncode, done.stderr, message)

    def test_bad_arguments_and_logs(self):
        done = run_tool(METER + ["--log", "/nonexistent/run.log"], program_output())
        self.assert_one_line(done.status, done.err,
                             "cannot write /nonexistent/run.log: No such file or directory")
        self.assertEqual(done.out, b"")
        with tempfile.TemporaryDirectory() as directory:
            logs = {name: Path(directory, name) for name in ("short", "garbled", "binary")}
            logs["short"].write_text("0.5 10 -\n1.0 20 12.5\n")
            logs["garbled"].write_text("0.5 10 -\nten seconds\n")
            logs["binary"].write_bytes(b"0.5 10 -\n\x89PNG\r\n\x1a\n")
            cases = [
                (["--check", str(logs["short"])], 1, "not the log of a whole run"),
                (["--check", str(logs["garbled"])], 1, "line 2 is not a line of --log"),
                (["--check", str(logs["binary"])], 1, "binary: not a --log file (it is not ASCII text)"),
                (["--check", str(Path(directory, "none"))], 1, "cannot read"),
                (["--check", str(logs["short"]), "--log", "x.log"], 2, "not allowed with"),
                (["--check"], 2, "expected at least one argument"),
                (["--colour"], 2, "unrecognized arguments: --colour"),
            ]
            for args, code, expected in cases:
                with self.subTest(args=args):
                    done = subprocess.run(METER + args, stdin=subprocess.DEVNULL,
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    self.assert_one_line(done.returncode, done.stderr, expected, code=code)
                    self.assertEqual(done.stdout, b"")

    def test_streams_the_tool_cannot_use(self):
        """Standard input a directory, standard output closed: through the
        installed command, one line and status 1, with and without --help."""
        data = program_output(20)
        cases = [
            ("exec \"$@\" < /", [], "cannot read standard input: it is a directory"),
            ("exec \"$@\" >&-", [], "standard output is closed"),
            ("exec \"$@\" >&-", ["--help"], "standard output is closed"),
            ("exec \"$@\" >&-", ["--check", "none.log"], "standard output is closed"),
        ]
        for script, args, expected in cases:
            with self.subTest(script=script, args=args):
                command = ["sh", "-c", script, "sh", *fixture.launcher_command("ELIMIT_PROGRESS", *args)]
                done = run_tool(command, data)
                self.assert_one_line(done.status, done.err, expected)

    def test_help_to_an_output_that_fails(self):
        with open("/dev/full", "wb") as full:
            done = subprocess.run(METER + ["--help"], stdout=full, stderr=subprocess.PIPE)
        self.assert_one_line(done.returncode, done.stderr,
                             "cannot write standard output: No space left on device")


class ProgressLine(MeterTest):
    """The progress line: on a terminal only, not over the output itself, and
    ended by a line end on every way out."""

    def test_progress_on_a_terminal(self):
        data = program_output()
        third = len(data) // 3 + 1
        status, shown, out = fixture.on_terminal(METER, data, third, 0.6)
        self.assertEqual(status, 0, shown)
        self.assertEqual(out, data)
        updates = shown.split("\r")
        self.assertGreaterEqual(sum("% of the run" in u and " left" in u for u in updates), 2, shown)
        self.assertRegex(shown, rf"elimit-progress: {ROWS} rows, [0-9]+\.[0-9] % of the run, in ")
        self.assertIn("the output ended before the run's end", shown)
        self.assertTrue(shown.endswith("\n"), shown)

    def test_input_that_fails_the_check_on_a_terminal(self):
        data = program_output() + b"hello"
        status, shown, out = fixture.on_terminal(METER, data, len(data) // 2, 0.6)
        self.assertEqual(status, 1, shown)
        self.assertEqual(out, data)
        self.assertIn("% of the run", shown)  # the line was shown, then cleared
        self.assert_line_ended(shown, "standard input: line 305, the last, has no line end and is "
                                      "not the start of row 301's line (s=302000000): 'hello'")

    def test_nothing_over_the_output_on_the_same_terminal(self):
        data = program_output(20)
        status, shown, _ = fixture.on_terminal(METER, data, len(data), 0.0, stdout_on_terminal=True)
        self.assertEqual(status, 0, shown)
        self.assertNotIn("elimit_progress", shown)

    def test_input_from_a_terminal_is_refused(self):
        terminal = Terminal()
        done = subprocess.run(METER, stdin=terminal.slave, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
        terminal.start()
        terminal.close()
        self.assert_one_line(done.returncode, done.stderr, "standard input is a terminal")


class Stopped(MeterTest):
    """Ctrl+C (SIGINT) or SIGTERM at moments from the start to the middle of
    the run, each found from what the tool has done: one line, status 128 +
    the signal's number, every byte read before passed through, and the
    progress line ended."""

    def test_stopped_at_each_moment(self):
        data = program_output()
        half = output.output_bytes(ROWS // 2)
        cases = [
            ("waiting for the first byte", signal.SIGINT, 0, False),
            ("in the middle of the rows", signal.SIGINT, half, False),
            ("in the middle, with a progress line", signal.SIGINT, half, True),
            ("in the middle, by SIGTERM", signal.SIGTERM, half, False),
        ]
        words = {signal.SIGINT: "interrupted", signal.SIGTERM: "terminated"}
        for name, number, fed, on_terminal in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as directory:
                log = Path(directory, "run.log")
                terminal = Terminal() if on_terminal else None
                tool = subprocess.Popen(METER + ["--log", str(log)], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE,
                                        stderr=terminal.slave if terminal else subprocess.PIPE)
                if terminal:
                    terminal.start()
                fixture.wait_until(log.exists, tool)  # the tool is past its start
                tool.stdin.write(data[:fed])
                tool.stdin.flush()
                passed = tool.stdout.read(fed) if fed else b""
                if terminal:
                    terminal.wait_for("% of the run", tool)
                fixture.stop(tool, number)
                passed += tool.stdout.read()
                status = tool.wait()
                tool.stdin.close()
                tool.stdout.close()
                self.assertEqual(passed, data[:fed])
                if terminal:
                    shown = terminal.close()
                    self.assertEqual(status, 128 + number, shown)
                    self.assert_line_ended(shown, words[number])
                else:
                    err = tool.stderr.read()
                    tool.stderr.close()
                    self.assert_one_line(status, err, words[number], code=128 + number)


if __name__ == "__main__":
    unittest.main(verbosity=2)
