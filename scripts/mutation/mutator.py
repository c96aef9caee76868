#!/usr/bin/env python3
"""A rule-based source mutator: every match of every rule on every line of
code makes one mutant, a copy of the file with that one change.

    mutator.py SOURCE --rules RULES --mutant-dir DIR

writes DIR/<name>.mutant.<n><ext> and prints one line per mutant. Rules are
read from RULES (see cpp.rules for the format). Comments and the insides of
string and character literals are never mutated.
"""

import argparse
import os
import re
import sys


class Rule:
    def __init__(self, pattern, replacement, origin):
        self.pattern = re.compile(pattern)
        self.replacement = replacement
        self.skip = replacement == "DO_NOT_MUTATE"
        self.origin = origin


def load_rules(path):
    rules = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            text = line.rstrip("\n")
            if not text.strip() or text.startswith("# ") or text == "#":
                continue
            if text.endswith(" ==>"):
                pattern, replacement = text[: -len(" ==>")], ""
            elif " ==> " in text:
                pattern, replacement = text.split(" ==> ", 1)
            else:
                raise ValueError(f"{path}:{number}: no ' ==> ' in rule")
            try:
                rules.append(Rule(pattern, replacement, f"{os.path.basename(path)}:{number}"))
            except re.error as e:
                raise ValueError(f"{path}:{number}: {e}") from e
    return rules


def code_masks(lines):
    """Per line, the text with comments and literal contents blanked (same
    length), so that positions match the original line."""
    masks = []
    in_block = False
    for line in lines:
        out = []
        i = 0
        n = len(line)
        while i < n:
            c = line[i]
            if in_block:
                if line.startswith("*/", i):
                    out.append("  ")
                    i += 2
                    in_block = False
                else:
                    out.append(" ")
                    i += 1
                continue
            if line.startswith("//", i):
                out.append(" " * (n - i))
                break
            if line.startswith("/*", i):
                out.append("  ")
                i += 2
                in_block = True
                continue
            if c in "\"'":
                # Keep the quotes, blank the contents.
                out.append(c)
                i += 1
                while i < n and line[i] != c:
                    if line[i] == "\\" and i + 1 < n:
                        out.append("  ")
                        i += 2
                    else:
                        out.append(" ")
                        i += 1
                if i < n:
                    out.append(c)
                    i += 1
                continue
            out.append(c)
            i += 1
        masks.append("".join(out))
    return masks


def mutants_of(text, rules):
    """Yields (line number, original line, mutated line, rule origin)."""
    lines = text.split("\n")
    masks = code_masks(lines)
    for index, (line, mask) in enumerate(zip(lines, masks)):
        if not mask.strip():
            continue
        if any(r.skip and r.pattern.search(mask) for r in rules):
            continue
        seen = set()
        blanked = {k for k, (a, b) in enumerate(zip(line, mask)) if a != b}
        for rule in rules:
            if rule.skip:
                continue
            for m in rule.pattern.finditer(mask):
                if any(k in blanked for k in range(m.start(), m.end())):
                    continue
                mutated = line[: m.start()] + m.expand(rule.replacement) + line[m.end():]
                if mutated == line or mutated in seen:
                    continue
                seen.add(mutated)
                yield index + 1, line, mutated, rule.origin


def write_mutants(source, rules, mutant_dir):
    with open(source, encoding="utf-8") as f:
        text = f.read()
    lines = text.split("\n")
    base, ext = os.path.splitext(os.path.basename(source))
    os.makedirs(mutant_dir, exist_ok=True)
    written = []
    for count, (number, _, mutated, origin) in enumerate(mutants_of(text, rules), 1):
        copy = list(lines)
        copy[number - 1] = mutated
        path = os.path.join(mutant_dir, f"{base}.mutant.{count}{ext}")
        with open(path, "w", encoding="utf-8") as f:
            f.write("\n".join(copy))
        written.append((path, number, origin))
    return written


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("source")
    parser.add_argument("--rules", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "cpp.rules"))
    parser.add_argument("--mutant-dir", required=True)
    args = parser.parse_args()
    try:
        rules = load_rules(args.rules)
    except ValueError as e:
        print(f"mutator.py: {e}", file=sys.stderr)
        return 2
    for path, number, origin in write_mutants(args.source, rules, args.mutant_dir):
        print(f"{path}: line {number} ({origin})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
