# SPDX-License-Identifier: GPL-3.0-or-later
# The Python module against emulators of the unit (vertan-sim on
# pseudo-terminals): several units at once from threads, the exceptions with
# their figures, the progress, and the module imported from an installed
# prefix.
import os
import random
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time

import pytest
import vertan

SIM = os.environ["VERTAN_SIM"]
DATA = os.environ["VERTAN_DATA"]
CATALOGUE = os.path.join(DATA, "prgplus.lst")


class Emulator:
    """One vertan-sim on a pseudo-terminal of its own, every packet it takes
    logged (-v) and gathered as it comes, so that a test can wait for what
    reached the wire and count it."""

    def __init__(self, folder, *options):
        self.link = os.path.join(folder, "tty")
        self.proc = subprocess.Popen([SIM, "--link", self.link, "--catalogue", CATALOGUE, "-v", *options],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.lines = []
        self.heard = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        deadline = time.monotonic() + 10
        while not os.path.exists(self.link):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.reader.join(timeout=10)
                raise RuntimeError("vertan-sim did not start: " + "\n".join(self.lines))
            time.sleep(0.01)

    def _read(self):
        for line in self.proc.stderr:
            with self.heard:
                self.lines.append(line.rstrip("\n"))
                self.heard.notify_all()

    def packets(self, operation=None):
        """The packets taken so far, as (operation, start, end, chip)."""
        with self.heard:
            lines = list(self.lines)
        taken = []
        for line in lines:
            m = PACKET.match(line)
            if m and (operation is None or m.group(1) == operation):
                taken.append((m.group(1), int(m.group(2), 16), int(m.group(3), 16), m.group(4)))
        return taken

    def wait_for_packets(self, operation, count):
        """Until the unit has taken `count` packets of `operation`. The log
        comes in the order the unit took them: every packet before those is
        in too."""
        with self.heard:
            if not self.heard.wait_for(lambda: len(self.packets(operation)) >= count, timeout=120):
                raise AssertionError("the unit never took %d %s packets: %s" % (count, operation, self.lines))

    def wait_for_packet(self, packet):
        """Until the unit has taken this packet (operation, start, end, chip)."""
        with self.heard:
            if not self.heard.wait_for(lambda: packet in self.packets(), timeout=120):
                raise AssertionError("the unit never took %s: %s" % (packet, self.lines))

    def wait_until_back_at_9600(self):
        """Until the unit, raised to 57600 once, has taken the speed toggle
        back: the last packet it takes."""
        self.wait_for_packets("speed toggle", 2)
        assert [p[0] for p in self.packets()][-1] == "speed toggle"
        assert len(self.packets("speed toggle")) == 2

    def violations(self):
        with self.heard:
            return [line for line in self.lines if "PROTOCOL VIOLATION" in line]

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)
        self.reader.join(timeout=10)


PACKET = re.compile(r"vertan-sim: packet [0-9A-F ]+: (.+?) ([0-9A-F]{5})-([0-9A-F]{5}) of (\S+)$")


@pytest.fixture
def emulators():
    """Starts emulators (with the options given) for one test; at its end
    each is stopped and must have seen no break of the protocol."""
    made = []

    def start(*options):
        e = Emulator(tempfile.mkdtemp(prefix="vertan-py-"), *options)
        made.append(e)
        return e

    yield start
    for e in made:
        e.stop()
    for e in made:
        assert e.violations() == []


@pytest.fixture(scope="module")
def catalogue():
    return vertan.Catalogue(DATA)


def image(seed, size):
    rng = random.Random(seed)
    return bytes(rng.randrange(256) for _ in range(size))


def test_the_catalogue_holds_the_chips_of_its_list():
    cat = vertan.Catalogue(DATA)
    assert "2764" in cat.chips and "AT89C51" in cat.chips
    assert len(cat) == len(cat.chips)
    with pytest.raises(vertan.UsageError):
        vertan.Catalogue("/nonexistent")


# 2732: 4 KiB, so that a paced unit programs, verifies and reads it back in
# about two seconds of line time at 57600 baud.
def cycle(unit, data):
    unit.program("2732", data)
    return unit.read("2732")


def test_four_units_at_once_each_on_its_own_emulator(emulators, catalogue):
    size = 4096
    alone = emulators("--pace").link
    with vertan.Unit(alone, catalogue) as unit:
        t0 = time.monotonic()
        assert cycle(unit, image(99, size)) == image(99, size)
        one = time.monotonic() - t0

    links = [emulators("--pace").link for _ in range(4)]
    results, errors = [None] * 4, []
    starts, ends = [0.0] * 4, [0.0] * 4

    def work(i):
        try:
            with vertan.Unit(links[i], catalogue) as unit:
                starts[i] = time.monotonic()
                results[i] = cycle(unit, image(i, size))
                ends[i] = time.monotonic()
        except Exception as e:  # reported below, with the thread's number
            errors.append((i, e))

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    t0 = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    four = time.monotonic() - t0
    assert errors == []
    for i in range(4):
        assert results[i] == image(i, size), "unit %d" % i
    print("one unit alone: %.2f s, four units at once: %.2f s (%.2f x)" % (one, four, four / one))
    figures = os.environ.get("VERTAN_PY_FIGURES")
    if figures:
        with open(figures, "a") as f:
            f.write("one %.3f four %.3f\n" % (one, four))
    # The units work at once: every one had begun before any had ended,
    # which a unit holding the interpreter lock while it works would
    # prevent (the next thread could not even start its work). How long it
    # took is a figure, printed above, not a condition.
    assert max(starts) < min(ends)


def test_verify_lists_every_difference(emulators, catalogue):
    data = image(5, 2048)
    with vertan.Unit(emulators().link, catalogue, speed=9600) as unit:
        assert unit.blank("2716")
        unit.program("2716", data, verify=True)
        assert not unit.blank("2716")
        other = bytearray(data)
        for at in (0x10, 0x400, 0x7FF):
            other[at] ^= 0x0F
        assert unit.verify("2716", bytes(other)) == [(at, at, data[at], other[at]) for at in (0x10, 0x400, 0x7FF)]
        assert unit.verify("2716", data) == []
        # A range: the data at its first address.
        assert unit.read("2716", range="400-40F") == data[0x400:0x410]
        assert unit.read("2716", range=(0x10, 0x11)) == data[0x10:0x12]


def test_the_checks_of_the_chips_that_have_them(emulators, catalogue):
    with vertan.Unit(emulators("--fast").link, catalogue) as unit:
        unit.program("28F256", image(1, 256))
        unit.erase("28F256")
        assert unit.blank("28F256")
        assert len(unit.id("28F256")) == 3
        unit.lock("AT89C51")
        assert unit.ramtest("6116")


def test_failures_raise_with_their_outcome(emulators, catalogue):
    # The programmer cannot write a byte: where, what it should hold, what it holds.
    with vertan.Unit(emulators("--write-error", "123").link, catalogue) as unit:
        with pytest.raises(vertan.ChipError) as e:
            unit.program("2716", bytes([0x00]) * 2048)
        assert e.value.address == 0x123
        assert e.value.due == 0x00
        assert e.value.written != 0x00
        assert isinstance(e.value, vertan.Error)
        with pytest.raises(vertan.UsageError):
            unit.read("no such chip")
        with pytest.raises(vertan.UsageError):
            unit.read("2716", range="800-900")
        with pytest.raises(vertan.UsageError):
            unit.program("2716", bytes(4096))
        with pytest.raises(vertan.UsageError):
            unit.ramtest("2716")  # the list forbids it
    # A unit that never answers; a port that is not there.
    with vertan.Unit(emulators("--no-reply", "1000").link, catalogue, speed=9600) as unit:
        with pytest.raises(vertan.LinkError) as e:
            unit.read("2716")
        assert e.value.address is None
    with pytest.raises(vertan.LinkError):
        vertan.Unit("/nonexistent/tty", catalogue)


def test_progress_counts_the_bytes_and_a_raising_callback_stops_the_work(emulators, catalogue):
    seen = []
    with vertan.Unit(emulators().link, catalogue) as unit:
        unit.program("2764", image(2, 8192), verify=False, progress=lambda done, total: seen.append((done, total)))
        assert seen[0] == (0, 8192) and seen[-1] == (8192, 8192)
        assert all(a[0] <= b[0] for a, b in zip(seen, seen[1:]))

        class Enough(Exception):
            pass

        def stop(done, total):
            if done > 0:
                raise Enough()

        with pytest.raises(Enough):
            unit.program("2764", image(3, 8192), progress=stop)


def test_the_module_imports_from_an_installed_prefix():
    build = os.environ["VERTAN_BINARY_DIR"]
    prefix = tempfile.mkdtemp(prefix="vertan-prefix-")
    # cmake does not load the module: it runs without the sanitizer's runtime
    # that the sanitizer build preloads for the module (with it, a failing
    # cmake hangs on its way out, in libp11-kit's destructor waiting for the
    # C library's locale lock, instead of reporting the failure); the
    # python3 that imports the module keeps it.
    plain = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL,
                   env=plain)
    folder = os.path.join(prefix, "lib", "python3", "dist-packages")
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["PYTHONPATH"] = folder
    out = subprocess.run([sys.executable, "-c", "import vertan; print(vertan.__file__)"], env=env, check=True,
                         capture_output=True, text=True, cwd=prefix).stdout
    assert out.startswith(folder)


# ---- what a script may get wrong ---------------------------------------------

def test_a_unit_takes_a_port_and_a_catalogue_and_nothing_else(emulators, catalogue):
    e = emulators()
    for port, cat in [(e.link, None), (e.link, DATA), (None, catalogue), (e.link, e.link)]:
        with pytest.raises(TypeError):
            vertan.Unit(port, cat)
    with vertan.Unit(e.link, catalogue) as unit:
        assert unit.blank("2764")


# A range of another type than a string or two numbers is a TypeError; one
# that is not two addresses within the chip (2764: 0-1FFF) is the script's
# usage error, which `except vertan.Error` takes.
WRONG_TYPE = [5, 1.5, b"0-F", {0: 1}, {0, 1}, (0, "F"), (0.0, 15), (True, 15), (0, None)]
WRONG_VALUE = [(1, 2, 3), (7,), (), [0, 1, 2], (0, 2 ** 64), (2 ** 64, 2 ** 64 + 1), (-2 ** 70, 5), (-1, 5),
               (0x10, 0x5), (0, 0x2000), "10-5", "0-2000", "0-FFFFFFFFFFFFFFFFFFFF", "1-2-3", "ZZ-1"]


def test_a_range_of_the_wrong_type_or_value_is_refused_before_anything_is_sent(emulators, catalogue):
    e = emulators()
    with vertan.Unit(e.link, catalogue) as unit:
        calls = [lambda r: unit.read("2764", range=r), lambda r: unit.blank("2764", range=r),
                 lambda r: unit.program("2764", b"\x00", range=r), lambda r: unit.verify("2764", b"\x00", range=r)]
        for call in calls:
            for r in WRONG_TYPE:
                with pytest.raises(TypeError) as raised:
                    call(r)
                assert not isinstance(raised.value, vertan.Error), r
            for r in WRONG_VALUE:
                with pytest.raises(vertan.UsageError) as raised:
                    call(r)
                assert raised.value.outcome == "usage", r
        assert e.packets() == []
        # The ranges that are right: a list of two is one too.
        assert unit.read("2764", range=[0x10, 0x1F]) == unit.read("2764", range="10-1F") == b"\xFF" * 16


# ---- one unit, several threads -------------------------------------------------

def sweeps(packets):
    """The packets of each operation in turn, as (operation, chip, [starts])."""
    out = []
    for op, start, end, chip in packets:
        if op not in ("read", "program"):
            continue
        if out and out[-1][0] == op and out[-1][1] == chip and start == out[-1][2][-1] + 0x1000:
            out[-1][2].append(start)
        else:
            out.append((op, chip, [start]))
    return out


def test_two_threads_on_one_unit_take_turns(emulators, catalogue):
    # Two threads program and read back chips of their own on one paced
    # unit, starting together. Their calls overlap; the unit serves one at
    # a time, each with its own chip and data, so that every operation
    # reaches the wire whole and in order, and every read gives back what
    # its own thread programmed.
    e = emulators("--pace")
    chips = {"2764": image(11, 8192), "2764A": image(12, 8192)}
    calls, errors = [], []
    start = threading.Barrier(2)

    with vertan.Unit(e.link, catalogue) as unit:
        def work(chip):
            try:
                start.wait()
                for operation in (lambda: unit.program(chip, chips[chip]), lambda: unit.read(chip)):
                    began = time.monotonic()
                    back = operation()
                    calls.append((chip, began, time.monotonic()))
                assert back == chips[chip], chip
            except BaseException as ex:  # reported below
                errors.append((chip, ex))

        threads = [threading.Thread(target=work, args=(chip,)) for chip in chips]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    assert errors == []
    e.wait_until_back_at_9600()
    # The calls of the two threads overlapped in time ...
    assert any(a[0] != b[0] and a[1] < b[2] and b[1] < a[2] for a in calls for b in calls)
    # ... and every operation went out whole: programming, its verify and
    # the read of each chip, each a full sweep of its chip.
    done = sweeps(e.packets())
    for chip, data in chips.items():
        full = list(range(0, len(data), 0x1000))
        assert [(op, starts) for op, c, starts in done if c == chip] == [("program", full), ("read", full),
                                                                         ("read", full)]


# ---- close() from another thread -----------------------------------------------

# A 27C512 is 64 KiB: sixteen chunks of 4 KiB, 0.7 s each at 57600 baud on a
# paced emulator.
BIG = "27C512"


def test_close_from_another_thread_stops_the_work_at_the_chunk_end(emulators, catalogue):
    for operation, call in [("program", lambda u: u.program(BIG, image(7, 65536))),
                            ("read", lambda u: u.read(BIG)),
                            ("read", lambda u: u.verify(BIG, image(7, 65536)))]:
        e = emulators("--pace")
        unit = vertan.Unit(e.link, catalogue)
        ended = []

        def work():
            try:
                call(unit)
                ended.append(None)
            except BaseException as ex:  # looked at below
                ended.append(ex)

        worker = threading.Thread(target=work)
        worker.start()
        e.wait_for_packets(operation, 2)
        at_close = len(e.packets(operation))
        began = time.monotonic()
        unit.close()
        took = time.monotonic() - began
        worker.join()
        print("%s: close() returned after %.2f s" % (operation, took))
        # The working call says why it stopped.
        assert isinstance(ended[0], vertan.UsageError) and "closed" in str(ended[0]), ended
        # The unit was put back to 9600 baud (the speed toggle up, then
        # down), and at most the chunk under way went out after the close.
        e.wait_until_back_at_9600()
        assert len(e.packets(operation)) - at_close <= 1
        # The unit is closed for good; closing again changes nothing.
        with pytest.raises(vertan.UsageError):
            unit.blank(BIG)
        unit.close()
        # It answers at 9600 at once: no speed toggle is needed to find it.
        with vertan.Unit(e.link, catalogue, speed=9600) as again:
            assert len(again.read(BIG, range="0-FF")) == 256
        e.wait_for_packet(("read", 0, 0xFF, BIG))
        assert e.packets()[-1] == ("read", 0, 0xFF, BIG)
        assert len(e.packets("speed toggle")) == 2


def test_close_from_the_units_own_progress_function(emulators, catalogue):
    e = emulators("--pace")
    unit = vertan.Unit(e.link, catalogue)

    def progress(done, total):
        if done >= 0x2000:
            unit.close()

    with pytest.raises(vertan.UsageError, match="closed"):
        unit.program(BIG, image(8, 65536), progress=progress)
    e.wait_until_back_at_9600()
    assert len(e.packets("program")) <= 3


# ---- SIGINT (Ctrl-C) ------------------------------------------------------------

@pytest.fixture
def interrupts():
    """SIGINT handled by the interpreter's default handler (KeyboardInterrupt),
    and a way to send it to this process once the unit has taken a number of
    packets of an operation."""
    before = signal.signal(signal.SIGINT, signal.default_int_handler)
    senders = []

    def after(e, operation, count):
        sent = {}

        def send():
            e.wait_for_packets(operation, count)
            sent["packets"] = len(e.packets(operation))
            os.kill(os.getpid(), signal.SIGINT)

        t = threading.Thread(target=send)
        senders.append(t)
        t.start()
        return sent

    yield after
    for t in senders:
        t.join()
    signal.signal(signal.SIGINT, before)


# Each operation, the packets of it after which the signal comes, and how
# many packets the whole would take. Programming (with and without a
# progress function) sends one packet a chunk, reading and verifying one a
# chunk, the blank check and the RAM test one every 4096 addresses; the
# erase, the security bit and the identification are a single exchange (the
# emulator made slow for them). The signal lands in the middle of the work.
SIGINT_CASES = [
    ("read", [], "read", 2, 16, lambda u: u.read(BIG)),
    ("checked read", [], "read", 2, 16, lambda u: u.read(BIG, check=True)),
    ("program", [], "program", 2, 16, lambda u: u.program(BIG, image(3, 65536))),
    ("program with progress", [], "program", 2, 16,
     lambda u: u.program(BIG, image(3, 65536), progress=lambda done, total: None)),
    ("program's verify", [], "read", 2, 4,
     lambda u: u.program(BIG, image(3, 16384), progress=lambda done, total: None)),
    ("verify", [], "read", 2, 16, lambda u: u.verify(BIG, image(3, 65536))),
    ("blank", ["--blank-ms", "300"], "blank check", 2, 16, lambda u: u.blank(BIG)),
    ("ramtest", ["--ramtest-ms", "300"], "RAM test", 2, 8, lambda u: u.ramtest("62256")),
    ("erase", ["--erase-ms", "1500"], "erase", 1, 1, lambda u: u.erase("28F256")),
    ("lock", ["--security-ms", "1500"], "security bit", 1, 1, lambda u: u.lock("AT89C51")),
    ("id", ["--latency", "500"], "read id", 1, 2, lambda u: u.id("28F256")),
]


@pytest.mark.parametrize("name,options,operation,after,whole,call", SIGINT_CASES,
                         ids=[c[0] for c in SIGINT_CASES])
def test_sigint_stops_the_operation_at_its_chunk_end(emulators, catalogue, interrupts, name, options, operation,
                                                     after, whole, call):
    e = emulators("--pace", *options)
    with vertan.Unit(e.link, catalogue) as unit:
        sent = interrupts(e, operation, after)
        with pytest.raises(KeyboardInterrupt):
            call(unit)
        # The link is still in step: the unit serves the next call at once.
        # Its packet, once logged, marks the end of what the interrupted call
        # sent.
        assert unit.read("2764", range="0-F") == b"\xFF" * 16
        e.wait_for_packet(("read", 0, 0xF, "2764"))
        # The call raised once the chunk under way had ended: at most that
        # chunk went out after the signal.
        taken = len([p for p in e.packets(operation) if p[3] != "2764"])
        assert taken - sent["packets"] <= 1, (taken, sent)
        if whole > after + 1:
            assert taken < whole
    e.wait_until_back_at_9600()


def test_sigint_while_waiting_for_the_units_turn(emulators, catalogue, interrupts):
    # Another thread programs; the main thread's read waits for its turn and
    # is interrupted there, before it has sent anything. Closing the unit
    # then stops the other thread's work.
    e = emulators("--pace")
    unit = vertan.Unit(e.link, catalogue)
    ended = []

    def work():
        try:
            unit.program(BIG, image(4, 65536))
            ended.append(None)
        except BaseException as ex:  # looked at below
            ended.append(ex)

    worker = threading.Thread(target=work)
    worker.start()
    e.wait_for_packets("program", 1)
    sent = interrupts(e, "program", 2)
    with pytest.raises(KeyboardInterrupt):
        unit.read("2764")
    assert sent["packets"] >= 2
    unit.close()
    worker.join()
    assert isinstance(ended[0], vertan.UsageError) and "closed" in str(ended[0]), ended
    e.wait_until_back_at_9600()
    assert e.packets("read") == [] and e.packets("select chip")[-1][3] == BIG


def test_a_handler_of_the_scripts_own_that_raises_nothing_lets_the_work_go_on(emulators, catalogue):
    heard = []
    before = signal.signal(signal.SIGINT, lambda sig, frame: heard.append(sig))
    try:
        e = emulators("--pace")
        with vertan.Unit(e.link, catalogue) as unit:
            sender = threading.Thread(target=lambda: (e.wait_for_packets("read", 2),
                                                      os.kill(os.getpid(), signal.SIGINT)))
            sender.start()
            assert len(unit.read("27128")) == 16384
            sender.join()
    finally:
        signal.signal(signal.SIGINT, before)
    assert heard == [signal.SIGINT]
    e.wait_until_back_at_9600()
    assert len(e.packets("read")) == 4
