# SPDX-License-Identifier: GPL-3.0-or-later
"""Drive vertan programmer units from Python: read, program, verify and check chips.

A :class:`Catalogue` holds the chips of a chip list and part base (the files
``prgplus.lst`` and ``schf.lst`` of a data folder); a :class:`Unit` is one
programmer on one serial port, with its chips from a catalogue::

    import vertan

    catalogue = vertan.Catalogue()
    with vertan.Unit("/dev/ttyUSB0", catalogue) as unit:
        unit.program("27C512", "firmware.hex", progress=lambda done, total: print(done, total))
        data = unit.read(catalogue["27C512"], path="back.hex")

Chips are named as on the command line (a whole name or part number, a
unique prefix, ``#N``) or given as :class:`Chip` objects. Data are any object
with the buffer protocol (bytes, bytearray, memoryview, array, a contiguous
numpy array of uint8) or a path (``str`` or ``os.PathLike``) of a binary,
Intel HEX or S-record file. Ranges are ``"START-END"`` in hex or
``(start, end)``, in chip addresses (words for a 16-bit chip).

Several units work at once from threads: a unit releases the interpreter
lock while it works. One unit does one operation at a time; a call from a
second thread waits for its turn. An operation stops at the end of a chunk
when the unit is closed from another thread, when a progress function
raises, or (in the main thread) when SIGINT's handler raises; the exception
comes out of the call.

Every failure raises a subclass of :class:`Error`: :class:`LinkError` (port,
programmer), :class:`ChipError` (the chip failed) or :class:`UsageError` (the
call asks what cannot be done).
"""
import os
from typing import Callable, Iterator, NamedTuple, Optional, Sequence, Tuple, Union

from . import _vertan
from ._vertan import ChipError, Error, LinkError, UsageError

__version__: str = _vertan.__version__

__all__ = [
    "Catalogue",
    "Chip",
    "ChipError",
    "Difference",
    "Error",
    "LinkError",
    "Unit",
    "UsageError",
    "__version__",
]

# What the methods take (the stubs spell the same out for type checkers).
Progress = Optional[Callable[[int, int], object]]
Range = Union[str, Tuple[int, int], Sequence[int], None]


class Chip:
    """One chip of a catalogue, as ``catalogue["27C512"]`` or iteration gives it.

    Attributes:
        name: the chip's name in the list ("27C512").
        number: its number in the list (1 for the first), as ``#N`` names it.
        size: its size in bytes (two a word for a 16-bit chip).
        width: its data width in bits (8 or 16).
        family: its family ("EPROM", "FLASH", ...).
        operations: the names of the operations it allows ("read", "program",
            "verify", "blank", "erase", "id", "lock", "ramtest", "mode").

    Every method of :class:`Unit` that takes a chip takes this object as well
    as a name. Two chips are equal when they are the same chip of the same
    catalogue folder.
    """

    __slots__ = ("name", "number", "size", "width", "family", "operations", "_folder")

    name: str
    number: int
    size: int
    width: int
    family: str
    operations: Tuple[str, ...]

    def __init__(self, name: str, number: int, size: int, width: int, family: str,
                 operations: Sequence[str], folder: str = "") -> None:
        self.name = name
        self.number = number
        self.size = size
        self.width = width
        self.family = family
        self.operations = tuple(operations)
        self._folder = folder

    def __repr__(self) -> str:
        return "<vertan.Chip #%d %s: %d bytes, %d-bit, %s>" % (self.number, self.name, self.size, self.width,
                                                                self.family)

    def __str__(self) -> str:
        return self.name

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Chip):
            return NotImplemented
        return (self._folder, self.number, self.name) == (other._folder, other.number, other.name)

    def __hash__(self) -> int:
        return hash((self._folder, self.number, self.name))


class Difference(NamedTuple):
    """A byte the chip holds that differs from the data, as :meth:`Unit.verify` lists them.

    Attributes:
        address: the chip address that holds the byte (a word's address for a
            16-bit chip, whose two bytes share it).
        offset: the byte's offset in the data (from the range's first address
            on), which tells a word's two bytes apart.
        chip: the byte the chip holds.
        file: the byte the data hold there.
    """

    address: int
    offset: int
    chip: int
    file: int


class Catalogue:
    """The chips of a chip list and part base, looked up as the command line looks them up.

    Args:
        folder: the data folder holding ``prgplus.lst`` and ``schf.lst``; by
            default the first data folder that holds them (the working folder
            first).

    Raises:
        UsageError: the lists cannot be read (the reason is in the message).

    ``catalogue[name]`` gives a :class:`Chip` by the command line's rules: a
    whole chip name or part number first, then a unique prefix, ``"#N"`` the
    chip numbered N (case and blanks around the name do not matter). It raises
    ``KeyError`` when nothing matches and :class:`UsageError` naming the
    candidates when several chips do. ``name in catalogue`` tells whether the
    lookup finds one chip; iterating gives the chips in list order.
    """

    __slots__ = ("_cat", "_chips")

    def __init__(self, folder: Union[str, os.PathLike[str], None] = None) -> None:
        self._cat = _vertan.Catalogue(None if folder is None else os.fspath(folder))
        self._chips = [Chip(*self._cat.chip(n), folder=self._cat.folder) for n in range(1, len(self._cat) + 1)]

    @property
    def folder(self) -> str:
        """The folder the lists were read from."""
        return str(self._cat.folder)

    @property
    def chips(self) -> list[str]:
        """The chips' names, in list order."""
        return [c.name for c in self._chips]

    def __len__(self) -> int:
        return len(self._chips)

    def __iter__(self) -> Iterator[Chip]:
        return iter(list(self._chips))

    def __getitem__(self, name: Union[str, Chip]) -> Chip:
        if isinstance(name, Chip):
            name = _chip_text(name)
        if not isinstance(name, str):
            raise TypeError("a chip is looked up by its name, not %s" % type(name).__name__)
        return self._chips[self._cat.find(name, True) - 1]

    def __contains__(self, name: object) -> bool:
        if isinstance(name, Chip):
            return 1 <= name.number <= len(self._chips) and self._chips[name.number - 1] == name
        if not isinstance(name, str):
            return False
        try:
            self._cat.find(name, True)
        except (KeyError, UsageError):
            return False
        return True

    def get(self, name: str, default: Optional[Chip] = None) -> Optional[Chip]:
        """The chip `name` names (as ``catalogue[name]``), or `default` when none does.

        Raises:
            UsageError: several chips match `name`.
        """
        try:
            return self[name]
        except KeyError:
            return default

    def __repr__(self) -> str:
        return "<vertan.Catalogue %r: %d chips>" % (self.folder, len(self._chips))


def _chip_text(chip: Union[str, Chip]) -> str:
    """The text an operation looks `chip` up by: the name, or "#N" for a Chip."""
    if isinstance(chip, Chip):
        return "#%d" % chip.number
    if isinstance(chip, str):
        return chip
    raise TypeError("a chip is a name or a vertan.Chip, not %s" % type(chip).__name__)


def _path_or_data(data: object) -> Tuple[object, Optional[str]]:
    """(bytes, None) for data with the buffer protocol, (None, path) for a path."""
    if isinstance(data, (str, os.PathLike)):
        path = os.fspath(data)
        if not isinstance(path, str):
            raise TypeError("a file's path is a str or an os.PathLike of str, not bytes")
        return None, path
    return data, None


def _path(path: Union[str, os.PathLike[str], None]) -> Optional[str]:
    if path is None:
        return None
    text = os.fspath(path)
    if not isinstance(text, str):
        raise TypeError("a file's path is a str or an os.PathLike of str, not bytes")
    return text


class Unit:
    """One programmer unit on a serial port, its chips from a catalogue.

    Args:
        port: "COM1", "COM2" or the path of the unit's serial device
            ("/dev/ttyUSB0").
        catalogue: the :class:`Catalogue` the unit's chips come from.
        speed: the line speed for the work, 57600 (the unit is raised to it at
            the first operation and put back to 9600 when closed) or 9600.

    Raises:
        LinkError: the port cannot be opened.
        UsageError: a speed other than 9600 or 57600.
        TypeError: `port` is no str, `catalogue` no Catalogue.

    A unit is a context manager: leaving the ``with`` block closes it.
    """

    __slots__ = ("_unit", "_catalogue")

    def __init__(self, port: Union[str, os.PathLike[str]], catalogue: Catalogue, speed: int = 57600) -> None:
        if not isinstance(port, (str, os.PathLike)):
            raise TypeError("port is a str (COM1, COM2 or a device path), not %s" % type(port).__name__)
        if not isinstance(catalogue, Catalogue):
            raise TypeError("catalogue is a vertan.Catalogue, not %s" % type(catalogue).__name__)
        if isinstance(speed, bool) or not isinstance(speed, int):
            raise TypeError("speed is 9600 or 57600, not %s" % type(speed).__name__)
        self._catalogue = catalogue
        self._unit = _vertan.Unit(os.fspath(port), catalogue._cat, speed)

    @property
    def port(self) -> str:
        """The port as given."""
        return str(self._unit.port)

    @property
    def speed(self) -> int:
        """The line speed of the work: 9600 or 57600."""
        return int(self._unit.speed)

    @property
    def closed(self) -> bool:
        """True once the unit has been closed."""
        return bool(self._unit.closed)

    @property
    def catalogue(self) -> Catalogue:
        """The catalogue the unit's chips come from."""
        return self._catalogue

    def read(self, chip: Union[str, Chip], range: Range = None, *, check: bool = False, progress: Progress = None,
             path: Union[str, os.PathLike[str], None] = None, format: Optional[str] = None) -> bytes:
        """Read the chip (or the range of it).

        Args:
            chip: the chip's name (as the command line takes it) or a Chip.
            range: "START-END" in hex or (start, end), chip addresses; the
                whole chip by default.
            check: read each chunk until two readings agree (at most three),
                so that errors the block's sum cannot see are not taken; a
                chunk whose readings never agree raises LinkError.
            progress: called as progress(done, total) with the bytes read and
                the bytes in all, in the calling thread with the interpreter
                lock held; what it raises stops the read and comes out of
                the call.
            path: also write what was read to this file (through a temporary
                file renamed over it), the range at its chip addresses in bytes.
            format: the file's format, "bin", "hex" or "srec"; by default the
                one its name's extension tells (.hex, .ihx, .ihex: Intel HEX;
                .s19, .s28, .s37, .srec: S-records; else binary).

        Returns:
            The bytes read (two a word for a 16-bit chip), as a binary file
            of the range holds them.

        Raises:
            UsageError: unknown or ambiguous chip, a chip that cannot be read,
                a wrong range, a file that cannot be written, a closed unit.
            LinkError: the programmer did not answer as it should.
            ChipError: the chip does not fit the buffer.
        """
        return bytes(self._unit.read(_chip_text(chip), range, check, progress, _path(path), format))

    def program(self, chip: Union[str, Chip], data: Union[bytes, bytearray, memoryview, str, os.PathLike[str], object],
                range: Range = None, *, verify: bool = True, skip_blank: bool = True, progress: Progress = None,
                format: Optional[str] = None, truncate: bool = False) -> None:
        """Program the chip with `data`, then (by default) verify it.

        Args:
            chip: the chip's name or a Chip.
            data: the bytes (any object with the buffer protocol, copied once)
                from the range's first address on; or the path of a binary,
                Intel HEX or S-record file, read by the command line's rules:
                a binary file's bytes from the range's first address on, a
                HEX or S-record file's at their own addresses (the range
                choosing which of them are taken); data past the range or
                the chip refuse the file unless `truncate`.
            range: "START-END" in hex or (start, end); the whole chip by
                default (a buffer of bytes ends the range with it).
            verify: read the chip back and raise ChipError on a difference.
            skip_blank: leave out the chunks that are all 0xFF.
            progress: called as progress(done, total) in bytes, programming
                and then verifying; what it raises stops the work.
            format: the file's format, "bin", "hex" or "srec"; by default told
                by its content.
            truncate: leave out a file's data past the range instead of
                refusing the file.

        Raises:
            UsageError: unknown chip, an operation it does not allow, data or
                a range that do not fit, a file refused, a closed unit.
            ChipError: a byte the chip did not take (its address, due and
                written byte as attributes), or differences after programming.
            LinkError: the programmer did not answer as it should.
            TypeError: data that are neither a path nor a contiguous buffer
                of bytes.
        """
        buffer, path = _path_or_data(data)
        self._unit.program(_chip_text(chip), buffer, path, format, truncate, range, verify, skip_blank, progress)

    def verify(self, chip: Union[str, Chip], data: Union[bytes, bytearray, memoryview, str, os.PathLike[str], object],
               range: Range = None, *, progress: Progress = None, format: Optional[str] = None,
               truncate: bool = False) -> list[Difference]:
        """Compare the chip with `data` (bytes or a file, as :meth:`program` takes them).

        Args:
            chip: the chip's name or a Chip.
            data: the bytes or a file's path.
            range: "START-END" in hex or (start, end); the whole chip by default.
            progress: called as progress(done, total) in bytes.
            format: the file's format, "bin", "hex" or "srec"; by default told
                by its content.
            truncate: leave out a file's data past the range.

        Returns:
            Every byte that differs, as Difference(address, offset, chip,
            file) in address order; empty when the chip holds the data.

        Raises:
            UsageError, LinkError, TypeError: as for :meth:`program`.
        """
        buffer, path = _path_or_data(data)
        return [Difference(*d) for d in self._unit.verify(_chip_text(chip), buffer, path, format, truncate, range,
                                                          progress)]

    def blank(self, chip: Union[str, Chip], range: Range = None, *, progress: Progress = None) -> bool:
        """Check that the chip (or the range of it) is blank, every byte 0xFF.

        Args:
            chip: the chip's name or a Chip.
            range: "START-END" in hex or (start, end); the whole chip by default.
            progress: called as progress(done, total) in bytes.

        Returns:
            True when blank, False when not.

        Raises:
            UsageError: unknown chip, one without a blank check, a wrong range.
            LinkError: the programmer did not answer as it should.
        """
        return bool(self._unit.blank(_chip_text(chip), range, progress))

    def erase(self, chip: Union[str, Chip]) -> None:
        """Erase the chip (electrically erasable chips).

        Args:
            chip: the chip's name or a Chip.

        Raises:
            UsageError: unknown chip, one that cannot be erased.
            ChipError: the erase did not take.
            LinkError: the programmer did not answer as it should.
        """
        self._unit.erase(_chip_text(chip))

    def id(self, chip: Union[str, Chip]) -> bytes:
        """Read the chip's identification.

        Args:
            chip: the chip's name or a Chip.

        Returns:
            Its three bytes (maker, device and a third, 0 when it has none).

        Raises:
            UsageError: unknown chip, one without an identification.
            LinkError: the programmer did not answer as it should.
        """
        return bytes(self._unit.id(_chip_text(chip)))

    def lock(self, chip: Union[str, Chip]) -> None:
        """Set the chip's security bit (the chips that have one).

        Args:
            chip: the chip's name or a Chip.

        Raises:
            UsageError: unknown chip, one without a security bit.
            ChipError: the bit could not be set.
            LinkError: the programmer did not answer as it should.
        """
        self._unit.lock(_chip_text(chip))

    def ramtest(self, chip: Union[str, Chip], range: Range = None, *, progress: Progress = None) -> bool:
        """Test a RAM chip (or the range of it).

        Args:
            chip: the chip's name or a Chip.
            range: "START-END" in hex or (start, end); the whole chip by default.
            progress: called as progress(done, total) in bytes.

        Returns:
            True when it passed, False when it failed.

        Raises:
            UsageError: unknown chip, one that is no RAM, a wrong range.
            LinkError: the programmer did not answer as it should.
        """
        return bool(self._unit.ramtest(_chip_text(chip), range, progress))

    def close(self) -> None:
        """Put the unit back to 9600 baud and close its port; it can be used no more.

        An operation at work in another thread stops at the end of its chunk
        and its call raises UsageError; close waits for it. Called from a
        progress function of the unit's own operation, it returns at once and
        that operation stops. Closing a closed unit does nothing.
        """
        self._unit.close()

    def __enter__(self) -> "Unit":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        return "<vertan.Unit %r at %d baud, %s>" % (self.port, self.speed, "closed" if self.closed else "open")
