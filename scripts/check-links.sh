#!/usr/bin/env bash
# Checks the links of the project's Markdown before a reader meets a dead one: every relative link
# and #anchor in ROOT/README.md and ROOT/docs/*.md, and in every Markdown file inside ROOT that
# they link to. A linked file must exist inside ROOT; an anchor must name a heading of its file as
# GitHub makes them (lower case, punctuation dropped, each space a '-', "-1", "-2"... for repeats).
#   scripts/check-links.sh [--external] ROOT
# Prints each broken link as FILE:LINE and exits 1; exits 0 quietly when every link holds. Nothing
# is fetched: links with a scheme (https:, mailto:) are not checked, only listed with --external.
set -euo pipefail
external=0
if [ "${1:-}" = "--external" ]; then
  external=1
  shift
fi
if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "usage: check-links.sh [--external] ROOT (a directory holding README.md or docs/*.md)" >&2
  exit 2
fi
exec python3 - "$1" "$external" <<'PYTHON'
import collections
import glob
import os
import re
import sys
import urllib.parse

root = os.path.realpath(sys.argv[1])
list_external = sys.argv[2] == "1"

FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})")
ATX = re.compile(r"^ {0,3}(#{1,6})(?:[ \t]+(.*?))?(?:[ \t]+#+)?[ \t]*$")
SETEXT = re.compile(r"^ {0,3}(=+|-+)[ \t]*$")
CODE_SPAN = re.compile(r"(`+)(.+?)\1")
INLINE = re.compile(
    r"\]\(\s*(<[^>\n]*>|[^()\s]*(?:\([^()\s]*\)[^()\s]*)*)"
    r"(?:\s+(?:\"[^\"]*\"|'[^']*'|\([^)]*\)))?\s*\)")
DEFINITION = re.compile(r"^ {0,3}\[([^\]]+)\]:\s*(<[^>]*>|\S+)")
FULL_REFERENCE = re.compile(r"(?<![\]\\])\[([^\]]+)\]\[([^\]]*)\]")
AUTOLINK = re.compile(r"<([a-zA-Z][a-zA-Z0-9+.-]*:[^\s<>]*)>")
HTML_ANCHOR = re.compile(r"<a\s[^>]*\b(?:name|id)=\"([^\"]+)\"", re.IGNORECASE)
SCHEME = re.compile(r"^(?:[a-zA-Z][a-zA-Z0-9+.-]*:|//)")
LINE_ANCHOR = re.compile(r"^L[0-9]+(?:-L[0-9]+)?$")


def prose_lines(text):
    """Yields (line number, line) for the lines outside fenced and indented code blocks."""
    fence = None
    previous_blank = True
    in_indented = False
    for number, line in enumerate(text.split("\n"), 1):
        if fence:
            if re.match(r"^ {0,3}" + re.escape(fence[0]) + "{" + str(len(fence)) + r",}\s*$",
                        line):
                fence = None
            previous_blank = False
            continue
        opened = FENCE.match(line)
        if opened:
            fence = opened.group(1)
            continue
        blank = line.strip() == ""
        indented = line.startswith("    ") or line.startswith("\t")
        if indented and (previous_blank or in_indented) and not blank:
            in_indented = True
            previous_blank = False
            continue
        if not blank:
            in_indented = False
        previous_blank = blank
        yield number, line


def heading_text(raw):
    """The text GitHub renders for a heading's source: links as their text, no markup."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", raw)
    text = re.sub(r"<[^>]+>", "", text)
    text = re.sub(r"(?<!\w)_(.+?)_(?!\w)", r"\1", text)
    return text


def slug(text):
    text = heading_text(text).strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


class Page:
    def __init__(self, path):
        self.path = path
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        self.anchors = set()
        self.links = []  # (line number, target)
        self.references = []  # (line number, label)
        self.definitions = set()
        seen = collections.Counter()
        previous = None  # the line before, when it can be a setext heading's text
        for number, line in prose_lines(text):
            for name in HTML_ANCHOR.findall(line):
                self.anchors.add(name)
            heading = ATX.match(line)
            underline = SETEXT.match(line)
            title = None
            if heading:
                title = heading.group(2) or ""
            elif underline and previous is not None:
                title = previous
            if title is not None:
                base = slug(title)
                anchor = base if seen[base] == 0 else "%s-%d" % (base, seen[base])
                seen[base] += 1
                self.anchors.add(anchor)
            stripped = line.strip()
            previous = stripped if (stripped and not heading and not stripped.startswith(
                ("|", "- ", "* ", ">")) and not underline) else None
            line = CODE_SPAN.sub("", line)
            definition = DEFINITION.match(line)
            if definition:
                self.definitions.add(definition.group(1).strip().lower())
                self.links.append((number, definition.group(2)))
                continue
            for target in INLINE.findall(line):
                self.links.append((number, target))
            for target in AUTOLINK.findall(line):
                self.links.append((number, target))
            for label, reference in FULL_REFERENCE.findall(line):
                self.references.append((number, (reference or label).strip().lower()))


def shown(path):
    return os.path.relpath(path, root)


pages = {}  # every file read, by its real path


def page_of(path):
    if path not in pages:
        pages[path] = Page(path)
    return pages[path]


checked = set()
queue = [os.path.join(root, "README.md")] + sorted(glob.glob(os.path.join(root, "docs", "*.md")))
queue = [p for p in queue if os.path.isfile(p)]
if not queue:
    print("check-links.sh: %s holds neither README.md nor docs/*.md" % root, file=sys.stderr)
    sys.exit(2)
broken = []
externals = []
while queue:
    path = os.path.realpath(queue.pop(0))
    if path in checked:
        continue
    checked.add(path)
    page = page_of(path)
    for number, label in page.references:
        if label not in page.definitions:
            broken.append((len(checked), number,
                           "%s:%d: [%s]: no such link reference" % (shown(path), number, label)))
    for number, target in page.links:
        if target.startswith("<") and target.endswith(">"):
            target = target[1:-1]
        if SCHEME.match(target):
            externals.append("%s:%d: %s" % (shown(path), number, target))
            continue
        where, _, anchor = target.partition("#")
        where = urllib.parse.unquote(where.partition("?")[0])
        anchor = urllib.parse.unquote(anchor)
        if where == "":
            linked = path
        elif where.startswith("/"):
            linked = os.path.join(root, where.lstrip("/"))
        else:
            linked = os.path.join(os.path.dirname(path), where)
        linked = os.path.realpath(linked)
        problem = None
        if linked != root and not linked.startswith(root + os.sep):
            problem = "outside %s" % root
        elif not os.path.exists(linked):
            problem = "no such file or directory"
        elif anchor:
            if linked.endswith(".md") and os.path.isfile(linked):
                if anchor not in page_of(linked).anchors:
                    problem = "no heading makes the anchor #%s in %s" % (anchor, shown(linked))
            elif os.path.isdir(linked) or not LINE_ANCHOR.match(anchor):
                problem = "#%s: only Markdown headings and line numbers (#L10) are anchors" % anchor
        if problem:
            broken.append((len(checked), number,
                           "%s:%d: %s: %s" % (shown(path), number, target, problem)))
        elif linked.endswith(".md") and os.path.isfile(linked) and linked not in checked:
            queue.append(linked)
if list_external:
    for line in externals:
        print("external (not fetched): " + line)
for _, _, line in sorted(broken):
    print(line)
sys.exit(1 if broken else 0)
PYTHON
