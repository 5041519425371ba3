#!/usr/bin/env python3
"""Fails when a test of the build has no time limit, or one above 900 s: a hang must fail
its own test by name instead of holding the whole run.
    ctest --show-only=json-v1 | tests/check_timeouts.py"""
import json
import sys

tests = json.load(sys.stdin).get("tests", [])
bad = []
for t in tests:
    limit = next((p["value"] for p in t.get("properties", []) if p["name"] == "TIMEOUT"), None)
    if limit is None or not 0 < float(limit) <= 900:
        bad.append(f"{t['name']}: TIMEOUT {limit}")
for line in bad:
    print(f"check_timeouts: {line}", file=sys.stderr)
sys.exit(1 if bad else 0)
