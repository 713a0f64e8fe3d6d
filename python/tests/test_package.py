# SPDX-License-Identifier: GPL-3.0-or-later
# The package as a Python developer meets it: documented and typed (help,
# inspect.signature, the stubs under mypy --strict, the version, reprs),
# chips as objects looked up by the command line's rules, and data as Python
# holds them (the buffer protocol, files in the three formats, differences
# that tell a word's bytes apart, progress for every long operation), against
# vertan-sim on pseudo-terminals.
import array
import inspect
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

import pytest
import vertan

from test_vertan import DATA, catalogue, emulators, image  # noqa: F401 (fixtures)

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.environ["VERTAN_BINARY_DIR"]
PUBLIC = ["Catalogue", "Chip", "ChipError", "Difference", "Error", "LinkError", "Unit", "UsageError"]


# ---- documented and typed --------------------------------------------------------

def test_every_public_name_has_its_documentation_and_signature():
    assert sorted(n for n in vertan.__all__ if n != "__version__") == PUBLIC
    assert "Unit" in vertan.__doc__ and "Catalogue" in vertan.__doc__
    for name in PUBLIC:
        assert len(inspect.getdoc(getattr(vertan, name)) or "") > 40, name
    methods = {"read": ["chip", "range", "check", "progress", "path", "format"],
               "program": ["chip", "data", "range", "verify", "skip_blank", "progress", "format", "truncate"],
               "verify": ["chip", "data", "range", "progress", "format", "truncate"],
               "blank": ["chip", "range", "progress"], "ramtest": ["chip", "range", "progress"],
               "erase": ["chip"], "id": ["chip"], "lock": ["chip"], "close": []}
    for method, arguments in methods.items():
        f = getattr(vertan.Unit, method)
        signature = inspect.signature(f)
        assert list(signature.parameters)[1:] == arguments, method
        doc = inspect.getdoc(f)
        assert doc, method
        for argument in arguments:
            assert argument + ":" in doc, (method, argument)
        if method != "close":
            assert "Raises:" in doc, method
    assert str(inspect.signature(vertan.Unit)) .startswith("(port: ")
    assert inspect.signature(vertan.Unit.read).parameters["format"].default is None
    assert inspect.signature(vertan.Unit.program).parameters["verify"].default is True
    assert inspect.signature(vertan.Catalogue).parameters["folder"].default is None
    # help() shows them as a reader sees them.
    text = subprocess.run([sys.executable, "-c", "import vertan; help(vertan.Unit.read)"], capture_output=True,
                          text=True, check=True).stdout
    assert "read(self, chip: Union[str, vertan.Chip], range:" in text and "Returns:" in text


def test_the_version_is_the_programs():
    out = subprocess.run([os.path.join(BUILD, "vertan"), "--version"], capture_output=True, text=True,
                         check=True).stdout
    assert out.split() == ["vertan", vertan.__version__]


def test_the_package_holds_its_stubs_beside_the_extension():
    folder = pathlib.Path(vertan.__file__).parent
    assert folder == pathlib.Path(BUILD, "python", "vertan")
    names = {p.name for p in folder.iterdir()}
    assert {"__init__.py", "__init__.pyi", "py.typed"} <= names
    assert any(n.startswith("_vertan.") and n.endswith(".so") for n in names)
    # The stubs name what the package holds.
    stub = (folder / "__init__.pyi").read_text()
    for name in PUBLIC + ["__version__"]:
        assert name in stub and hasattr(vertan, name), name


def mypy(*files):
    if subprocess.run([sys.executable, "-m", "mypy", "--version"], capture_output=True).returncode != 0:
        pytest.skip("mypy is not installed for " + sys.executable)
    env = dict(os.environ, MYPYPATH=os.path.join(BUILD, "python"))
    env.pop("LD_PRELOAD", None)  # mypy loads no module of ours
    cache = tempfile.mkdtemp(prefix="vertan-mypy-")
    try:
        return subprocess.run([sys.executable, "-m", "mypy", "--strict", "--cache-dir", cache, *files], env=env,
                              capture_output=True, text=True)
    finally:
        shutil.rmtree(cache, ignore_errors=True)


def test_mypy_strict_passes_on_a_script_that_uses_every_public_name():
    done = mypy(os.path.join(HERE, "typed_example.py"))
    assert done.returncode == 0, done.stdout + done.stderr
    # The stubs are what it checked against: a script that gets the types
    # wrong is refused, each mistake on its line.
    wrong = os.path.join(tempfile.mkdtemp(prefix="vertan-mypy-"), "wrong.py")
    with open(wrong, "w") as f:
        f.write("import vertan\n"
                "c = vertan.Catalogue()\n"
                "u = vertan.Unit('/dev/ttyS0', c)\n"
                "text: str = u.read('2764')\n"
                "u.program('2764', 42)\n"
                "u.verify('2764', b'', progress=lambda done: None)\n"
                "n: str = c['2764'].size\n"
                "vertan.Unit(c, '/dev/ttyS0')\n")
    done = mypy(wrong)
    assert done.returncode == 1
    lines = sorted({int(line.split(":")[1]) for line in done.stdout.splitlines() if ": error:" in line})
    assert lines == [4, 5, 6, 7, 8], done.stdout


def test_the_stubs_name_what_the_package_holds_at_run_time():
    # stubtest imports the package and holds every name, signature and
    # default of the stubs against it.
    if subprocess.run([sys.executable, "-m", "mypy", "--version"], capture_output=True).returncode != 0:
        pytest.skip("mypy is not installed for " + sys.executable)
    env = dict(os.environ, MYPYPATH=os.path.join(BUILD, "python"))
    cache = tempfile.mkdtemp(prefix="vertan-mypy-")
    try:
        done = subprocess.run([sys.executable, "-m", "mypy.stubtest", "--mypy-config-file", os.devnull, "vertan"],
                              env=env, capture_output=True, text=True, cwd=cache)
    finally:
        shutil.rmtree(cache, ignore_errors=True)
    assert done.returncode == 0, done.stdout + done.stderr


def test_the_typed_example_runs(emulators):
    e = emulators("--fast")
    done = subprocess.run([sys.executable, os.path.join(HERE, "typed_example.py"), e.link, DATA],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr
    assert "differs at 00005 (byte 5)" in done.stdout


def test_reprs_say_what_an_object_is(emulators, catalogue):
    assert repr(catalogue) == "<vertan.Catalogue %r: %d chips>" % (DATA, len(catalogue))
    assert repr(catalogue["27C512"]) == "<vertan.Chip #10 27C512: 65536 bytes, 8-bit, EPROM>"
    assert repr(catalogue["27C1024"]) == "<vertan.Chip #15 27C1024: 131072 bytes, 16-bit, EPROM>"
    e = emulators()
    unit = vertan.Unit(e.link, catalogue, speed=9600)
    assert repr(unit) == "<vertan.Unit %r at 9600 baud, open>" % e.link
    unit.close()
    assert repr(unit) == "<vertan.Unit %r at 9600 baud, closed>" % e.link and unit.closed
    assert repr(vertan.Difference(1, 2, 3, 4)) == "Difference(address=1, offset=2, chip=3, file=4)"


# ---- chips as objects -----------------------------------------------------------

# What each name finds: the command line's rules.
LOOKUPS = [
    ("27C512", "27C512"),         # a whole name
    ("  27c512 ", "27C512"),      # case and blanks do not matter
    ("D2764", "2764"),            # a part number of the part base
    ("2764", "2764"),             # a whole name before the names it begins
    ("27C51", "27C512"),          # a unique prefix
    ("#10", "27C512"),            # the chip numbered 10
    ("at89c51", "AT89C51"),       # a name that is also a part number of its own chip
    ("27C102", "27C1024"),
]


@pytest.mark.parametrize("query,name", LOOKUPS)
def test_a_chip_is_looked_up_as_the_command_line_looks_it_up(catalogue, query, name):
    chip = catalogue[query]
    assert isinstance(chip, vertan.Chip) and chip.name == name
    assert query in catalogue
    assert catalogue[chip] == chip and chip in catalogue
    assert catalogue.get(query) == chip


def test_no_chip_is_a_key_error_and_several_a_usage_error_naming_them(catalogue):
    for query in ["no such chip", "#0", "#999", "Z"]:
        with pytest.raises(KeyError):
            catalogue[query]
        assert query not in catalogue
        assert catalogue.get(query) is None
    with pytest.raises(vertan.UsageError) as raised:
        catalogue["2732"[:3]]
    assert str(raised.value) == 'ambiguous chip "273": 2732 (chip 2), 2732A (chip 3)'
    with pytest.raises(vertan.UsageError, match=r"AT89C51 \(chip 31\), AT89C52 \(chip 32\)"):
        catalogue["AT89C5"]
    assert "273" not in catalogue
    for other in [None, 10, b"2764", ("2764",)]:
        assert other not in catalogue
    with pytest.raises(TypeError):
        catalogue[10]


def test_chips_are_objects_with_their_attributes(catalogue):
    chips = list(catalogue)
    assert [c.name for c in chips] == catalogue.chips and len(chips) == len(catalogue)
    assert [c.number for c in chips] == list(range(1, len(catalogue) + 1))
    table = [  # name, size in bytes, width, family, some operations it allows, some it does not
        ("2716", 2048, 8, "EPROM", {"read", "program", "verify", "blank"}, {"erase", "ramtest"}),
        ("27C1024", 131072, 16, "EPROM", {"read", "program"}, {"ramtest"}),
        ("28F256", 32768, 8, "FLASH", {"erase", "id"}, {"ramtest"}),
        ("6116", 2048, 8, "SRAM", {"ramtest", "program"}, {"blank", "erase"}),
        ("AT89C51", 4096, 8, "MICRO", {"lock", "erase"}, {"ramtest"}),
    ]
    for name, size, width, family, allowed, refused in table:
        c = catalogue[name]
        assert (c.name, c.size, c.width, c.family) == (name, size, width, family), c
        assert allowed <= set(c.operations) and not refused & set(c.operations), c
        assert isinstance(c.operations, tuple)
    # The same chip of another catalogue of the same folder is equal to it.
    assert vertan.Catalogue(DATA)["2716"] == catalogue["2716"]
    assert len({catalogue["2716"], catalogue["#1"]}) == 1


def test_every_method_takes_a_chip_object(emulators, catalogue):
    e = emulators("--fast")
    eprom, flash, ram, mcu = (catalogue[n] for n in ("2716", "28F256", "6116", "AT89C51"))
    data = image(21, eprom.size)
    with vertan.Unit(e.link, catalogue) as unit:
        assert unit.blank(eprom)
        unit.program(eprom, data)
        assert unit.read(eprom) == data
        assert unit.verify(eprom, data) == []
        unit.program(flash, b"\x00" * 16)
        unit.erase(flash)
        assert len(unit.id(flash)) == 3
        unit.lock(mcu)
        assert unit.ramtest(ram)
        with pytest.raises(TypeError):
            unit.read(16)


# ---- data as Python holds them -------------------------------------------------

def buffers(data):
    """The same bytes in each of the forms a script may hold them."""
    forms = [("bytes", bytes(data)), ("bytearray", bytearray(data)), ("memoryview", memoryview(bytes(data))),
             ("slice of a memoryview", memoryview(b"\xAA" + bytes(data) + b"\xAA")[1:-1]),
             ("array", array.array("B", data))]
    try:
        import numpy
        forms.append(("numpy", numpy.frombuffer(bytes(data), dtype=numpy.uint8).copy()))
    except ImportError:
        pass
    return forms


def test_data_with_the_buffer_protocol(emulators, catalogue):
    e = emulators("--fast")
    with vertan.Unit(e.link, catalogue) as unit:
        # A RAM takes every byte again: each form programs over the last.
        for seed, (form, held) in enumerate(buffers(image(31, 1024))):
            data = image(40 + seed, 1024)
            unit.program("62256", buffers(data)[seed][1], range="400-7FF")
            assert unit.read("62256", range="400-7FF") == data, form
            assert len(unit.verify("62256", held, range="400-7FF")) > 900, form
            assert unit.verify("62256", buffers(data)[seed][1], range="400-7FF") == [], form
        # What is no run of bytes is refused before anything is sent.
        sent = len(e.packets())
        refused = [memoryview(bytes(64))[::2], array.array("H", [0] * 8), 5, None, [0, 1, 2], b"".join]
        try:
            import numpy
            refused += [numpy.zeros((8, 8), dtype=numpy.uint8)[:, 0], numpy.zeros(8, dtype=numpy.uint16)]
        except ImportError:
            pass
        for data in refused:
            for call in (unit.program, unit.verify):
                with pytest.raises(TypeError):
                    call("62256", data)
        assert len(e.packets()) == sent


def test_a_bytearray_changed_after_the_call_is_not_what_was_programmed(emulators, catalogue):
    # The call copies the bytes before it returns the lock: a thread that
    # changes them afterwards changes nothing of what the chip got.
    e = emulators("--fast")
    data = bytearray(image(50, 2048))
    seen = []

    def progress(done, total):
        data[0] ^= 0xFF  # the script changes its buffer while the unit works
        seen.append(done)

    with vertan.Unit(e.link, catalogue) as unit:
        unit.program("2716", data, verify=False, progress=progress)
        assert unit.read("2716") == image(50, 2048)
    assert seen


# 16-bit chips hold two bytes at an address: the offset tells them apart.
def test_verify_tells_the_two_bytes_of_a_word_apart(emulators, catalogue):
    e = emulators("--fast")
    data = image(60, 512)
    with vertan.Unit(e.link, catalogue) as unit:
        for start in (0, 0x100):
            rng = "%X-%X" % (start, start + 255)
            unit.program("27C1024", data, range=rng)
            other = bytearray(data)
            for at in (0x10, 0x11, 0x21):
                other[at] ^= 0x5A
            found = unit.verify("27C1024", other, range=rng)
            assert found == [(start + 8, 0x10, data[0x10], other[0x10]), (start + 8, 0x11, data[0x11], other[0x11]),
                             (start + 0x10, 0x21, data[0x21], other[0x21])]
            assert [(d.address, d.offset) for d in found] == [(start + 8, 0x10), (start + 8, 0x11),
                                                              (start + 0x10, 0x21)]
            assert all(isinstance(d, vertan.Difference) for d in found)


def scratch():
    return pathlib.Path(tempfile.mkdtemp(prefix="vertan-py-files-"))


# The name's extension, or format, chooses what read writes; what it writes
# is what program and verify read back.
FORMATS = [("chip.bin", None, b"\x00\x01"), ("chip.hex", None, b":"), ("chip.HEX", None, b":"),
           ("chip.srec", None, b"S0"), ("chip.s19", None, b"S0"), ("chip.dat", "hex", b":"),
           ("chip.hex", "srec", b"S0"), ("chip.hex", "bin", b"\x00\x01")]


def test_read_writes_each_format_and_program_and_verify_read_it_back(emulators, catalogue):
    e = emulators("--fast")
    data = bytes(range(256)) * 8
    folder = scratch()
    with vertan.Unit(e.link, catalogue) as unit:
        unit.program("2716", data)
        for i, (name, format, head) in enumerate(FORMATS):
            path = folder / ("%d-%s" % (i, name))
            assert unit.read("2716", path=path, format=format) == data
            assert path.read_bytes().startswith(head), (name, format)
            assert unit.verify("2716", path) == [], (name, format)
            assert unit.verify("2716", str(path), format=format or None) == [], (name, format)
        # A file with addresses holds the range at its chip addresses: it is
        # read back into that range.
        part = folder / "part.hex"
        unit.read("2716", range="100-1FF", path=part)
        assert part.read_text().splitlines()[0].startswith(":10010000")
        assert unit.verify("2716", part, range="100-1FF") == []
        # A binary file's bytes are the range's from its first address on.
        unit.program("2764", folder / "0-chip.bin", range="800-FFF")
        assert unit.read("2764", range="800-FFF") == data


def test_program_takes_a_file_by_the_command_lines_rules(emulators, catalogue):
    e = emulators("--fast")
    folder = scratch()
    big = folder / "big.bin"
    big.write_bytes(image(70, 4096))
    with vertan.Unit(e.link, catalogue) as unit:
        unit.blank("2716")  # the chip selected and the speed raised: what follows sends nothing more
        sent = len(e.packets())
        refusals = [  # the file, the call's options, what the refusal says
            (big, {}, "holds more than the 2048 bytes of 2716 00000-007FF: data at file offset 00800; "
                      "truncate=True leaves the rest out"),
            (folder / "missing.hex", {}, "missing.hex: No such file or directory"),
            (folder, {}, "not a regular file"),
            (big, {"format": "word"}, 'format "word": bin, hex or srec'),
        ]
        bad = folder / "bad.hex"
        bad.write_text(":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF\r\n:00000001FF\r\n")
        refusals.append((bad, {}, "bad.hex: "))
        for path, options, says in refusals:
            for call in (unit.program, unit.verify):
                with pytest.raises(vertan.UsageError) as raised:
                    call("2716", path, **options)
                assert says in str(raised.value), (path, options, str(raised.value))
        assert len(e.packets()) == sent
        # truncate=True leaves out what lies past the range.
        unit.program("2716", big, truncate=True)
        assert unit.read("2716") == image(70, 4096)[:2048]
        assert unit.verify("2716", big, truncate=True) == []
        # A HEX file's data past the chip refuse it, naming the address.
        high = folder / "high.hex"
        unit.program("2764", image(71, 256), range="1000-10FF")
        unit.read("2764", range="1000-10FF", path=high)
        with pytest.raises(vertan.UsageError, match="holds data at 01000, past the end of 2716"):
            unit.program("2716", high)
        with pytest.raises(vertan.UsageError):
            unit.read("2716", path=folder / "no" / "such" / "folder.bin")
        # The bytes of a path are data, not a path.
        named = os.fsencode(str(big))
        unit.program("6116", named)
        assert unit.read("6116", range=(0, len(named) - 1)) == named
    # A path that is "-" is a file of that name, never standard input.
    os.chdir(folder)
    try:
        with vertan.Unit(e.link, catalogue) as unit:
            unit.read("6116", range="0-F", path="-")
            assert (folder / "-").read_bytes() == os.fsencode(str(big))[:16]
    finally:
        os.chdir(HERE)


def test_a_file_that_cannot_be_written_is_refused_before_the_unit_hears_anything(emulators, catalogue):
    e = emulators()
    with vertan.Unit(e.link, catalogue) as unit:
        with pytest.raises(vertan.UsageError, match="cannot write"):
            unit.read("2716", path="/nonexistent/folder/chip.hex")
        with pytest.raises(vertan.UsageError, match="format"):
            unit.read("2716", path=scratch() / "x.bin", format="elf")
    assert e.packets() == []


# Each long operation tells its progress in bytes: from none to all.
PROGRESS = [
    ("read", 8192, lambda u, p: u.read("2764", progress=p)),
    ("checked read", 8192, lambda u, p: u.read("2764", check=True, progress=p)),
    ("read of a range", 256, lambda u, p: u.read("2764", range="100-1FF", progress=p)),
    ("read of a 16-bit chip", 1024, lambda u, p: u.read("27C1024", range="0-1FF", progress=p)),
    ("read to a file", 8192, lambda u, p: u.read("2764", path=scratch() / "x.hex", progress=p)),
    ("verify", 8192, lambda u, p: u.verify("2764", b"\xFF" * 8192, progress=p)),
    ("blank", 8192, lambda u, p: u.blank("2764", progress=p)),
    ("blank of a 16-bit chip", 131072, lambda u, p: u.blank("27C1024", progress=p)),
    ("ramtest", 2048, lambda u, p: u.ramtest("6116", progress=p)),
    ("program", 8192 * 2, lambda u, p: u.program("2764", image(80, 8192), progress=p)),
]


@pytest.mark.parametrize("name,total,call", PROGRESS, ids=[c[0] for c in PROGRESS])
def test_every_long_operation_tells_its_progress(emulators, catalogue, name, total, call):
    e = emulators("--fast")
    seen = []
    with vertan.Unit(e.link, catalogue) as unit:
        call(unit, lambda done, all_: seen.append((done, all_)))
    if name == "program":  # programming, then verifying: each from none to all
        half = total // 2
        assert seen[0] == (0, half) and seen[-1] == (half, half)
        assert seen.count((0, half)) == 2
        return
    assert seen[0] == (0, total) and seen[-1] == (total, total), seen
    assert all(a[0] <= b[0] and a[1] == b[1] for a, b in zip(seen, seen[1:]))


@pytest.mark.parametrize("name,call", [
    ("read", lambda u, p: u.read("27C512", progress=p)),
    ("verify", lambda u, p: u.verify("27C512", b"\xFF" * 65536, progress=p)),
    ("blank", lambda u, p: u.blank("27C512", progress=p)),
    ("ramtest", lambda u, p: u.ramtest("62256", progress=p)),
])
def test_a_progress_function_that_raises_stops_the_operation(emulators, catalogue, name, call):
    e = emulators("--pace")

    class Enough(Exception):
        pass

    def stop(done, total):
        if done > 0:
            raise Enough()

    with vertan.Unit(e.link, catalogue) as unit:
        with pytest.raises(Enough):
            call(unit, stop)
        # The unit is in step for the next call.
        assert unit.read("2764", range="0-F") == b"\xFF" * 16
