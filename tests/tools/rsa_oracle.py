#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""An independent reading of the client's RSA formats, for the tests: Python integers with
pow() for the RSA arithmetic, hashlib for SHA-1 and MD5, and the openssl command for AES.
It is written from the format's definition and shares no code with the client.

usage: rsa_oracle.py < request.json    (one JSON object with "op"; prints one JSON object)
Byte values travel as hex strings.
"""
import hashlib
import json
import os
import random
import re
import struct
import subprocess
import sys

SIGNATURE = b"N\nLockBox3"


# ---- key records -------------------------------------------------------------------------

def read_record(data, pos):
    if data[pos:pos + 10] != SIGNATURE:
        raise ValueError("signature")
    version, = struct.unpack_from("<I", data, pos + 10)
    flags = data[pos + 14]
    pos += 15
    names = []
    if flags & 1: names.append("n")
    if flags & 2: names.append("e")
    if flags & 4: names.append("d")
    if flags & 8: names += ["p", "q", "dp", "dq", "qinv"]
    key = {"version": version, "flags": flags, "lengths": {}}
    for name in names:
        length, = struct.unpack_from("<I", data, pos)
        pos += 4
        raw = data[pos:pos + length]
        if len(raw) != length:
            raise ValueError("truncated")
        key[name] = int.from_bytes(raw, "little")
        key["lengths"][name] = length
        pos += length
    return key, pos


def write_record(key, flags):
    out = SIGNATURE + struct.pack("<I", 1) + bytes([flags])
    names = []
    if flags & 1: names.append("n")
    if flags & 2: names.append("e")
    if flags & 4: names.append("d")
    if flags & 8: names += ["p", "q", "dp", "dq", "qinv"]
    for name in names:
        v = key[name]
        raw = v.to_bytes((v.bit_length() + 7) // 8, "little")
        out += struct.pack("<I", len(raw)) + raw
    return out


def read_block(data):
    first, pos = read_record(data, 0)
    second, end = read_record(data, pos)
    return first, second, end


def complete(key):
    if "e" not in key:
        from math import gcd
        lam = (key["p"] - 1) * (key["q"] - 1) // gcd(key["p"] - 1, key["q"] - 1)
        key["e"] = pow(key["d"], -1, lam)
    return key


# ---- primitives --------------------------------------------------------------------------

def mgf(seed, length):
    out = b""
    counter = 0
    while len(out) < length:
        out += hashlib.sha1(struct.pack("<I", counter) + seed).digest()
        counter += 1
    return out[:length]


def xor(a, b):
    return bytes(x ^ y for x, y in zip(a, b))


def klen(n):
    return (n.bit_length() + 7) // 8


def oaep_encode(k, message, seed):
    assert len(message) <= k - 42
    lhash = hashlib.sha1(b"").digest()
    db = lhash + b"\0" * (k - 42 - len(message)) + b"\x01" + message
    masked_db = xor(db, mgf(seed, k - 21))
    masked_seed = xor(seed, mgf(masked_db, 20))
    return b"\0" + masked_seed + masked_db


def oaep_encrypt(key, message):
    k = klen(key["n"])
    m = int.from_bytes(oaep_encode(k, message, os.urandom(20)), "big")
    return pow(m, key["e"], key["n"]).to_bytes(k, "big")


def oaep_decrypt(key, block):
    k = klen(key["n"])
    em = pow(int.from_bytes(block, "big"), key["d"], key["n"]).to_bytes(k, "big")
    if em[0] != 0:
        raise ValueError("first byte")
    seed = xor(em[1:21], mgf(em[21:], 20))
    db = xor(em[21:], mgf(seed, k - 21))
    if db[:20] != hashlib.sha1(b"").digest():
        raise ValueError("lhash")
    rest = db[20:].lstrip(b"\0")
    if not rest or rest[0] != 1 or len(rest) < 2:
        raise ValueError("padding")
    return rest[1:]


def pss_params(key):
    mod_bits = key["n"].bit_length()
    em_bits = mod_bits - 1
    em_len = (em_bits + 7) // 8
    s_len = max(0, min(20, em_len - 22))
    return em_bits, em_len, s_len


def pss_sign(key, document, salt=None):
    em_bits, em_len, s_len = pss_params(key)
    m_hash = hashlib.sha1(document).digest()
    salt = os.urandom(s_len) if salt is None else salt
    h = hashlib.sha1(b"\0" * 8 + m_hash + salt).digest()
    db = b"\0" * (em_len - s_len - 22) + b"\x01" + salt
    masked = bytearray(xor(db, mgf(h, em_len - 21)))
    masked[0] &= 0xFF >> (8 * em_len - em_bits)
    em = bytes(masked) + h + b"\xbc"
    return pow(int.from_bytes(em, "big"), key["d"], key["n"]).to_bytes(klen(key["n"]), "big")


def pss_verify(key, document, signature):
    em_bits, em_len, s_len = pss_params(key)
    if len(signature) != klen(key["n"]):
        return False
    s = int.from_bytes(signature, "big")
    if s >= key["n"]:
        return False
    m = pow(s, key["e"], key["n"])
    if m.bit_length() > 8 * em_len:
        return False
    em = m.to_bytes(em_len, "big")
    if em[-1] != 0xBC:
        return False
    masked, h = em[:em_len - 21], em[em_len - 21:em_len - 1]
    top = 0xFF >> (8 * em_len - em_bits)
    if masked[0] & ~top & 0xFF:
        return False
    db = bytearray(xor(masked, mgf(h, em_len - 21)))
    db[0] &= top
    ps_len = em_len - s_len - 22
    if any(db[:ps_len]) or db[ps_len] != 1:
        return False
    salt = bytes(db[len(db) - s_len:]) if s_len else b""
    m_hash = hashlib.sha1(document).digest()
    return hashlib.sha1(b"\0" * 8 + m_hash + salt).digest() == h


# ---- the symmetric codec through the openssl command -------------------------------------

def openssl_enc(cipher, key, data, iv=None, decrypt=False):
    args = ["openssl", "enc", "-" + cipher, "-nopad", "-nosalt", "-K", key.hex()]
    if iv is not None:
        args += ["-iv", iv.hex()]
    if decrypt:
        args.append("-d")
    return subprocess.run(args, input=data, capture_output=True, check=True).stdout


def codec_key(password):
    raw = password.encode("utf-16-le")
    if len(raw) == 32:
        return raw
    h = hashlib.sha1(password.encode("utf-8")).digest()
    return h + h[:12]


def codec_encrypt(key, plain, nonce=None):
    if not plain:
        return b""
    nonce = os.urandom(8) if nonce is None else nonce
    iv = nonce + b"\0" * 8
    if len(plain) < 16:
        return nonce + openssl_enc("aes-256-cfb8", key, plain, iv)
    t = len(plain) % 16
    if t == 0:
        return nonce + openssl_enc("aes-256-cbc", key, plain, iv)
    m = len(plain) // 16
    head, chain = b"", iv
    if m > 1:
        head = openssl_enc("aes-256-cbc", key, plain[:(m - 1) * 16], iv)
        chain = head[-16:]
    pm, tail = plain[(m - 1) * 16:m * 16], plain[m * 16:]
    c_prime = openssl_enc("aes-256-ecb", key, xor(pm, chain))
    x = openssl_enc("aes-256-ecb", key, xor(tail + c_prime[t:], chain))
    return nonce + head + x + c_prime[:t]


def codec_decrypt(key, cipher):
    if len(cipher) <= 8:
        return b""
    iv = cipher[:8] + b"\0" * 8
    body = cipher[8:]
    if len(body) < 16:
        return openssl_enc("aes-256-cfb8", key, body, iv, decrypt=True)
    t = len(body) % 16
    if t == 0:
        return openssl_enc("aes-256-cbc", key, body, iv, decrypt=True)
    m = len(body) // 16
    head, chain = b"", iv
    if m > 1:
        head = openssl_enc("aes-256-cbc", key, body[:(m - 1) * 16], iv, decrypt=True)
        chain = body[(m - 2) * 16:(m - 1) * 16]
    x, u = body[(m - 1) * 16:m * 16], body[m * 16:]
    y = xor(openssl_enc("aes-256-ecb", key, x, decrypt=True), chain)
    c_prime = u + y[t:]
    pm = xor(openssl_enc("aes-256-ecb", key, c_prime, decrypt=True), chain)
    return head + pm + y[:t]


# ---- the RSA codec and envelope ----------------------------------------------------------

def rsa_codec_decrypt(key, data):
    k = klen(key["n"])
    length, = struct.unpack_from("<I", data, 0)
    chunk = k - 42
    blocks = (length + chunk - 1) // chunk
    transport = b""
    for i in range(blocks):
        transport += oaep_decrypt(key, data[4 + i * k:4 + (i + 1) * k])
    assert len(transport) == length == 32
    return codec_decrypt(transport, data[4 + blocks * k:]), blocks


def rsa_codec_encrypt(key, plain):
    k = klen(key["n"])
    transport = os.urandom(32)
    chunk = k - 42
    out = struct.pack("<I", 32)
    for at in range(0, 32, chunk):
        out += oaep_encrypt(key, transport[at:at + chunk])
    return out + codec_encrypt(transport, plain)


def envelope_open(key, envelope, tag):
    n, = struct.unpack_from("<I", envelope, 0)
    password, blocks = rsa_codec_decrypt(key, envelope[4:4 + n])
    unicode = len(envelope) > 24 and envelope[-24:] == tag
    end = len(envelope) - (24 if unicode else 0)
    data = codec_decrypt(codec_key(password.decode("latin-1")), envelope[4 + n:end])
    return data, unicode, password.decode("latin-1"), blocks


def envelope_seal(key, data, unicode, tag):
    alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
    password = "".join(random.SystemRandom().choice(alphabet) for _ in range(35))
    block = rsa_codec_encrypt(key, password.encode("latin-1"))
    out = struct.pack("<I", len(block)) + block + codec_encrypt(codec_key(password), data)
    return out + (tag if unicode else b"")


# ---- keys from openssl genrsa ------------------------------------------------------------

def numbers_from_openssl(pem_path):
    text = subprocess.run(["openssl", "rsa", "-in", pem_path, "-text", "-noout"],
                          capture_output=True, text=True, check=True).stdout
    fields = {"modulus": "n", "privateExponent": "d", "prime1": "p", "prime2": "q",
              "exponent1": "dp", "exponent2": "dq", "coefficient": "qinv"}
    key = {}
    current = None
    for line in text.splitlines():
        m = re.match(r"^(\w+):\s*(.*)$", line)
        if m:
            current = fields.get(m.group(1))
            if m.group(1) == "publicExponent":
                key["e"] = int(m.group(2).split()[0])
            if current:
                key[current] = ""
            continue
        if current:
            key[current] += line.strip().replace(":", "")
    for name in fields.values():
        key[name] = int(key[name], 16)
    return key


def is_probable_prime(n, rounds=24):
    if n < 4:
        return n in (2, 3)
    if n % 2 == 0:
        return False
    d, s = n - 1, 0
    while d % 2 == 0:
        d //= 2
        s += 1
    rng = random.SystemRandom()
    for _ in range(rounds):
        a = rng.randrange(2, n - 1)
        x = pow(a, d, n)
        if x in (1, n - 1):
            continue
        for _ in range(s - 1):
            x = pow(x, 2, n)
            if x == n - 1:
                break
        else:
            return False
    return True


def check_private_key(key, size):
    """Every property a generated key must have; returns a list of the ones that fail."""
    from math import gcd
    p, q, n, d, e = key["p"], key["q"], key["n"], key["d"], key.get("e", 65537)
    lam = (p - 1) * (q - 1) // gcd(p - 1, q - 1)
    problems = []
    checks = [
        ("p prime", is_probable_prime(p)),
        ("q prime", is_probable_prime(q)),
        ("p bits", p.bit_length() == size // 2 + 2),
        ("q bits", q.bit_length() == size // 2 - 2),
        ("n = p q", n == p * q),
        ("n size", abs(n.bit_length() - size) <= 16),
        ("e d = 1 mod lambda", (e * d) % lam == 1),
        ("d below lambda", d < lam),
        ("d bits", d.bit_length() >= n.bit_length() // 4 + 4),
        ("dp", key["dp"] == d % (p - 1)),
        ("dq", key["dq"] == d % (q - 1)),
        ("qinv", (key["qinv"] * q) % p == 1 and key["qinv"] < p),
    ]
    for name, ok in checks:
        if not ok:
            problems.append(name)
    return problems


def key_json(key):
    return {name: format(value, "x") for name, value in key.items()
            if isinstance(value, int) and name not in ("version", "flags")}


def main():
    req = json.load(sys.stdin)
    op = req["op"]
    hx = lambda name: bytes.fromhex(req.get(name, ""))
    tag = hx("tag")
    out = {}
    if op == "mgf":
        out["mask"] = mgf(hx("seed"), req["length"]).hex()
    elif op == "oaep_encode":
        out["encoded"] = oaep_encode(req["k"], hx("message"), hx("seed")).hex()
    elif op == "read_block":
        data = hx("block")
        first, second, end = read_block(data)
        out = {"first": key_json(first), "second": key_json(second), "end": end,
               "versions": [first["version"], second["version"]],
               "flags": [first["flags"], second["flags"]],
               "lengths": [first["lengths"], second["lengths"]]}
    elif op == "check_private_block":
        first, second, _ = read_block(hx("block"))
        out["encryption"] = check_private_key(complete(first), req["bits"])
        out["signing"] = check_private_key(complete(second), req["bits"])
    elif op == "codec_open":
        first, _, _ = read_block(hx("private"))
        plain, blocks = rsa_codec_decrypt(complete(first), hx("data"))
        out = {"plain": plain.hex(), "blocks": blocks}
    elif op == "envelope_open":
        first, _, _ = read_block(hx("private"))
        data, unicode, password, blocks = envelope_open(complete(first), hx("data"), tag)
        out = {"data": data.hex(), "unicode": unicode, "password": password, "blocks": blocks}
    elif op == "envelope_seal":
        first, _, _ = read_block(hx("public"))
        out["envelope"] = envelope_seal(first, hx("data"), req["unicode"], tag).hex()
    elif op == "pss_verify":
        _, second, _ = read_block(hx("public"))
        out["valid"] = pss_verify(second, hx("document"), hx("signature"))
    elif op == "pss_sign":
        _, second, _ = read_block(hx("private"))
        salt = bytes.fromhex(req["salt"]) if "salt" in req else None
        out["signature"] = pss_sign(complete(second), hx("document"), salt).hex()
    elif op == "fingerprint":
        h = hashlib.md5(hx("block")).hexdigest().upper()
        out["fingerprint"] = "-".join(h[i:i + 4] for i in range(0, 32, 4))
    elif op == "block_from_openssl":
        # A private and a public block from two keys made by openssl genrsa.
        keys = [numbers_from_openssl(path) for path in req["pems"]]
        out["private"] = (write_record(keys[0], 13) + write_record(keys[1], 13)).hex()
        out["public"] = (write_record(keys[0], 3) + write_record(keys[1], 3)).hex()
    else:
        raise SystemExit("unknown op " + op)
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
