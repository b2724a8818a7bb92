"""One table from several compare_real.py --json results, one column per
interpreter.

    python3 bench/python/real_table.py build/real/*.json

"ratio" is the best peer's time over qarvo's (above 1: qarvo faster); the peers are
bytes.find, re.search, StringZilla's Str.find and hyperscan, whichever the
interpreter had.
"""

import sys

from matches_table import by_group, print_columns

MACHINE_WRITTEN = ("log", "csv", "json")
LATE = ("absent", "once", "last line")


def ratio(row):
    peers = [ns for name, ns in row["ns"].items() if not name.startswith("qarvo")]
    return min(peers) / row["ns"]["qarvo"]


def label(row):
    return f"{row['corpus']}, m = {row['needle_len']}, {row['size']} B"


def groups(rows):
    real = [r for r in rows if r["group"] == "real"]
    return {
        "all rows": rows,
        "100 KiB or more, absent or late": [
            r for r in real if r["size"] >= 100 * 1024 and r["corpus"].endswith(LATE)
        ],
        "100 KiB or more, common word early": [
            r for r in real if r["size"] >= 100 * 1024 and r["corpus"].endswith("common")
        ],
        "constructed": [r for r in rows if r["group"] != "real"],
        "32 B and 1 KiB": [r for r in real if r["size"] <= 1024],
        "machine-written: logs, CSV, JSON": [
            r for r in real if r["corpus"].split()[0] in MACHINE_WRITTEN
        ],
    }


def summary(result):
    rows = [r for r in result["rows"] if "qarvo" in r["ns"]]
    return by_group(groups(rows), ratio, label)


def main():
    print_columns(sys.argv[1:], summary)


if __name__ == "__main__":
    main()
