#!/usr/bin/env python3
"""Makes an HS512 compact JSON Web Signature with python3's hmac, as a
reference independent of the code under test.

Standard input: a JSON object with "secret" (the Base64 text of the key) and
"payload" (hex of the payload bytes). Standard output: the token.
"""
import base64
import hashlib
import hmac
import json
import sys


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def main():
    request = json.load(sys.stdin)
    key = base64.b64decode(request["secret"])
    payload = bytes.fromhex(request["payload"])
    header = json.dumps({"alg": "HS512", "typ": "JWT"}, separators=(",", ":"), sort_keys=True).encode()
    signing_input = b64url(header) + "." + b64url(payload)
    signature = hmac.new(key, signing_input.encode(), hashlib.sha512).digest()
    sys.stdout.write(signing_input + "." + b64url(signature))


if __name__ == "__main__":
    main()
