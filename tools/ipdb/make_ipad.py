#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the country list IPAD (src/resources/ipad.txt) from Debian's iso-codes.

Each line is the two-letter code, one space and the short English name; CR LF between lines
and none after the last. A1, A2 and O1 come first, then every code in code order: the ISO 3166-1
alpha-2 codes, AP and EU, and the codes the IP location data uses that ISO 3166-1 lacks.

Run once when iso-codes or the IP data change (apt-get install iso-codes):
    python3 tools/ipdb/make_ipad.py [--iso FILE] [--out FILE]
"""
import argparse
import json
import pathlib

ROOT = pathlib.Path(__file__).resolve().parents[2]

LEADING = [("A1", "Anonymous Proxy"), ("A2", "Satellite Provider"), ("O1", "Other Country")]
# Regions of the registries' data and codes the IP data uses that ISO 3166-1 does not (XK is a
# user-assigned code for Kosovo; AN was withdrawn in 2010 but old registrations still carry it).
EXTRA = {
    "AP": "Asia/Pacific Region",
    "EU": "Europe",
    "XK": "Kosovo",
    "AN": "Netherlands Antilles",
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--iso", default="/usr/share/iso-codes/json/iso_3166-1.json")
    parser.add_argument("--out", default=str(ROOT / "src/resources/ipad.txt"))
    args = parser.parse_args()

    with open(args.iso, encoding="utf-8") as f:
        countries = json.load(f)["3166-1"]
    names = {c["alpha_2"]: c["name"] for c in countries}
    for code, name in EXTRA.items():
        if code in names:
            raise SystemExit(f"{code} is now in ISO 3166-1 ({names[code]}); drop it from EXTRA")
        names[code] = name

    lines = [f"{code} {name}" for code, name in LEADING]
    lines += [f"{code} {names[code]}" for code in sorted(names)]
    pathlib.Path(args.out).write_bytes("\r\n".join(lines).encode("utf-8"))
    print(f"{args.out}: {len(lines)} lines ({len(countries)} ISO 3166-1 codes)")


if __name__ == "__main__":
    main()
