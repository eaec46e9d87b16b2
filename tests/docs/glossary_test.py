"""The glossary that opens codec/decoder_blocks.h and the one in
docs/INTERNALS.md give the same words the same meanings.

    glossary_test.py SOURCE_DIR"""
import re
import sys


def from_header(path):
    text = open(path, encoding="utf-8").read()
    block = text[text.index("// The words for pieces of work"):text.index("#pragma once")]
    entries = []
    for line in block.splitlines()[1:]:
        line = line[2:]
        if re.match(r"^   \S", line):
            term, meaning = re.match(r"^   (\S.*?)\s{2,}(\S.*)$", line).groups()
            entries.append([term, meaning])
        elif re.match(r"^ {4,}\S", line):
            entries[-1][1] += " " + line.strip()
    return [tuple(entry) for entry in entries]


def from_document(path):
    text = open(path, encoding="utf-8").read()
    section = text[text.index("## Words"):]
    section = section[:section.index("\n## ", 1)]
    rows = [line for line in section.splitlines() if line.startswith("| ")][1:]
    return [tuple(cell.strip() for cell in row.strip("|").split("|")) for row in rows]


def main():
    source = sys.argv[1]
    header = from_header(f"{source}/codec/decoder_blocks.h")
    document = from_document(f"{source}/docs/INTERNALS.md")
    if header != document:
        for pair in zip(header, document):
            if pair[0] != pair[1]:
                print(f"codec/decoder_blocks.h: {pair[0]}\ndocs/INTERNALS.md:     {pair[1]}")
        print(f"{len(header)} words in the header, {len(document)} in the document")
        sys.exit(1)


if __name__ == "__main__":
    main()
