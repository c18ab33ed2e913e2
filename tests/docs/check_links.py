#!/usr/bin/env python3
"""Every relative link of the README and the guides leads somewhere.

A link to a file must name a file of the repository; a link with an anchor must name a
heading of that file, spelled as GitHub spells a heading's anchor. Web links are left
alone. Usage: check_links.py REPOSITORY_ROOT
"""

import os
import re
import sys

# [text](target): the target up to the first blank or closing parenthesis.
LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^\s*(```|~~~)")


def markdown_files(root):
    found = [os.path.join(root, "README.md")]
    docs = os.path.join(root, "docs")
    if os.path.isdir(docs):
        found += sorted(
            os.path.join(docs, name) for name in os.listdir(docs) if name.endswith(".md")
        )
    return found


def prose_lines(path):
    """(line number, line) outside fenced and indented code blocks: links in code are
    not links. An indented block starts after a blank line and goes on while lines are
    indented by four blanks or blank."""
    with open(path, encoding="utf-8") as stream:
        lines = stream.read().split("\n")
    in_fence = in_indented = False
    previous_blank = True
    for number, line in enumerate(lines, start=1):
        blank = line.strip() == ""
        if FENCE.match(line):
            in_fence = not in_fence
        elif not in_fence:
            in_indented = line.startswith("    ") and (previous_blank or in_indented)
            if not in_indented:
                yield number, line
        previous_blank = blank


def anchor_of(heading):
    """GitHub's anchor: lower case, markup and punctuation dropped, blanks to hyphens."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading)  # a link keeps its text
    text = text.replace("`", "").replace("*", "").lower()
    text = "".join(c for c in text if c.isalnum() or c in " -_")
    return text.replace(" ", "-")


def anchors_of(path):
    anchors = set()
    seen = {}
    for _, line in prose_lines(path):
        match = HEADING.match(line)
        if not match:
            continue
        anchor = anchor_of(match.group(2))
        count = seen.get(anchor, 0)
        seen[anchor] = count + 1
        anchors.add(anchor if count == 0 else f"{anchor}-{count}")
    return anchors


def broken_links(root):
    faults = []
    anchor_cache = {}
    for path in markdown_files(root):
        shown = os.path.relpath(path, root)
        for number, line in prose_lines(path):
            # Inline code is no link either: `[x](y)` stays text.
            for target in LINK.findall(re.sub(r"`[^`]*`", "", line)):
                if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                    continue  # a web or mail address
                file_part, _, anchor = target.partition("#")
                linked = os.path.normpath(
                    os.path.join(os.path.dirname(path), file_part) if file_part else path
                )
                if not os.path.exists(linked):
                    faults.append(f"{shown}:{number}: '{target}': no file {os.path.relpath(linked, root)}")
                    continue
                if not anchor:
                    continue
                if not linked.endswith(".md"):
                    faults.append(f"{shown}:{number}: '{target}': an anchor into a file that is no guide")
                    continue
                if linked not in anchor_cache:
                    anchor_cache[linked] = anchors_of(linked)
                if anchor not in anchor_cache[linked]:
                    faults.append(
                        f"{shown}:{number}: '{target}': no heading '#{anchor}' in "
                        f"{os.path.relpath(linked, root)}"
                    )
    return faults


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().split("\n")[-1], file=sys.stderr)
        return 2
    root = sys.argv[1]
    faults = broken_links(root)
    for fault in faults:
        print(fault)
    files = markdown_files(root)
    print(f"{len(files)} files read, {len(faults)} broken links")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
