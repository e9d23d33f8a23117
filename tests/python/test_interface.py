"""The module's public interface as a user and a type checker see it: every
name of zizire.__all__, and every public function, method and property of
them, has a docstring and type hints that resolve (a typo in a hint's name
fails here), and help(zizire) shows each of them; the package is marked as
typed (py.typed)."""

import enum
import inspect
import pydoc
import typing
import unittest
from pathlib import Path

import zizire


def public_callables():
    """(qualified name, function) of the public functions of zizire.__all__
    and of the methods and properties that its classes define themselves
    (enums aside: their members are data)."""
    found = []
    for name in zizire.__all__:
        item = getattr(zizire, name)
        if inspect.isfunction(item):
            found.append((name, item))
        elif inspect.isclass(item) and not issubclass(item, enum.Enum):
            for member, value in vars(item).items():
                if member.startswith("_") and member != "__init__":
                    continue
                if isinstance(value, property):
                    found.append((f"{name}.{member}", value.fget))
                elif inspect.isfunction(value):
                    found.append((f"{name}.{member}", value))
    return found


class PublicInterface(unittest.TestCase):
    def test_every_public_name_is_documented(self):
        for name in zizire.__all__:
            with self.subTest(name=name):
                item = getattr(zizire, name)
                self.assertTrue(inspect.getdoc(item), f"{name} has no docstring")

    def test_every_public_callable_has_type_hints(self):
        callables = public_callables()
        names = {name for name, _ in callables}
        self.assertLessEqual({"Device.print_labels", "Device.mode", "compose", "print_batch"}, names)
        for name, function in callables:
            with self.subTest(name=name):
                hints = typing.get_type_hints(function)
                parameters = [p for p in inspect.signature(function).parameters if p not in ("self", "cls")]
                self.assertEqual([p for p in parameters if p not in hints], [], f"{name}: parameters without a hint")
                self.assertIn("return", hints, f"{name} has no return hint")
                if not name.endswith(".__init__"):
                    self.assertTrue(inspect.getdoc(function), f"{name} has no docstring")

    def test_help_shows_every_public_name_with_its_docstring(self):
        shown = pydoc.render_doc(zizire, renderer=pydoc.plaintext)
        for name in zizire.__all__:
            with self.subTest(name=name):
                first_line = inspect.getdoc(getattr(zizire, name)).splitlines()[0]
                self.assertIn(first_line, shown)
        self.assertIn("print_labels(self, image: Union[bytes, bytearray, memoryview], sheet_width: int", shown)

    def test_the_package_is_marked_typed(self):
        self.assertTrue((Path(zizire.__file__).parent / "py.typed").is_file())


if __name__ == "__main__":
    unittest.main()
