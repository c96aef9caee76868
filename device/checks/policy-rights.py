#!/usr/bin/python3
"""Whether a binary SELinux policy grants each right on stdin, one
"SOURCE TARGET CLASS PERMISSION" a line: an allow rule whose source and
target match the types (directly or through an attribute) with the
permission. The policy is loaded once (sesearch would load it for every
line). A source or target that is an attribute is refused: a binary policy
expands some attributes away (hal_*_client), and a query of an empty one
matches any rule. Prints one line per right not granted; exits 1 if any.

Usage: device/checks/policy-rights.py POLICY <RIGHTS
(Debian's setools lives in the system Python, hence /usr/bin/python3.)
"""
import sys

import setools


def main(path):
    policy = setools.SELinuxPolicy(path)
    types = {str(t) for t in policy.types()}
    faults = []
    for line in sys.stdin:
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        source, target, tclass, perm = words
        unknown = [name for name in (source, target) if name not in types]
        if unknown:
            faults.append("%s is not a type of the policy (an attribute, or misspelt)" % " and ".join(unknown))
            continue
        query = setools.TERuleQuery(policy, ruletype=["allow"], source=source, target=target,
                                    tclass=[tclass], perms=[perm])
        if not any(True for _ in query.results()):
            faults.append("%s may not %s %s:%s" % (source, perm, target, tclass))
    for fault in faults:
        print("sepolicy: " + fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
