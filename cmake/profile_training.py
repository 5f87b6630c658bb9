#!/usr/bin/env python3
"""Training run for the profile-guided release build (cmake/ProfileTraining.cmake).

    python3 cmake/profile_training.py ICXML WORK_DIR

Writes a few documents of the kinds the tool meets (records under a DTD with
IDs, references and entities; elements made of attributes; long prose in
UTF-8; deep nesting) into WORK_DIR, and runs ICXML check, validate and
format on each. The instrumented ICXML records which branches these runs
take; the optimised build lays out its code for them. The documents are the
same on every run (a fixed seed), so two builds of one source get one profile.
Exit status: 0, or 1 when a run of ICXML failed.
"""
import pathlib
import random
import subprocess
import sys

WORDS = ("harbour light keeper storm ledger north tide lamp signal coast reef "
         "chart rope bell winter island beacon fog lantern night crew wreck "
         "channel mile gull shore watch current anchor cape").split()


def prose(rng, n):
    return " ".join(rng.choice(WORDS) for _ in range(n))


def records(rng, count):
    out = ['<?xml version="1.0" encoding="ISO-8859-1"?>\n<!DOCTYPE log [\n'
           '<!ENTITY org "Coastal Light Board">\n<!ENTITY sep "&#183;">\n'
           '<!ENTITY stamp "<em>logged</em> for the &org;">\n'
           '<!ELEMENT log (entry+)>\n'
           '<!ELEMENT entry (date, keeper, (note | alarm)*, weather?)>\n'
           '<!ATTLIST entry id ID #REQUIRED after IDREF #IMPLIED\n'
           '                kind (routine | storm | repair) "routine" by CDATA #FIXED "&org;">\n'
           '<!ELEMENT date (#PCDATA)>\n<!ELEMENT keeper (#PCDATA)>\n'
           '<!ELEMENT note (#PCDATA | em | ref)*>\n<!ELEMENT em (#PCDATA)>\n'
           '<!ELEMENT ref EMPTY>\n<!ATTLIST ref to IDREFS #REQUIRED>\n'
           '<!ELEMENT alarm EMPTY>\n<!ATTLIST alarm level NMTOKEN #REQUIRED>\n'
           '<!ELEMENT weather (#PCDATA)>\n]>\n<log>\n']
    for i in range(1, count + 1):
        after = f' after="e{rng.randrange(1, i)}"' if i > 1 and rng.random() < 0.5 else ""
        kind = f' kind="{rng.choice(("storm", "repair"))}"' if rng.random() < 0.3 else ""
        out.append(f'<entry id="e{i}"{after}{kind}>\n  <date>19{rng.randrange(10, 99)}-0{rng.randrange(1, 9)}'
                   f'-1{rng.randrange(0, 9)}</date>\n  <keeper>{prose(rng, 2)}</keeper>\n')
        for _ in range(rng.randrange(0, 4)):
            if rng.random() < 0.7:
                out.append(f'  <note>{prose(rng, 8)} &amp; &org; &sep; <em>{prose(rng, 2)}</em> '
                           f'{prose(rng, 5)}&#46; <ref to="e{rng.randrange(1, i + 1)}"/> &stamp;</note>\n')
            else:
                out.append(f'  <alarm level="{rng.randrange(1, 6)}"/>\n')
        if rng.random() < 0.5:
            out.append(f'  <weather>{prose(rng, 4)} &lt; 3 knots</weather>\n')
        out.append("</entry>\n")
    out.append("</log>\n")
    return "".join(out)


def attributes(rng, count):
    out = ['<?xml version="1.0"?>\n<!DOCTYPE track [\n<!ELEMENT track (fix*)>\n<!ELEMENT fix EMPTY>\n'
           '<!ATTLIST fix n ID #REQUIRED lat CDATA #REQUIRED lon CDATA #REQUIRED\n'
           '              src (gps | radar | sight) "gps" q NMTOKEN #IMPLIED\n'
           '              t CDATA #IMPLIED prev IDREF #IMPLIED>\n]>\n<track>\n']
    for i in range(1, count + 1):
        attrs = [f'n="f{i}"', f'lat="{rng.uniform(-90, 90):.5f}"', f'lon="{rng.uniform(-180, 180):.5f}"']
        optional = [f'src="{rng.choice(("radar", "sight", "gps"))}"', f'q="{rng.randrange(100)}"',
                    f't="2026-{rng.randrange(1, 12):02}-{rng.randrange(1, 28):02}T12:00:00Z"',
                    f'prev="f{max(1, i - 1)}"']
        attrs += rng.sample(optional, rng.randrange(len(optional) + 1))
        rng.shuffle(attrs)
        out.append(f'<fix {" ".join(attrs)}/>\n')
    out.append("</track>\n")
    return "".join(out)


def text(rng, count):
    out = ['<?xml version="1.0" encoding="UTF-8"?>\n<book>\n']
    for i in range(count):
        out.append(f'<chapter><title>Chapter {i}: {prose(rng, 3)}</title>\n')
        for _ in range(rng.randrange(3, 9)):
            out.append(f"<p>{prose(rng, 60)} \u00e9t\u00e9 \u2014 {prose(rng, 40)}</p>\n")
        out.append("<!-- end of chapter -->\n<![CDATA[ a <literal> block ]]>\n</chapter>\n")
    out.append("</book>\n")
    return "".join(out)


def deep(rng, depth):
    return ('<?xml version="1.0"?>\n' + "".join(f'<d n="{i}">' for i in range(depth)) + prose(rng, 5)
            + "</d>" * depth + "\n")


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: profile_training.py ICXML WORK_DIR")
    icxml, work = sys.argv[1], pathlib.Path(sys.argv[2])
    work.mkdir(parents=True, exist_ok=True)
    rng = random.Random(1859)
    # name, text, encoding, whether it has a DTD to validate against
    documents = [
        ("records.xml", records(rng, 12000), "latin-1", True),
        ("attributes.xml", attributes(rng, 30000), "ascii", True),
        ("text.xml", text(rng, 600), "utf-8", False),
        ("deep.xml", deep(rng, 400), "ascii", False),
    ]
    failed = False
    for name, body, encoding, has_dtd in documents:
        path = work / name
        path.write_text(body, encoding=encoding)
        commands = [["check"], ["format", "-o", str(work / ("formatted-" + name))]]
        if has_dtd:
            commands.append(["validate"])
        for command in commands:
            run = subprocess.run([icxml, *command, str(path)], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE, text=True)
            if run.returncode != 0:
                failed = True
                print(f"profile_training: icxml {command[0]} {path} failed: {run.stderr.strip()}", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
