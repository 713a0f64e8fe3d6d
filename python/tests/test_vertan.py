# SPDX-License-Identifier: GPL-3.0-or-later
# The Python module against emulators of the unit (vertan-sim on
# pseudo-terminals): several units at once from threads, the exceptions with
# their figures, the progress, and the module imported from an installed
# prefix.
import os
import random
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
    """One vertan-sim on a pseudo-terminal of its own."""

    def __init__(self, folder, *options):
        self.link = os.path.join(folder, "tty")
        self.proc = subprocess.Popen([SIM, "--link", self.link, "--catalogue", CATALOGUE, *options],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 10
        while not os.path.exists(self.link):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("vertan-sim did not start: " + self.proc.stderr.read().decode())
            time.sleep(0.01)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


@pytest.fixture
def emulators():
    made = []

    def start(*options):
        folder = tempfile.mkdtemp(prefix="vertan-py-")
        e = Emulator(folder, *options)
        made.append(e)
        return e.link

    yield start
    for e in made:
        e.stop()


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
    alone = emulators("--pace")
    with vertan.Unit(alone, catalogue) as unit:
        t0 = time.monotonic()
        assert cycle(unit, image(99, size)) == image(99, size)
        one = time.monotonic() - t0

    links = [emulators("--pace") for _ in range(4)]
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
    with vertan.Unit(emulators(), catalogue, speed=9600) as unit:
        assert unit.blank("2716")
        unit.program("2716", data, verify=True)
        assert not unit.blank("2716")
        other = bytearray(data)
        for at in (0x10, 0x400, 0x7FF):
            other[at] ^= 0x0F
        assert unit.verify("2716", bytes(other)) == [(at, data[at], other[at]) for at in (0x10, 0x400, 0x7FF)]
        assert unit.verify("2716", data) == []
        # A range: the data at its first address.
        assert unit.read("2716", range="400-40F") == data[0x400:0x410]
        assert unit.read("2716", range=(0x10, 0x11)) == data[0x10:0x12]


def test_the_checks_of_the_chips_that_have_them(emulators, catalogue):
    with vertan.Unit(emulators("--fast"), catalogue) as unit:
        unit.program("28F256", image(1, 256))
        unit.erase("28F256")
        assert unit.blank("28F256")
        assert len(unit.id("28F256")) == 3
        unit.lock("AT89C51")
        assert unit.ramtest("6116")


def test_failures_raise_with_their_outcome(emulators, catalogue):
    # The programmer cannot write a byte: where, what it should hold, what it holds.
    with vertan.Unit(emulators("--write-error", "123"), catalogue) as unit:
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
    with vertan.Unit(emulators("--no-reply", "1000"), catalogue, speed=9600) as unit:
        with pytest.raises(vertan.LinkError) as e:
            unit.read("2716")
        assert e.value.address is None
    with pytest.raises(vertan.LinkError):
        vertan.Unit("/nonexistent/tty", catalogue)


def test_progress_counts_the_bytes_and_a_raising_callback_stops_the_work(emulators, catalogue):
    seen = []
    with vertan.Unit(emulators(), catalogue) as unit:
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
    subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
    folder = os.path.join(prefix, "lib", "python3", "dist-packages")
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["PYTHONPATH"] = folder
    out = subprocess.run([sys.executable, "-c", "import vertan; print(vertan.__file__)"], env=env, check=True,
                         capture_output=True, text=True, cwd=prefix).stdout
    assert out.startswith(folder)
