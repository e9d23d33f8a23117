"""Reads the barcode of PNG files with zxing-cpp, each file in a child
process of its own (the reader kills its process on some images), and prints
one JSON object a line: {"file": ..., "symbols": [[format, text]]} (none
when it read nothing), or {"file": ..., "error": ...} when the child died or
failed.

The reader is given the label's inked part with a margin of 40 dots (ten
modules and more of the symbols read here), as a scanner is aimed at the
symbol: on the whole label it finds no small DataMatrix or Aztec symbol.
It reads one symbol a label: reading several trips its own assertion on a
stacked symbol.

    python3 zxing_read.py FILE...
"""
import json
import os
import sys


def read_in_child(path):
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(read_end)
        try:
            import zxingcpp
            from PIL import Image
            image = Image.open(path).convert("L")
            box = image.point(lambda v: 255 - v).getbbox()
            if box is not None:
                margin = 40
                image = image.crop((max(0, box[0] - margin), max(0, box[1] - margin),
                                    min(image.width, box[2] + margin), min(image.height, box[3] + margin)))
            found = zxingcpp.read_barcode(image)
            reply = {"symbols": [[str(found.format).split(".")[-1], found.text]] if found else []}
        except Exception as e:  # the parent reports it with the file
            reply = {"error": repr(e)}
        os.write(write_end, json.dumps(reply).encode())
        os._exit(0)
    os.close(write_end)
    chunks = []
    while True:
        chunk = os.read(read_end, 65536)
        if not chunk:
            break
        chunks.append(chunk)
    os.close(read_end)
    _, status = os.waitpid(pid, 0)
    if not chunks:
        return {"error": f"the reader's process ended with status {status}"}
    return json.loads(b"".join(chunks))


def main():
    for path in sys.argv[1:]:
        reply = read_in_child(path)
        reply["file"] = path
        print(json.dumps(reply), flush=True)


if __name__ == "__main__":
    main()
