"""The wheel of zizire: the module with the native files it drives.

Its build step takes libzizire, our lxfilo, the composition engine and the
tool from a CMake build, installed (stripped) into a staging folder, and puts
them into the package:

    Linux:   zizire/lib/libzizire.so.1, liblxfilo.so, libzizire_compose.so.1
             zizire/bin/zizire (RUNPATH $ORIGIN/../lib)
    Windows: zizire/bin/zizire.dll, lxfilo.dll, zizire.exe

zizire/_location.py names them for the module, so that it needs neither
PYTHONPATH, ZIZIRE_LIBRARY nor ZIZIRE_TOOL. The wheel is py3-none-linux_x86_64
(or win_amd64): ctypes only, no extension, built against this machine's
libraries, which its metadata lists as Requires-External (the Debian packages
that hold them).

Everything the build writes goes outside the source tree:

    ZIZIRE_WHEEL_WORK_DIR  the folder of setuptools' build, egg-info and
                           staging, and of the CMake build when one is made
                           (default: a folder of the system's temporary folder
                           named after this source tree)
    ZIZIRE_WHEEL_FROM      an already-built CMake tree to take the files from
                           (absolute, or relative to the top of the checkout;
                           nothing is built then); without it the project is
                           configured and built in the work folder with only
                           the library, lxfilo, the engine and the tool
    ZIZIRE_WHEEL_PLATFORM  linux_x86_64 (default) or win_amd64, the latter
                           from the tree of the mingw-w64 cross build that
                           ZIZIRE_WHEEL_FROM names
"""

import hashlib
import os
import re
import shutil
import subprocess
import sysconfig
import tempfile
from pathlib import Path

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py
from wheel.bdist_wheel import bdist_wheel

HERE = Path(__file__).resolve().parent
SOURCE_ROOT = HERE.parent

LINUX = "linux_x86_64"
WINDOWS = "win_amd64"

# The native files of each platform, at the same path in the staging prefix
# and in the package. The Linux libraries go by their SONAMEs, the names that
# the loader asks for.
NATIVE_FILES = {
    LINUX: ["lib/libzizire.so.1", "lib/liblxfilo.so", "lib/libzizire_compose.so.1", "bin/zizire"],
    WINDOWS: ["bin/zizire.dll", "bin/lxfilo.dll", "bin/zizire.exe"],
}
# The library and the tool in the package, as the parts of their paths (so
# that the module joins them with the separator of the system it runs on).
LOCATION = {
    LINUX: (("lib", "libzizire.so.1"), ("bin", "zizire")),
    WINDOWS: (("bin", "zizire.dll"), ("bin", "zizire.exe")),
}

# What a fresh build needs: the library and lxfilo always come; the others are
# turned off.
CMAKE_OPTIONS = ["-DCMAKE_BUILD_TYPE=Release", "-DZIZIRE_BUILD_TOOL=ON", "-DZIZIRE_BUILD_COMPOSE=ON",
                 "-DZIZIRE_BUILD_SIMULATOR=OFF", "-DZIZIRE_BUILD_TESTS=OFF", "-DZIZIRE_BUILD_BENCH=OFF",
                 "-DZIZIRE_BUILD_APP=OFF"]


def platform_tag():
    tag = os.environ.get("ZIZIRE_WHEEL_PLATFORM", LINUX)
    if tag not in NATIVE_FILES:
        raise SystemExit(f"ZIZIRE_WHEEL_PLATFORM is {tag!r}: give {LINUX} or {WINDOWS}")
    if tag == LINUX and sysconfig.get_platform() != "linux-x86_64":
        raise SystemExit(f"the Linux wheel is built on x86_64 Linux, not {sysconfig.get_platform()}")
    return tag


def work_dir():
    explicit = os.environ.get("ZIZIRE_WHEEL_WORK_DIR")
    if explicit:
        return (SOURCE_ROOT / explicit).resolve()  # relative: from the top of the checkout
    key = hashlib.sha256(str(SOURCE_ROOT).encode()).hexdigest()[:12]
    return Path(tempfile.gettempdir()) / f"zizire-wheel-{os.getuid() if hasattr(os, 'getuid') else 0}-{key}"


def run(args, **kwargs):
    print("zizire wheel:", " ".join(str(arg) for arg in args), flush=True)
    subprocess.run([str(arg) for arg in args], check=True, **kwargs)


def cmake_tree(work):
    """The CMake tree to install from: ZIZIRE_WHEEL_FROM as it is, or a build
    of the library, lxfilo, the engine and the tool in the work folder."""
    given = os.environ.get("ZIZIRE_WHEEL_FROM")
    if given:
        # pip runs this in python/: a relative path is taken from the top of
        # the checkout, where pip was most likely started.
        tree = (SOURCE_ROOT / given).resolve()
        cache = tree / "CMakeCache.txt"
        if not cache.is_file():
            raise SystemExit(f"ZIZIRE_WHEEL_FROM={given} ({tree}) is not a CMake build tree")
        if re.search(r"^ZIZIRE_SANITIZE:BOOL=(ON|1|TRUE)$", cache.read_text(errors="replace"), re.M | re.I):
            raise SystemExit(f"{tree} is a sanitizer build, whose libraries an interpreter cannot load")
        return tree
    if platform_tag() == WINDOWS:
        raise SystemExit("the Windows wheel takes the files of the cross build: set ZIZIRE_WHEEL_FROM to its tree "
                         "(cmake --preset windows && cmake --build --preset windows)")
    tree = work / "cmake"
    run(["cmake", "-S", SOURCE_ROOT, "-B", tree] + CMAKE_OPTIONS)
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
    run(["cmake", "--build", tree, "-j", jobs])
    return tree


def stage_native_files(work):
    """Installs the tree into a fresh staging prefix; returns that prefix."""
    stage = work / "stage"
    shutil.rmtree(stage, ignore_errors=True)
    run(["cmake", "--install", cmake_tree(work), "--prefix", stage, "--strip"], stdout=subprocess.DEVNULL)
    return stage


def debian_packages(files):
    """The Debian packages that hold the shared libraries that files need,
    outside the wheel: what ldd resolves them to, looked up with dpkg-query."""
    ours = {Path(path).name for path in files}
    paths = set()
    for path in files:
        listing = subprocess.run(["ldd", str(path)], capture_output=True, text=True, check=True).stdout
        for line in listing.splitlines():
            name, arrow, rest = line.strip().partition(" => ")
            if not arrow or name in ours:
                continue
            target = rest.split(" (")[0].strip()
            if target == "not found":
                raise SystemExit(f"{path} needs {name}, which this machine does not have")
            paths.add(target)
    packages = set()
    for target in sorted(paths):
        candidates = {target, os.path.realpath(target)}
        # Debian's merged /usr: dpkg knows a file by the path its package gives.
        for candidate in list(candidates):
            if candidate.startswith("/usr/lib/"):
                candidates.add(candidate[len("/usr"):])
            elif candidate.startswith("/lib/"):
                candidates.add("/usr" + candidate)
        found = subprocess.run(["dpkg-query", "-S"] + sorted(candidates), capture_output=True, text=True).stdout
        owners = {line.split(":", 1)[0] for line in found.splitlines() if ": " in line}
        if not owners:
            raise SystemExit(f"no Debian package holds {target}")
        packages.update(owners)
    return sorted(packages)


class BuildWithNativeFiles(build_py):
    """build_py, then the native files and _location.py into the package."""

    def run(self):
        # A fresh copy: nothing of an earlier build (of the other platform,
        # or a module since removed) may reach this wheel.
        shutil.rmtree(self.build_lib, ignore_errors=True)
        super().run()
        tag = platform_tag()
        stage = stage_native_files(work_dir())
        package = Path(self.build_lib) / "zizire"
        placed = []
        for name in NATIVE_FILES[tag]:
            origin = stage / name
            if not origin.is_file():
                raise SystemExit(f"the CMake install holds no {name}: build the library, lxfilo, the "
                                 "composition engine and the tool")
            destination = package / name
            destination.parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(origin, destination)  # the file a link names, never the link
            shutil.copymode(origin, destination)
            placed.append(destination)
        library, tool = LOCATION[tag]
        (package / "_location.py").write_text(
            "# Written by the wheel's build: the native files that came with this module.\n"
            "import os\n\n"
            "_HERE = os.path.dirname(os.path.abspath(__file__))\n"
            f"LIBRARY_PATH = os.path.join(_HERE, {', '.join(map(repr, library))})\n"
            f"TOOL_PATH = os.path.join(_HERE, {', '.join(map(repr, tool))})\n", encoding="utf-8")
        needs = debian_packages(placed) if tag == LINUX else []
        (work_dir() / "requires-external.txt").write_text("".join(f"{name}\n" for name in needs))


class NativeDistribution(Distribution):
    """A distribution with files for one platform: installed as platform
    files (platlib, the wheel's root), though none is an extension."""

    def has_ext_modules(self):
        return True


class NativeWheel(bdist_wheel):
    """A wheel for one platform and any Python 3: the module loads its native
    files with ctypes, so no ABI of the interpreter is involved."""

    def get_tag(self):
        return "py3", "none", platform_tag()

    def egg2dist(self, egginfo_path, distinfo_path):
        super().egg2dist(egginfo_path, distinfo_path)
        listed = work_dir() / "requires-external.txt"
        names = listed.read_text().split() if listed.exists() else []
        if not names:
            return
        metadata = Path(distinfo_path) / "METADATA"
        text = metadata.read_text(encoding="utf-8")
        headers, blank, body = text.partition("\n\n")
        headers += "".join(f"\nRequires-External: {name}" for name in names)
        metadata.write_text(headers + blank + body, encoding="utf-8")


WORK = work_dir()
WORK.mkdir(parents=True, exist_ok=True)
setup(
    distclass=NativeDistribution,
    cmdclass={"build_py": BuildWithNativeFiles, "bdist_wheel": NativeWheel},
    # Nothing of the build in the source tree: it may be read-only.
    options={
        "build": {"build_base": str(WORK / "setuptools")},
        "egg_info": {"egg_base": str(WORK)},
        "bdist_wheel": {"bdist_dir": str(WORK / "bdist")},
    },
)
