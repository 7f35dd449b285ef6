#!/usr/bin/env python3
"""Writes LINES lines of real source text to OUT: the system's C headers and
then its Python library, files in sorted order, each line as it stands (valid
UTF-8 only, carriage returns and other control characters but tabs dropped),
so that every run on the same system measures the same document."""
import glob
import sys


def source_files():
    yield from sorted(glob.glob("/usr/include/**/*.h", recursive=True))
    yield from sorted(glob.glob("/usr/lib/python3*/**/*.py", recursive=True))


def main():
    out_path, wanted = sys.argv[1], int(sys.argv[2])
    keep = {ord("\t")}
    lines = []
    for path in source_files():
        try:
            with open(path, "rb") as f:
                text = f.read().decode("utf-8")
        except (OSError, UnicodeDecodeError):
            continue
        for line in text.split("\n"):
            lines.append("".join(ch for ch in line if ch >= " " or ord(ch) in keep))
            if len(lines) == wanted:
                break
        if len(lines) == wanted:
            break
    if len(lines) < wanted:
        sys.exit(f"make_text.py: only {len(lines)} lines of source text found")
    text = "\n".join(lines) + "\n"
    data = text.encode("utf-8")
    with open(out_path, "wb") as f:
        f.write(data)
    print(f"text_lines {wanted}\ntext_bytes {len(data)}\ntext_chars {len(text)}")


main()
