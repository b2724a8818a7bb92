"""One table from several compare_byte_sets.py --json results, one column per
interpreter.

    python3 bench/python/byte_sets_table.py build/byte_sets/*.json

"ratio" is the best peer's time over qarvo's (above 1: qarvo faster); the peers are
StringZilla's find_first_of / find_first_not_of, re.search with a character class,
and for sets of up to four bytes a loop of bytes.find over the members.
"""

import sys

from matches_table import by_group, print_columns, ratio


def label(row):
    return f"{row['operation']}, {row['corpus']}, {row['members']} bytes, {row['size']} B"


def summary(result):
    rows = result["rows"]
    out = {
        "peers timed": ", ".join(
            sorted({n for r in rows for n in r["times_ns"] if not n.startswith("qarvo")})
        )
    }
    groups = {"all rows": rows}
    for members in sorted({r["members"] for r in rows if r["operation"] == "find_any"}):
        groups[f"find_any, {members} bytes"] = [
            r for r in rows if r["operation"] == "find_any" and r["members"] == members
        ]
    groups["find_not_any"] = [r for r in rows if r["operation"] == "find_not_any"]
    out.update(by_group(groups, ratio, label))
    return out


def main():
    print_columns(sys.argv[1:], summary)


if __name__ == "__main__":
    main()
