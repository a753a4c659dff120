"""Writes the variant table of the thesaurus2 module as C string literals
in code page 949, from the UTF-8 group list beside it.

    variants_inc.py variants.txt variants.inc
"""
import sys


def main(src, dst):
    rows = []
    for number, line in enumerate(open(src, encoding="utf-8"), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        variants = line.split(" ")
        if not 2 <= len(variants) <= 6:
            sys.exit(f"{src}:{number}: a group has 2 to 6 variants")
        encoded = line.encode("cp949")
        if any(len(v.encode("cp949")) > 12 for v in variants):
            sys.exit(f"{src}:{number}: a variant is longer than 12 bytes")
        literal = "".join(f"\\x{b:02x}" for b in encoded)
        rows.append(f'    "{literal}",  // {line}\n')
    with open(dst, "w", encoding="utf-8") as out:
        out.write("// Written by variants_inc.py from variants.txt; do not edit.\n")
        out.writelines(rows)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
