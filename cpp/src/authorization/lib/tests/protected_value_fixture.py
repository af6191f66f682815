#!/usr/bin/env python3
"""Enciphers a value the way protected stored values are stored, with tools
independent of the code under test: hashlib's PBKDF2 and the openssl command's
AES-256-CBC.

Standard input: a JSON object with the hex fields "passphrase", "salt" (8
bytes), "iv" (16 bytes) and "plaintext", and "separator" ("$" or "!").
Standard output: a JSON object with "stored" (the stored text) and the hex
fields "salt", "iv" and "ciphertext".
"""
import base64
import hashlib
import json
import subprocess
import sys


def main():
    request = json.load(sys.stdin)
    passphrase = bytes.fromhex(request["passphrase"])
    salt = bytes.fromhex(request["salt"])
    iv = bytes.fromhex(request["iv"])
    plaintext = bytes.fromhex(request["plaintext"])
    separator = request["separator"]

    key = hashlib.pbkdf2_hmac("sha256", passphrase, salt, 67, 80)[:32]
    ciphertext = subprocess.run(
        ["openssl", "enc", "-aes-256-cbc", "-K", key.hex(), "-iv", iv.hex()],
        input=plaintext, stdout=subprocess.PIPE, check=True).stdout

    stored = (separator + "1" + separator + base64.b64encode(salt).decode() + separator
              + base64.b64encode(iv + ciphertext).decode())
    json.dump({"stored": stored, "salt": salt.hex(), "iv": iv.hex(), "ciphertext": ciphertext.hex()},
              sys.stdout)


if __name__ == "__main__":
    main()
