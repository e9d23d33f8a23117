"""What a failed print_labels left on the tag of the label at the print
position. The library writes the staged tag before it sends any raster line,
so a failure can come after the tag was written (and maybe locked); the UID
at the print position read before and after the failure tells whether the
label moved, and the tag's memory whether it was written."""

from typing import Optional

_BLOCK_BYTES = 4


def settle_failed_print(data_staged: bool, locks_staged: bool, uid_before: Optional[str], uid_after: Optional[str],
                        memory_before: Optional[bytes] = None, memory_after: Optional[bytes] = None,
                        block: int = 0, data: bytes = b"") -> Optional[bool]:
    """True: the label did not move and its tag holds the staged data (its
    blocks may be locked); False: it did not move and its tag was not
    written, so printing again is safe; None: another UID, or a UID not read,
    so the label may have come out with the data.

    With the same UID the memory after the failure decides: written when it
    differs from the memory before (or, without that, holds data at block);
    None when it was not read. Locks cannot be seen in printer mode: with the
    same UID and only locks staged, True."""
    if not uid_before or not uid_after or uid_before != uid_after:
        return None
    if not data_staged and not locks_staged:
        return False
    if not data_staged:
        return True
    if memory_after is None:
        return None
    if memory_before is not None:
        return bytes(memory_after) != bytes(memory_before)
    start = block * _BLOCK_BYTES
    data = bytes(data)
    return bool(data) and block >= 0 and bytes(memory_after[start:start + len(data)]) == data
