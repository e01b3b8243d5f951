#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Reads mail files with Python's email package and prints, as JSON, what a mail client
should list for each: subject, sender address, date (local time, yyyy/MM/dd hh:mm) and the
To addresses. The tests compare the client's records with this independent reading.

usage: corpus_oracle.py FILE|FOLDER...   (folders: every *.txt and *.eml below them;
a leading mbox "From " line is skipped)
"""
import email
import email.policy
import email.utils
import json
import os
import sys
from email.header import decode_header, make_header


def decoded(value):
    if value is None:
        return None
    try:
        return str(make_header(decode_header(str(value))))
    except Exception:
        return None


def read_date(text):
    """The Date header in local time; years below 1000 are the two-digit years of old mailers
    counted from 1900 (RFC 5322 4.3); a zone beyond +-14 hours has no meaning and is skipped."""
    parts = email.utils.parsedate_tz(text)
    if parts is None:
        return None
    # Zone names and stray tokens parsers read differently ("SGT", "PM", an unsigned "0530"):
    # only a numeric zone that is the only zone outside comments has one right reading.
    import re
    bare = re.sub(r"\([^)]*\)", " ", text)
    zones = [t for t in bare.split()
             if t[:1] in "+-" and t[1:].isdigit() or t.isalpha() and t.isupper() and len(t) <= 4]
    if len(zones) != 1 or not zones[0][1:].isdigit():
        return None
    year = parts[0]
    if year < 1000:
        year += 1900
    offset = parts[9]
    if offset is not None and abs(offset) > 14 * 3600:
        return None
    try:
        import datetime
        naive = datetime.datetime(year, parts[1], parts[2], parts[3], parts[4], parts[5])
        if offset is None:
            return naive.strftime("%Y/%m/%d %H:%M")
        aware = naive.replace(tzinfo=datetime.timezone(datetime.timedelta(seconds=offset)))
        return aware.astimezone().strftime("%Y/%m/%d %H:%M")
    except Exception:
        return None


def expand(args):
    for arg in args:
        if os.path.isdir(arg):
            for root, _, names in os.walk(arg):
                for name in sorted(names):
                    if name.endswith((".txt", ".eml")):
                        yield os.path.join(root, name)
        else:
            yield arg


def main(paths):
    out = {}
    for path in expand(paths):
        with open(path, "rb") as f:
            data = f.read()
        if data.startswith(b"From "):
            data = data.split(b"\n", 1)[1] if b"\n" in data else b""
        msg = email.message_from_bytes(data, policy=email.policy.compat32)
        entry = {}
        raw_subject = msg.get("Subject")
        # Only subjects that are pure ASCII (plain or RFC 2047 encoded) have one right reading,
        # and only when every encoded word decodes.
        if raw_subject is not None and all(ord(c) < 128 for c in str(raw_subject)):
            subject = decoded(raw_subject)
            if subject is not None and (subject or not str(raw_subject).strip()):
                entry["subject"] = subject
        raw_from = str(msg.get("From", ""))
        # Raw 8-bit display names have no single right reading of where the address starts.
        if all(ord(c) < 128 for c in raw_from):
            entry["from_address"] = email.utils.parseaddr(raw_from)[1]
        date = msg.get("Date")
        if date:
            entry_date = read_date(str(date))
            if entry_date:
                entry["date"] = entry_date
        tos = [str(t) for t in (msg.get_all("To") or [])]
        # A ':' in the header is group or route syntax ("Undisclosed-Recipient:;", bracketed
        # or not, "<C:addr>"), which parsers read differently: no single right reading.
        if any(":" in t for t in tos):
            entry["to_ambiguous"] = True
        entry["to"] = [a for _, a in email.utils.getaddresses(tos)
                       if "@" in a and not a.startswith("@")]
        out[path] = entry
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main(sys.argv[1:])
