"""The bytes of elimit's output, and a check that input is exactly them.

Every byte of the output is fixed but for the 20 places of each row's e: a
Shift_JIS banner of four lines, then row line n (n = 1 to 10,000,000) with
s = (n + 1) * 10^6, each line ended by CR LF. RowLines follows input fed in
pieces of any size and refuses, at the first line that shows it, input that
is not such output: a line that is not a row line, a row missing, repeated or
out of place, more rows than the run has. Of each row line every byte is
checked but the 20 digits of e, which can only be checked to be digits; so
input that is the whole run, all its rows, must also have the SHA-256 of
elimit's output (FULL_OUTPUT_SHA256), which checks every one of them. A last
line without its line end is what an interrupted run leaves: it is accepted
only as the start of the row line due there.

Shared by elimit_progress.py and plot_convergence.py; it needs nothing beyond
Python's standard library.
"""

from __future__ import annotations

import hashlib
import re

FULL_RUN_ROWS = 10_000_000
# The SHA-256 of the whole output, as tests/full_output.sha256 holds it (a
# test keeps the two the same).
FULL_OUTPUT_SHA256 = "4d0a569b43591bb02c0bf93b2d18f49e2943c76fbff317b361b00d6fbd6a7d48"
S_FIRST = 2_000_000
S_LAST = 10_000_001_000_000

# The program's own bytes: Shift_JIS text, CR LF line ends.
BANNER = ("対数eの近似値\r\n"
          "e=lim[s→∞]　(1+1/s)^sで求める\r\n"
          "但し、正確に求めるには数時間かかる\r\n"
          "\r\n").encode("cp932")
BANNER_LINES = 4
# A row line is HEAD, the digits of s, MIDDLE, 20 digits of e's fraction, END:
# "s=2000000.000000の時　e=2.71828114926894093300" CR LF.
HEAD = b"s="
MIDDLE = ".000000の時　e=2.".encode("cp932")
E_PLACES = 20
END = b"\r\n"
FIXED = len(HEAD) + len(MIDDLE) + E_PLACES + len(END)
MAX_S_DIGITS = 16  # every s of the run is an integer below 2^53
LONGEST_LINE = FIXED + len(str(S_LAST))
ROW_LINE = re.compile(rb"s=([1-9][0-9]{6,13})" + re.escape(MIDDLE) + rb"[0-9]{20}\r\n")
# s = (n + 1) * 10^6: the digits of n + 1, then these.
S_ZEROS = b"000000"
DIGITS = b"0123456789"


class InputError(Exception):
    """The input is not elimit's output; the message is one line for the user."""


def step_count(row: int) -> int:
    """s of row n, counted from 1."""
    return (row + 1) * 1_000_000


def row_digits(row: int) -> int:
    """The digits of n + 1 in row n's s (s has six more)."""
    return len(str(row + 1))


def line_length(row: int) -> int:
    """The bytes of row line n, its line end included."""
    return FIXED + len(S_ZEROS) + row_digits(row)


def output_bytes(rows: int) -> int:
    """The length of the banner and the first `rows` row lines together."""
    total = len(BANNER)
    low, digits = 2, 1  # n + 1 of the first row, and its digits
    while low <= rows + 1:
        high = min(rows + 1, 10 ** digits - 1)
        total += (high - low + 1) * (FIXED + len(S_ZEROS) + digits)
        low, digits = high + 1, digits + 1
    return total


FULL_OUTPUT_BYTES = output_bytes(FULL_RUN_ROWS)  # 538,888,990


def hint(text: bytes) -> str:
    """Why text that looks like elimit's output is not: converted encoding or line ends."""
    if "の時".encode("utf-8") in text or "対数".encode("utf-8") in text:
        return " (it is UTF-8 text; give the tool elimit's own Shift_JIS bytes)"
    first_line = BANNER[:BANNER.index(END)]
    lf_alone = (text.startswith(HEAD) and text.endswith(b"\n") and not text.endswith(END)
                or text.startswith(first_line + b"\n"))
    if lf_alone:
        return " (its lines end in LF alone; elimit ends them in CR LF)"
    return ""


def shown(line: bytes) -> str:
    """A line as a message quotes it: its first 60 bytes, without the line end."""
    return repr(line.rstrip(b"\r\n")[:60].decode("cp932", "replace"))


def row_start(row: int) -> bytes:
    """The bytes of row line n up to e's places: 's=...の時　e=2.'."""
    return HEAD + str(row + 1).encode() + S_ZEROS + MIDDLE


def is_start_of_row(text: bytes, row: int) -> bool:
    """Whether text is the start of row line n without its line end's LF."""
    start = row_start(row)
    if len(text) <= len(start):
        return start.startswith(text)
    places = text[len(start):len(start) + E_PLACES]
    rest = text[len(start) + E_PLACES:]
    return (text.startswith(start) and places.isdigit()
            and (rest == b"" or rest == END[:1] and len(places) == E_PLACES))


def fault_in_line(line: bytes, row: int) -> InputError | None:
    """The error for a complete line where row line n is due, or None if it is that line."""
    number = row + BANNER_LINES
    if row > FULL_RUN_ROWS:
        return InputError(f"line {number:,}: more lines than elimit's output has")
    match = ROW_LINE.fullmatch(line)
    if match is None:
        return InputError(f"line {number:,} is not a row line of elimit's output: "
                          f"{shown(line)}{hint(line)}")
    if int(match.group(1)) != step_count(row):
        return InputError(f"line {number:,} has s={match.group(1).decode()} where row "
                          f"{row:,} of elimit's output has s={step_count(row)}")
    return None


def first_fault(text: bytes, first_row: int) -> InputError:
    """The error for the first line of text, complete lines from row line
    first_row on, that is not the row line due there."""
    for index, line in enumerate(text.split(b"\n")[:-1]):
        fault = fault_in_line(line + b"\n", first_row + index)
        if fault is not None:
            return fault
    raise AssertionError("first_fault called on the row lines due")


def digit_cycle(weight: int) -> bytes:
    """One period of a decimal digit of weight 10^weight over consecutive numbers."""
    return b"".join(bytes([digit]) * 10 ** weight for digit in DIGITS)


DIGIT_CYCLES = [digit_cycle(weight) for weight in range(4)]


def digit_column(first: int, count: int, weight: int) -> bytes:
    """The digit of weight 10^weight of first, first + 1, ... first + count - 1."""
    if weight < len(DIGIT_CYCLES):
        cycle = DIGIT_CYCLES[weight]
        offset = first % len(cycle)
        return (cycle * ((offset + count) // len(cycle) + 1))[offset:offset + count]
    unit, parts, x, end = 10 ** weight, [], first, first + count
    while x < end:
        run_end = min((x // unit + 1) * unit, end)
        parts.append(DIGITS[(x // unit) % 10:(x // unit) % 10 + 1] * (run_end - x))
        x = run_end
    return b"".join(parts)


# Every digit as 0: a row line's bytes with its digits so translated are
# fixed but for the number of digits of s.
ZEROED = bytes.maketrans(DIGITS, b"0" * len(DIGITS))


def zeroed_line(digits: int) -> bytes:
    return HEAD + b"0" * (digits + len(S_ZEROS)) + MIDDLE.translate(ZEROED) + b"0" * E_PLACES + END


def block_fits(block: bytes, first_row: int, count: int) -> bool:
    """Whether block is exactly row lines first_row to first_row + count - 1,
    all with the same number of digits, but for their e places (any digits).

    With every digit made 0 the block is a known text: that checks every byte
    that is not a digit. The digits left are checked column by column: those
    of s against the rows' own, the fixed ones against theirs."""
    digits = row_digits(first_row)
    length = line_length(first_row)
    if block.translate(ZEROED) != zeroed_line(digits) * count:
        return False
    for column in range(digits):  # n + 1, from its first digit
        expected = digit_column(first_row + 1, count, digits - 1 - column)
        if block[len(HEAD) + column::length] != expected:
            return False
    template = row_start(first_row)
    fixed_digits = [at for at in range(len(HEAD) + digits, len(template))
                    if template[at] in DIGITS]  # the zeros of s and the 2 of e
    return all(block[at::length] == template[at:at + 1] * count for at in fixed_digits)


class RowLines:
    """Follows elimit's output fed in pieces of any size: the banner, then the
    row lines, each checked to be the row line its position says. feed()
    raises InputError at the first line that shows the input is not the
    output; finish() judges what is left without a line end."""

    def __init__(self) -> None:
        self.lines = 0       # complete lines so far, banner included
        self.pending = b""   # the bytes after the last line end (or of the banner so far)
        self.digest = hashlib.sha256()  # of every byte fed
        self.fed = 0

    @property
    def rows(self) -> int:
        """The complete row lines so far."""
        return max(self.lines - BANNER_LINES, 0)

    def feed(self, data: bytes) -> bytes:
        """Takes the next piece; returns the row lines that it completes (whole lines)."""
        self.digest.update(data)
        self.fed += len(data)
        text = self.pending + data if self.pending else bytes(data)
        if self.lines < BANNER_LINES:
            head = text[:len(BANNER)]
            if not BANNER.startswith(head):
                raise InputError("does not begin with elimit's banner" + hint(text[:200]))
            if len(head) < len(BANNER):
                self.pending = text
                return b""
            text = text[len(BANNER):]
            self.lines = BANNER_LINES
        last = text.rfind(b"\n")
        complete, self.pending = text[:last + 1], text[last + 1:]
        if complete:
            self.lines += self.check_rows(complete, self.rows + 1)
        if len(self.pending) >= LONGEST_LINE:  # never this long without its line end
            raise InputError(f"line {self.lines + 1:,} is not a row line of elimit's output: "
                             f"{shown(self.pending)}{hint(self.pending)}")
        return complete

    @staticmethod
    def check_rows(text: bytes, first_row: int) -> int:
        """text, complete lines, must be row lines first_row on; returns their number.

        The lines' lengths are known, so each block of lines with the same
        number of digits is found from its length alone."""
        at, row = 0, first_row
        fits = True
        while fits and at < len(text) and row <= FULL_RUN_ROWS:
            length = line_length(row)
            block_rows = min(FULL_RUN_ROWS, 10 ** row_digits(row) - 2) - row + 1
            block_rows = min(block_rows, (len(text) - at) // length)
            end = at + block_rows * length
            fits = block_rows > 0 and block_fits(text[at:end], row, block_rows)
            at, row = end, row + block_rows
        if not fits or at < len(text):
            raise first_fault(text, first_row)
        return row - first_row

    def finish(self) -> int:
        """At the end of the input: the bytes of an incomplete last line, which
        an interrupted run leaves and the tools ignore. Raises InputError if
        they are not the start of the line due there, or if the input is the
        whole run but not with the digest of elimit's output."""
        if self.fed == FULL_OUTPUT_BYTES and self.rows == FULL_RUN_ROWS:
            digest = self.digest.hexdigest()
            if digest != FULL_OUTPUT_SHA256:
                raise InputError(f"every line of elimit's output, but not its digits: its SHA-256 "
                                 f"is {digest}, not {FULL_OUTPUT_SHA256}")
        if self.lines < BANNER_LINES or not self.pending:
            return len(self.pending)  # the banner cut short, or nothing left
        row = self.rows + 1
        number = row + BANNER_LINES
        if row > FULL_RUN_ROWS:
            raise InputError(f"line {number:,}: more lines than elimit's output has")
        if not is_start_of_row(self.pending, row):
            raise InputError(f"line {number:,}, the last, has no line end and is not the start "
                             f"of row {row:,}'s line (s={step_count(row)}): "
                             f"{shown(self.pending)}{hint(self.pending)}")
        return len(self.pending)
