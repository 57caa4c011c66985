#!/usr/bin/env python3
"""Mirrors the source tree with C and C++ files re-encoded from UTF-8 to Windows-1251.

Clang has no -fexec-charset; it keeps the bytes of a narrow literal as they
stand in the file, so compiling this copy gives the same Windows-1251 texts as
GCC's -fexec-charset=CP1251 gives from the UTF-8 sources. A character the code
page lacks can only sit in a comment (GCC would refuse it in a narrow literal),
so it stays as UTF-8 there. A file with a non-ASCII character inside a u8, u,
U or L literal is copied unchanged (clang reads those as UTF-8). Only changed
files are rewritten, so builds of the copy stay incremental.

    cp1251-tree.py <source root> <copy root>
"""
import os
import re
import sys

SOURCES = ('.c', '.cc', '.cpp', '.h', '.hpp', '.inc')
SKIP_DIRS = {'.git', 'build'}
WIDE_LITERAL = re.compile(r'''(?:u8|u|U|L)(?:"[^"\n]*[^\x00-\x7f][^"\n]*"|'[^'\n]*[^\x00-\x7f][^'\n]*')''')


def transcode(text):
    out = bytearray()
    for ch in text:
        try:
            out += ch.encode('cp1251')
        except UnicodeEncodeError:
            out += ch.encode('utf-8')
    return bytes(out)


def write_if_changed(path, data):
    try:
        with open(path, 'rb') as f:
            if f.read() == data:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)


def main(src, dst):
    src = os.path.abspath(src)
    dst = os.path.abspath(dst)
    kept = []
    seen = set()
    for root, dirs, files in os.walk(src):
        rel = os.path.relpath(root, src)
        dirs[:] = [d for d in dirs
                   if d not in SKIP_DIRS and not d.startswith('build-')
                   and os.path.join(root, d) != dst]
        for name in files:
            source = os.path.join(root, name)
            target = os.path.normpath(os.path.join(dst, rel, name))
            seen.add(target)
            with open(source, 'rb') as f:
                data = f.read()
            if name.endswith(SOURCES):
                try:
                    text = data.decode('utf-8')
                except UnicodeDecodeError:
                    text = None
                if text is not None and not WIDE_LITERAL.search(text):
                    data = transcode(text)
                elif text is not None:
                    kept.append(os.path.join(rel, name))
            write_if_changed(target, data)
            os.chmod(target, os.stat(source).st_mode & 0o777)
    for root, dirs, files in os.walk(dst):
        for name in files:
            path = os.path.normpath(os.path.join(root, name))
            if path not in seen:
                os.remove(path)
    for k in kept:
        print(f'cp1251-tree: {k} kept as UTF-8 (non-ASCII in a wide literal)', file=sys.stderr)


if __name__ == '__main__':
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
