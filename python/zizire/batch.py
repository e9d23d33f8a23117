"""Batches: one label per data row, each printed exactly once, from Python.

    import zizire

    result = zizire.print_batch("items.csv", "examples/asset-label.json", "sim:out=labels",
                                tag="{sku}", lock="written", report="report.csv")
    print(result.summary)          # {"printed": 50, "void": 0, ...}

print_batch runs the batch of the zizire tool (the same composition engine,
journal, checks and report as `zizire batch`), so that a batch started from
Python can be resumed from the command line and the other way round. Each
label's outcome reaches on_event as it happens, as a dict: row, event
(printed, void, failed, unknown), key, uid, tag, code, message. A Ctrl-C
(KeyboardInterrupt) stops the batch after the current label, with the
journal consistent, and is raised again.

The tool is found through ZIZIRE_TOOL, else beside ZIZIRE_LIBRARY, else the
one installed with the module (the wheel's, or the bin/ folder of a CMake
install), else on the PATH. Batches need the composition engine: Linux only.
"""

import json
import os
import shutil
import signal
import subprocess
import sys
from typing import Any, Callable, Dict, List, Mapping, Optional, Sequence, Union

__all__ = ["BatchError", "BatchResult", "print_batch"]


# A path of a file, or a path like object.
PathLike = Union[str, "os.PathLike[str]"]
# One outcome of a label: row, event, key, uid, tag, code, message.
Event = Dict[str, Any]


class BatchResult:
    """What the batch did: summary (rows by result), void_uids, journal,
    report, events (every outcome as on_event got it) and interrupted."""

    summary: Dict[str, int]
    void_uids: List[str]
    journal: Optional[str]
    report: Optional[str]
    interrupted: bool
    events: List[Event]

    def __init__(self, document: Dict[str, Any], events: List[Event]) -> None:
        self.document = document
        self.summary = document.get("summary", {})
        self.void_uids = document.get("void_uids", [])
        self.journal = document.get("journal")
        self.report = document.get("report")
        self.interrupted = document.get("interrupted", False)
        self.events = events

    def __repr__(self):
        return f"BatchResult({self.summary!r})"


class BatchError(RuntimeError):
    """The batch stopped, or never started: message, exit_status (as the
    tool's), library_code, hint, and result (a BatchResult, or None when
    nothing was printed)."""

    def __init__(self, message: str, exit_status: int, library_code: int = 0, hint: Optional[str] = None,
                 result: Optional[BatchResult] = None) -> None:
        super().__init__(message)
        self.message = message
        self.exit_status = exit_status
        self.library_code = library_code
        self.hint = hint
        self.result = result


def _installed_tool():
    """The tool installed with the module (the wheel's, or a CMake install's
    bin/ folder), when it is there."""
    try:
        from zizire._location import TOOL_PATH
    except ImportError:  # the source tree, or an install that names no tool
        return None
    return TOOL_PATH if os.path.isfile(TOOL_PATH) else None


def _tool():
    explicit = os.environ.get("ZIZIRE_TOOL")
    if explicit:
        return explicit
    library = os.environ.get("ZIZIRE_LIBRARY")
    if library:
        beside = os.path.join(os.path.dirname(library), "zizire")
        if os.path.exists(beside):
            return beside
    installed = _installed_tool()
    if installed:
        return installed
    found = shutil.which("zizire")
    if found:
        return found
    raise BatchError("the zizire tool is not found: set ZIZIRE_TOOL to its path", 2)


def print_batch(data: Union[PathLike, Sequence[Mapping[str, Any]]], template: PathLike,
                printer: Optional[str] = None, *, tag: Optional[str] = None, tag_hex: Optional[str] = None,
                utf8: bool = False, tag_ndef_uri: Optional[str] = None, block: Optional[int] = None,
                lock: Optional[str] = None, journal: Optional[PathLike] = None,
                resume: bool = False, reprint_unknown: bool = False, report: Optional[PathLike] = None,
                skip_bad_rows: bool = False, check_tag: bool = False, retries: Optional[int] = None,
                key: Optional[str] = None, values: Optional[Mapping[str, str]] = None,
                counters: Optional[PathLike] = None, format: Optional[str] = None, delimiter: Optional[str] = None,
                encoding: Optional[str] = None, tape: Optional[int] = None, preview: Optional[PathLike] = None,
                preview_rows: Union[int, str, None] = None, wait: Union[int, bool, None] = None,
                on_event: Optional[Callable[[Event], None]] = None) -> Optional[BatchResult]:
    """Prints one label of template per row of data: a path (CSV with a
    header row, or JSON lines), or a list of dicts (sent as JSON lines; give
    journal then). The keywords are the options of `zizire batch`; values is
    a dict of --set values; wait is a whole number of seconds to wait for a
    printer that another program holds (True: as long as it takes);
    on_event gets each label's outcome as it happens. Returns a BatchResult
    (None when the tool's result has neither a summary nor a preview);
    raises BatchError when the batch stops or is refused (its result tells
    what was printed)."""
    if sys.platform == "win32":
        raise BatchError("batches need the composition engine, which is built on Linux only", 2)
    if sum(value is not None for value in (tag, tag_hex, tag_ndef_uri)) > 1:
        raise ValueError("give one of tag, tag_hex and tag_ndef_uri")
    stdin = None
    if isinstance(data, (list, tuple)):
        if journal is None and preview is None:
            raise ValueError("rows given as a list need a journal file")
        lines = []
        for row in data:
            if not isinstance(row, dict):
                raise TypeError(f"a row is a dict of column to value: {row!r}")
            lines.append(json.dumps(row, ensure_ascii=False))
        stdin = ("\n".join(lines) + "\n").encode("utf-8")
        data = "-"
        if format is None:
            format = "jsonl"
    args = [_tool(), "--json"]
    if printer is not None:
        args += ["--printer", str(printer)]
    args += ["batch", os.fspath(data), "--template", os.fspath(template)]
    options = [("tag", tag), ("tag-hex", tag_hex), ("tag-ndef-uri", tag_ndef_uri), ("block", block), ("lock", lock),
               ("journal", journal), ("report", report), ("retries", retries), ("key", key), ("counters", counters),
               ("format", format), ("delimiter", delimiter), ("encoding", encoding), ("tape", tape),
               ("preview", preview), ("preview-rows", preview_rows)]
    for name, value in options:
        if value is not None:
            args += [f"--{name}", os.fspath(value) if isinstance(value, os.PathLike) else str(value)]
    for name, flag in [("utf8", utf8), ("resume", resume), ("reprint-unknown", reprint_unknown),
                       ("skip-bad-rows", skip_bad_rows), ("check-tag", check_tag)]:
        if flag:
            args.append(f"--{name}")
    if wait is True:
        args.append("--wait")
    elif wait is not None and wait is not False:
        if not isinstance(wait, int) or wait < 0:
            raise ValueError(f"wait must be a whole number of seconds, 0 or more, or True, not {wait!r}")
        args.append(f"--wait={wait}")
    for name, value in (values or {}).items():
        args += ["--set", f"{name}={value}"]

    process = subprocess.Popen(args, stdin=subprocess.PIPE if stdin is not None else subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if stdin is not None:
        try:
            process.stdin.write(stdin)
        finally:
            process.stdin.close()
    events = []
    document = None
    interrupted = False
    while True:
        try:
            line = process.stdout.readline()
        except KeyboardInterrupt:
            # The tool stops after the current label; wait for it.
            interrupted = True
            process.send_signal(signal.SIGINT)
            continue
        if not line:
            break
        item = json.loads(line)
        if "ok" in item:
            document = item
            continue
        events.append(item)
        if on_event is not None:
            on_event(item)
    process.wait()
    stderr = process.stderr.read().decode("utf-8", "replace")
    process.stderr.close()
    process.stdout.close()
    if document is None:
        raise BatchError(stderr.strip() or "the zizire tool ended without a result", process.returncode or 1)
    result = BatchResult(document, events) if "summary" in document or "preview" in document else None
    if interrupted:
        raise KeyboardInterrupt
    if not document.get("ok"):
        error = document.get("error", {})
        raise BatchError(error.get("message", "the batch failed"), error.get("exit_status", process.returncode),
                         error.get("library_code", 0), error.get("hint"), result)
    return result
