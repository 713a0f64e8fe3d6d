# SPDX-License-Identifier: GPL-3.0-or-later
# A script that uses every public name of the vertan package, as a typed
# program of a user's would: checked with mypy --strict against the
# package's stubs, and run against an emulator of the unit.
import array
import pathlib
import sys
import tempfile
from typing import List, Optional, Tuple

import vertan


def main(port: str, folder: str) -> None:
    print("vertan", vertan.__version__)
    catalogue: vertan.Catalogue = vertan.Catalogue(pathlib.Path(folder))
    print(repr(catalogue), catalogue.folder, len(catalogue), catalogue.chips[:3])
    chip: vertan.Chip = catalogue["2764"]
    assert "2764" in catalogue and chip in catalogue
    found: Optional[vertan.Chip] = catalogue.get("no such chip")
    assert found is None
    wide: List[vertan.Chip] = [c for c in catalogue if c.width == 16]
    print(chip.name, chip.number, chip.size, chip.width, chip.family, chip.operations, len(wide))
    seen: List[Tuple[int, int]] = []

    def progress(done: int, total: int) -> None:
        seen.append((done, total))

    with tempfile.TemporaryDirectory() as scratch, vertan.Unit(port, catalogue, speed=57600) as unit:
        print(repr(unit), unit.port, unit.speed, unit.closed, unit.catalogue is catalogue)
        data = bytearray(range(256)) * 4
        unit.program(chip, data, range="0-3FF", verify=True, skip_blank=True, progress=progress)
        copy: bytes = unit.read(chip, range=(0, 0x3FF), check=True, progress=progress)
        assert copy == bytes(data)
        hexfile = pathlib.Path(scratch) / "copy.hex"
        unit.read("2764", "0-3FF", path=hexfile, format=None)
        differences: List[vertan.Difference] = unit.verify(chip, hexfile, "0-3FF", progress=progress,
                                                          format="hex", truncate=False)
        assert differences == []
        data[5] ^= 0xFF
        for d in unit.verify(chip, memoryview(data), progress=progress):
            print("differs at %05X (byte %d): chip %02X, data %02X" % (d.address, d.offset, d.chip, d.file))
        print(unit.blank("2764", progress=progress), unit.ramtest("6116", progress=progress))
        unit.program("28F256", array.array("B", [0] * 256))
        unit.erase("28F256")
        ident: bytes = unit.id("28F256")
        unit.lock("AT89C51")
        print(ident.hex(), len(seen))
    assert unit.closed
    try:
        catalogue["27"]
    except vertan.UsageError as e:
        print("ambiguous:", e, e.outcome)
    try:
        vertan.Unit("/nonexistent/tty", catalogue)
    except vertan.LinkError as e:
        print("no port:", e.outcome, e.address, e.offset, e.due, e.written)
    except (vertan.ChipError, vertan.Error):
        raise


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
