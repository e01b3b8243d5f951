#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Fails when a source file includes a header of a higher layer.

The link of each layer's shared library catches calls that reach up; this catches what the
linker cannot see: types, constants and inline functions taken from a higher layer's headers.
A layer may include its own headers and those of every layer below it; windows (<layer>/ui)
may also include the windows of lower layers, and no core file includes a window.
"""
import pathlib
import re
import sys

# Lowest first; the same order as src/CMakeLists.txt and the README's table.
LAYERS = ["resources", "platform", "crypto", "config", "mime", "store", "transport",
          "keys", "compose", "display", "spam", "retrieval", "app"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer_of(relative: pathlib.PurePosixPath):
    parts = relative.parts
    if not parts or parts[0] not in LAYERS:
        return None, False
    return LAYERS.index(parts[0]), len(parts) > 2 and parts[1] == "ui"


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        relative = pathlib.PurePosixPath(path.relative_to(src).as_posix())
        level, is_ui = layer_of(relative)
        if level is None:
            continue
        if relative.as_posix() == "app/main.cpp":
            is_ui = True
        for header in INCLUDE.findall(path.read_text(encoding="utf-8")):
            target_level, target_ui = layer_of(pathlib.PurePosixPath(header))
            if target_level is None:
                continue
            if target_level > level:
                faults.append(f"{relative}: includes {header} from the higher layer "
                              f"{LAYERS[target_level]}")
            elif target_ui and not is_ui:
                faults.append(f"{relative}: core code includes the window header {header}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
