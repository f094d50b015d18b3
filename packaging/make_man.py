#!/usr/bin/env python3
"""Writes a program's manual page from its own --help output, so the page cannot drift from it.

usage: make_man.py PROGRAM --name NAME --summary TEXT --version V --doc-dir DIR -o PAGE
                   [--package P] [--subcommands] [--see-also NAME...]

The help texts follow one loose layout: a "usage:" synopsis, a description with option lines
("  --opt ARG   what it does"), and labelled parts ("environment:", "exit codes:", "example:",
"faults:", "trusted keys:"). Each part becomes its section; with --subcommands, every
"NAME COMMAND ..." synopsis line is asked for "NAME COMMAND --help" and its text goes to COMMANDS.
"""
import argparse
import gzip
import re
import subprocess
import sys

# Label at the start of a line -> the section its text belongs to.
LABELS = {
    "environment": "ENVIRONMENT",
    "exit codes": "EXIT STATUS",
    "example": "EXAMPLES",
    "examples": "EXAMPLES",
    "faults": "OPTIONS",
    "trusted keys": "FILES",
}
LABEL_RE = re.compile(r"^(" + "|".join(sorted(LABELS, key=len, reverse=True)) + r"):\s*(.*)$", re.I)
# "  TERM   text": an option, a variable or an exit code with its meaning.
ITEM_RE = re.compile(r"^( {1,8})(\S(?:.*?\S)?) {2,}(\S.*)$")
ITEM_TERM_RE = re.compile(r"^(-|[A-Z][A-Z0-9_]*=|[A-Z][A-Z0-9_]+$|\d+$)")
# An exit code may be followed by one space only ("  65 headless: ...").
CODE_RE = re.compile(r"^( {1,8})(\d+) +(\S.*)$")
MORE_RE = re.compile(r"^More in (README\.md), section \"(.*)\"\.$")


def split_item(line, text_column=0):
    """(indent, term, text) of an item line, or None."""
    match = ITEM_RE.match(line) or CODE_RE.match(line)
    if match and ITEM_TERM_RE.match(match.group(2)):
        return match.groups()
    # An option so long that one space is left before the column of the others' text.
    if text_column and re.match(r"^ {1,8}-", line) and len(line) > text_column and \
            line[text_column - 1] == " " and line[text_column] != " ":
        indent = len(line) - len(line.lstrip())
        return line[:indent], line[indent:text_column].strip(), line[text_column:]
    return None


def run_help(argv):
    result = subprocess.run(argv + ["--help"], capture_output=True, text=True, timeout=30)
    if result.returncode != 0:
        sys.exit("make_man: %s --help ended with %d" % (" ".join(argv), result.returncode))
    return result.stdout


def escape(text):
    text = text.replace("\\", "\\e")
    # Options are written with real minus signs so that they can be copied from the page.
    text = re.sub(r"(?<![\w.])-[\w-]*", lambda m: m.group(0).replace("-", "\\-"), text)
    if text.startswith((".", "'")):
        text = "\\&" + text
    return text


class Roff(str):
    """A line that is already roff, written as it is."""


class Section:
    """Paragraphs and tagged items in the order the help gives them."""

    def __init__(self):
        self.text_column = 0  # where the text of the option lines starts
        self.blocks = []  # ("para", [lines]) | ("item", term, [lines]) | ("verbatim", [lines])

    def add_line(self, line, verbatim=False):
        if verbatim:
            if not self.blocks or self.blocks[-1][0] != "verbatim":
                self.blocks.append(("verbatim", []))
            self.blocks[-1][1].append(line.rstrip())
            return
        item = split_item(line, self.text_column)
        if item:
            self.blocks.append(("item", item[1], [item[2]], len(item[0])))
            if item[1].startswith("-"):
                self.text_column = len(line) - len(item[2])
            return
        stripped = line.strip()
        if not stripped:
            self.blocks.append(("break",))
            return
        indent = len(line) - len(line.lstrip())
        last = self.blocks[-1] if self.blocks else None
        if last and last[0] == "item" and indent > last[3]:
            last[2].append(stripped)
        elif last and last[0] == "para":
            last[1].append(stripped)
        else:
            self.blocks.append(("para", [stripped]))

    def continues_item(self, line):
        """True when LINE is indented below the item that ends this section."""
        last = self.blocks[-1] if self.blocks else None
        indent = len(line) - len(line.lstrip())
        return bool(line.strip()) and last is not None and last[0] == "item" and indent > last[3]

    def empty(self):
        return all(block[0] == "break" for block in self.blocks)

    def render(self):
        out = []
        for block in self.blocks:
            if block[0] == "para":
                out += [".PP"] + [escape(line) for line in block[1]]
            elif block[0] == "item":
                # Only the first line after .TP is the tag; further synopsis lines open the text.
                terms = ["\\fB%s\\fR" % escape(term) for term in block[1].split("\n")]
                out += [".TP", terms[0]] + [line for term in terms[1:] for line in (term, ".br")]
                out += [line if isinstance(line, Roff) else escape(line) for line in block[2]]
            elif block[0] == "verbatim":
                lines = block[1]
                while lines and not lines[0].strip():
                    lines = lines[1:]
                base = min((len(l) - len(l.lstrip()) for l in lines if l.strip()), default=0)
                out += [".PP", ".nf", ".RS 4"] + [escape(l[base:]) for l in lines] + [".RE", ".fi"]
        return out


def parse(text, name):
    """Splits one help text into its synopsis lines and its sections."""
    lines = text.splitlines()
    synopsis, sections, see_also = [], {}, []
    i = 0
    if lines and lines[0].startswith("usage:"):
        first = lines[0][len("usage:"):].strip()
        if first:
            synopsis.append(first)
        i = 1
        while i < len(lines) and lines[i][:1] == " ":
            stripped = lines[i].strip()
            if stripped.startswith(name + " "):
                synopsis.append(stripped)
            elif stripped.startswith("[") and synopsis:
                synopsis[-1] += " " + stripped
            else:
                break
            i += 1
    current = "DESCRIPTION"
    in_options = False
    for line in lines[i:]:
        label = LABEL_RE.match(line)
        more = MORE_RE.match(line.strip())
        if label:
            current = LABELS[label.group(1).lower()]
            rest = label.group(2)
            if current == "EXAMPLES":
                sections.setdefault(current, Section()).blocks.append(("verbatim", []))
            if rest:
                # Kept at its column, so that the lines below it stay aligned with it.
                rest = " " * (len(line) - len(rest)) + rest
                sections.setdefault(current, Section()).add_line(rest, current == "EXAMPLES")
            continue
        if more:
            see_also.append(more.groups())
            continue
        if "reads no environment variables" in line:
            sections.setdefault("ENVIRONMENT", Section()).add_line(line.strip())
            continue
        target = current
        if current == "DESCRIPTION":
            options = sections.get("OPTIONS")
            item = split_item(line, options.text_column if options else 0)
            if item and item[1].startswith("-"):
                target = "OPTIONS"
            elif in_options and options.continues_item(line):
                target = "OPTIONS"
        in_options = target == "OPTIONS"
        sections.setdefault(target, Section()).add_line(line, target == "EXAMPLES")
    return synopsis, sections, see_also


def subcommand_sections(program, name, synopsis):
    """One tagged item a command: its synopsis lines and what its own --help says of it."""
    section, seen = Section(), set()
    for line in synopsis:
        words = line.split()
        if len(words) < 2 or words[0] != name or words[1] in seen:
            continue
        seen.add(words[1])
        sub_synopsis, sub_sections, _ = parse(run_help([program, words[1]]), name)
        body = []
        for title in ("DESCRIPTION", "OPTIONS"):
            for block in sub_sections.get(title, Section()).blocks:
                if block[0] == "para":
                    body += block[1]
                elif block[0] == "item":
                    body += [Roff(".br"), Roff("\\fB%s\\fR" % escape(block[1]))] + block[2]
        section.blocks.append(("item", "\n".join(sub_synopsis) or line, body, 0))
    return section


def page(args, text):
    synopsis, sections, see_also = parse(text, args.name)
    if args.subcommands:
        sections["COMMANDS"] = subcommand_sections(args.program, args.name, synopsis)
    options = sections.setdefault("OPTIONS", Section())
    listed = " ".join(block[1] for block in options.blocks if block[0] == "item")
    if "--help" not in listed:
        options.blocks.append(("item", "--help, -h", ["print the help text and exit with code 0"], 0))
    if "--version" not in listed:
        options.blocks.append(("item", "--version", ["print the kit's version and exit with code 0"], 0))
    files = sections.setdefault("FILES", Section())
    files.blocks.append(("item", args.doc_dir + "/README.md",
                         ["the kit's user documentation" +
                          "".join(', section "%s"' % s for _, s in see_also)], 0))

    out = ['.\\" Made from "%s --help" by make_man.py; edit the help text, not this page.' % args.name,
           # No hyphenation: names of variables and options stay whole, as typed.
           '.TH %s 1 "" "%s %s" "User Commands"' % (args.name.upper(), args.package, args.version),
           ".nh", ".SH NAME", "%s \\- %s" % (escape(args.name), escape(args.summary)), ".SH SYNOPSIS"]
    for n, line in enumerate(synopsis):
        if n:
            out.append(".br")
        words = line.split(" ", 1)
        out.append("\\fB%s\\fR %s" % (escape(words[0]), escape(words[1]) if len(words) > 1 else ""))
    order = ["DESCRIPTION", "COMMANDS", "OPTIONS", "ENVIRONMENT", "EXIT STATUS", "EXAMPLES", "FILES"]
    for title in order:
        section = sections.get(title)
        if section is None or section.empty():
            continue
        out.append(".SH " + title)
        out += section.render()
    out += [".SH SEE ALSO"]
    out += [", ".join("\\fB%s\\fR(1)" % other for other in args.see_also if other != args.name)]
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--name", required=True)
    parser.add_argument("--summary", required=True)
    parser.add_argument("--package", default="navkit")
    parser.add_argument("--version", required=True)
    parser.add_argument("--doc-dir", required=True)
    parser.add_argument("--subcommands", action="store_true")
    parser.add_argument("--see-also", nargs="*", default=[])
    parser.add_argument("-o", dest="out", required=True)
    args = parser.parse_args()
    text = page(args, run_help([args.program]))
    data = text.encode()
    if args.out.endswith(".gz"):
        # No name and no time in the header: the same help makes the same bytes.
        with open(args.out, "wb") as raw:
            with gzip.GzipFile(filename="", mode="wb", fileobj=raw, compresslevel=9, mtime=0) as out:
                out.write(data)
    else:
        with open(args.out, "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
