#!/usr/bin/env python3
"""Helpers of bench/search: corpus generators, the result table and the grep cross-check.

bench/search calls this with a sub-command; nothing here is meant to be run by hand,
though every sub-command prints its usage on bad arguments.

  gen-small DIR FILES RARE     a tree of FILES small files under DIR (created, must not exist)
  gen-big FILE BYTES RARE      one text file of about BYTES bytes
  gen-czech FILE BYTES TEXT    one file of Czech prose of about BYTES bytes, TEXT (lower
                               case) on one line in 200, in one of four casings
  gen-empty DIR FILES          one folder DIR (created, must not exist) of FILES empty files
  listing-table RESULTS.tsv    bench/listing's table: each command's median, peak memory and
                               trawlet-cli's ratios against it
  table RESULTS.tsv HAS_J      the table of medians and ratios, as Markdown (HAS_J: 1 when
                               trawlet-cli takes -j, else its "-j1" figures are its default's)
  scaling RESULTS.tsv HAS_J N...   seconds and ratios at each thread count N
  cold-table RESULTS.tsv HAS_J the first search on a cold page cache
  check CLI DIR TEXT           trawlet-cli's (file, line) pairs against grep's
"""

import os
import statistics
import subprocess
import sys

# Words of the generated corpora: C-like text, so that the queries chosen from the kernel
# tree ("static", "error" in every case) hit about as often as they do there.
VOCAB = [
    b"int", b"static", b"return", b"struct", b"void", b"if", b"else", b"for", b"while",
    b"const", b"unsigned", b"long", b"char", b"error", b"Error", b"ERROR", b"err", b"device",
    b"dev", b"buffer", b"count", b"value", b"index", b"node", b"list", b"lock", b"unlock",
    b"free", b"alloc", b"size", b"len", b"data", b"ptr", b"flags", b"state", b"result",
    b"status", b"retval", b"handle", b"queue", b"table", b"=", b"==", b"(", b")", b"{", b"}",
    b"0", b"1", b"NULL", b";", b"->", b"&&", b"||", b"+", b"-", b"*", b"/* note */",
]


class Lcg:
    """A fixed 64-bit linear congruential generator: the corpora are the same on every
    machine and every Python, which the random module does not promise."""

    def __init__(self, seed):
        self.state = (seed * 0x9E3779B97F4A7C15 + 0x632BE59BD9B4E019) & (2**64 - 1)

    def below(self, n):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) & (2**64 - 1)
        return (self.state >> 33) % n


def text_line(rng):
    indent = b"\t" * rng.below(3)
    words = [VOCAB[rng.below(len(VOCAB))] for _ in range(2 + rng.below(12))]
    return indent + b" ".join(words) + b"\n"


def gen_small(top, files, rare):
    """FILES files of a few hundred bytes in three levels of folders; RARE stands in a
    handful of them, the common words in most."""
    rare = rare.encode()
    per_leaf = 100
    leaves = max(1, files // per_leaf)
    rare_every = max(1, files // 7)
    os.makedirs(top)
    n = 0
    for leaf in range(leaves):
        folder = os.path.join(top, f"d{leaf // 100:02d}", f"m{leaf // 10 % 10}", f"l{leaf % 10}")
        os.makedirs(folder, exist_ok=True)
        for i in range(per_leaf):
            if n >= files:
                break
            rng = Lcg(n)
            lines = [text_line(rng) for _ in range(3 + rng.below(8))]
            if n % rare_every == rare_every // 2:
                lines.insert(rng.below(len(lines)), b"\tret = " + rare + b"(trans);\n")
            ext = (".c", ".h", ".txt", "")[rng.below(4)]
            with open(os.path.join(folder, f"f{i:03d}{ext}"), "wb") as f:
                f.write(b"".join(lines))
            n += 1


def gen_big(path, size, rare):
    """One file of about SIZE bytes: a pool of distinct lines written over and over, each
    copy rotated so that no two copies line up, RARE on a few lines."""
    rare_line = b"\tret = " + rare.encode() + b"(trans);\n"
    rng = Lcg(12345)
    pool = []
    total = 0
    while total < 4 << 20:
        line = text_line(rng)
        pool.append(line)
        total += len(line)
    copies = max(1, size // total)
    rare_copies = {copies // 7, copies // 2, copies - 1}
    with open(path, "wb") as f:
        for c in range(copies):
            cut = (c * 7919) % len(pool)
            chunk = pool[cut:] + pool[:cut]
            if c in rare_copies:
                chunk.insert(len(chunk) // 3, rare_line)
            f.write(b"".join(chunk))


# Czech words for the Czech corpus, common ones more than once: between them every letter of
# the Czech alphabet, and so every one beyond ASCII (á č ď é ě í ň ó ř š ť ú ů ý ž), at about
# the share it has in prose. None holds the Czech query, in any case.
CZECH_WORDS = """
a a a a v v v se se se na na na je je je že že to to s z do o k i
jsem jsme jste jsou byl byla bylo by být má mají může můžete musí chce řekl řekla
který která které kterou jako ale nebo když až už jen také ještě velmi tak pak zde tady
není nic něco někdo všichni všechno každý celý jiný další první druhý třetí čtvrtý
před při přes pro pod nad mezi bez podle kvůli okolo přímo přece právě příští přišel
člověk lidé děti žena muž dítě rodina přítel přítelkyně sestra bratr otec matka dcera
dům domov město vesnice ulice náměstí škola úřad obchod nádraží hřiště nemocnice kostel
řeka moře jezero hora les louka pole zahrada strom květina tráva kámen písek vítr déšť
čas den noc ráno večer týden měsíc rok léto zima jaro podzim úterý čtvrtek pátek neděle
práce peníze účet úkol úspěch úroveň otázka odpověď řešení zpráva dopis kniha čtení
voda chléb maso mléko pivo víno káva čaj cukr sůl oběd večeře snídaně jídlo móda gól tón
krásný hezký dobrý špatný velký malý nový starý mladý rychlý pomalý šťastný smutný
žlutý červený zelený modrý černý bílý šedý hnědý růžový tmavý světlý těžký lehký
říct říkat dělat dělá jít jde jet jede vidět vidí slyšet slyší vědět ví mít chtít
pracovat bydlet učit čekat začít končit zůstat vrátit ptát odpovědět pomoci zapomenout
loď kůň dům růže půda ústa úsměv švestka šťáva ťukat ďábel ďolík kaňon píseň báseň
žížala řeřicha čeština čeština čtyři pět šest sedm osm devět deset sto tisíc
Praha Brno Ostrava Plzeň Olomouc Ústí Liberec Český Krumlov Šumava Žatec Říčany Čechy
Morava Třebíč Jihlava Zlín Ďáblice Ťapka Ňadry Óbidos Éra Ěrko Ůval
xylofon quiz whisky taxi expres fax web
""".split()


def czech_line(rng, words):
    """A sentence of 3 to 14 words: its first word capitalised, now and then a word in
    capitals or followed by a comma."""
    out = []
    count = 3 + rng.below(12)
    for i in range(count):
        w = words[rng.below(len(words))]
        if i == 0:
            w = w[:1].upper() + w[1:]
        elif rng.below(40) == 0:
            w = w.upper()
        if rng.below(9) == 0 and i < count - 1:
            w += ","
        out.append(w)
    return " ".join(out) + ".\n"


def gen_czech(path, size, text):
    """One file of about SIZE bytes of Czech sentences: a pool of distinct lines written over
    and over, each copy rotated as in gen_big, every 200th line of the pool holding TEXT in
    one of four casings (as it is, a capital first, all capitals, and capitals mixed in:
    příliš, Příliš, PŘÍLIŠ, PříLiŠ)."""
    mixed = "".join(c.upper() if i == 0 or (i >= 3 and i % 2) else c for i, c in enumerate(text))
    casings = [text, text[:1].upper() + text[1:], text.upper(), mixed]
    rng = Lcg(2026)
    pool = []
    total = 0
    while total < 4 << 20:
        line = czech_line(rng, CZECH_WORDS)
        if len(pool) % 200 == 199:
            words = line[:-2].split(" ")
            words.insert(1 + rng.below(len(words)), casings[len(pool) // 200 % 4])
            line = " ".join(words) + ".\n"
        line = line.encode()
        pool.append(line)
        total += len(line)
    copies = max(1, size // total)
    with open(path, "wb") as f:
        for c in range(copies):
            cut = (c * 7919) % len(pool)
            f.write(b"".join(pool[cut:] + pool[:cut]))


def gen_empty(top, files):
    """FILES empty files in one folder, named as a camera or a log rotation names them: a
    long common prefix, then a number, so that names differ late."""
    os.makedirs(top)
    for i in range(files):
        os.close(os.open(os.path.join(top, f"IMG_2024{i:07d}.jpg"), os.O_CREAT | os.O_WRONLY, 0o644))


# ---------------------------------------------------------------- table

def fmt_s(x):
    return "-" if x is None else (f"{x:.3f}" if x < 10 else f"{x:.2f}")


def load(path):
    """RESULTS.tsv rows: corpus, query, tool, run kind (time|mem|hits|fail), value."""
    times, mem, hits, failed, order = {}, {}, {}, set(), []
    with open(path) as f:
        for row in f:
            corpus, query, tool, kind, value = row.rstrip("\n").split("\t")
            key = (corpus, query)
            if key not in order:
                order.append(key)
            if kind == "time":
                times.setdefault(key + (tool,), []).append(float(value))
            elif kind == "mem":
                mem[key + (tool,)] = int(value)
            elif kind == "hits":
                hits[key + (tool,)] = int(value)
            elif kind == "fail":
                failed.add(key + (tool,))

    def med(key, tool):
        v = times.get(key + (tool,))
        return statistics.median(v) if v else None

    return order, med, mem, hits, failed


def ratio(a, b, target=None):
    if not a or not b:
        return "-"
    text = f"{a / b:.2f}"
    if target is not None and a / b > target:
        text += f" (over {target})"
    return text


def print_failures(order, failed, tools):
    for key in order:
        for tool in tools:
            if key + (tool,) in failed:
                print(f"\n{tool} failed on {key[0]} / {key[1]} "
                      "(exit status 2 or more; its time is not comparable)")


def table(path, has_j):
    """trawlet-cli with its default threads against ripgrep with its own (all threads, in
    its words), and both on one thread against GNU grep and ripgrep -j1."""
    order, med, mem, hits, failed = load(path)
    # Without -j the one-thread runs are the default runs.
    one = "trawlet-j1" if has_j else "trawlet"
    print("| corpus | query | trawlet s | rg s | trawlet/rg | trawlet -j1 s | grep s "
          "| rg -j1 s | -j1/grep | -j1/rg-j1 | trawlet peak MiB | rg peak MiB | hits "
          "| grep hits | 64 MiB + rows |")
    print("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for key in order:
        t, r, t1, g, r1 = (med(key, x) for x in ("trawlet", "rg", one, "grep", "rg-j1"))
        h = hits.get(key + ("trawlet",))
        hg = hits.get(key + ("grep",))
        budget = 64 + (h or 0) * 40 / 2**20
        m = mem.get(key + ("trawlet",))
        m_ = "-" if m is None else f"{m / 1024:.1f}"
        if m is not None and m / 1024 > budget:
            m_ += " (over)"
        mr = mem.get(key + ("rg",))
        cells = [key[0], key[1], fmt_s(t), fmt_s(r), ratio(t, r, 1.0), fmt_s(t1), fmt_s(g),
                 fmt_s(r1), ratio(t1, g, 1.0), ratio(t1, r1, 1.5), m_,
                 "-" if mr is None else f"{mr / 1024:.1f}",
                 "-" if h is None else str(h), "-" if hg is None else str(hg),
                 f"{budget:.1f}"]
        print("| " + " | ".join(cells) + " |")
    print_failures(order, failed, ("trawlet", "trawlet-j1", "grep", "rg-j1", "rg"))


def scaling(path, has_j, threads):
    """Seconds at each thread count, trawlet-cli -j N and ripgrep -j N, and their ratio."""
    order, med, _, _, failed = load(path)
    head = [f"{n} (all)" if n == threads[-1] else str(n) for n in threads]
    print("| corpus | query | tool | " + " | ".join(head) + " |")
    print("|---|---|---|" + "---:|" * len(threads))
    for key in order:
        t = [med(key, f"trawlet-j{n}" if has_j else "trawlet") for n in threads]
        r = [med(key, f"rg-j{n}") for n in threads]
        print(f"| {key[0]} | {key[1]} | trawlet s | " + " | ".join(map(fmt_s, t)) + " |")
        print(f"| | | rg s | " + " | ".join(map(fmt_s, r)) + " |")
        print(f"| | | trawlet/rg | " + " | ".join(ratio(a, b) for a, b in zip(t, r)) + " |")
    print_failures(order, failed, [f"{tool}-j{n}" for tool in ("trawlet", "rg") for n in threads])


def cold_table(path, has_j):
    """The first search on a cold page cache: trawlet-cli against ripgrep, all threads."""
    order, med, _, _, failed = load(path)
    print("| corpus | query | trawlet s | trawlet -j1 s | rg s | trawlet/rg | -j1/rg |")
    print("|---|---|---:|---:|---:|---:|---:|")
    for key in order:
        t, r = med(key, "trawlet"), med(key, "rg")
        t1 = med(key, "trawlet-j1" if has_j else "trawlet")
        print("| " + " | ".join([key[0], key[1], fmt_s(t), fmt_s(t1), fmt_s(r),
                                 ratio(t, r, 1.0), ratio(t1, r)]) + " |")
    print_failures(order, failed, ("trawlet", "trawlet-j1", "rg"))


def listing_table(path):
    """bench/listing: every command of the walk, with trawlet-cli's time and memory (its
    default threads, and -j1 against the one-thread peers) as ratios against each."""
    order, med, mem, _, failed = load(path)
    tools = ("trawlet", "trawlet-j1", "find", "rg", "rg-j1", "grep")
    print("| command | median s | peak MiB | trawlet / it (time) | trawlet -j1 / it (time) "
          "| trawlet / it (memory) |")
    print("|---|---:|---:|---:|---:|---:|")
    for key in order:
        t, t1, m = med(key, "trawlet"), med(key, "trawlet-j1"), mem.get(key + ("trawlet",))
        for tool in tools:
            s, k = med(key, tool), mem.get(key + (tool,))
            print("| " + " | ".join([tool, fmt_s(s), "-" if k is None else f"{k / 1024:.1f}",
                                     ratio(t, s), ratio(t1, s), ratio(m, k)]) + " |")
    print_failures(order, failed, tools)


# ---------------------------------------------------------------- cross-check

def model_lines(data):
    """The lines of a file as the program's line reader cuts them: LF ends a line, every
    CR is dropped, a Ctrl-Z at a line start or at a 128-byte block start ends the input.
    Returns the list of lines (1-based line n is lines[n-1])."""
    lines = []
    pos, n = 0, len(data)
    while pos < n and data[pos] != 0x1A:
        end = data.find(b"\n", pos)
        stop = n if end < 0 else end
        # A Ctrl-Z at a block start inside this line cuts the line and the input there.
        cut = None
        z = data.find(b"\x1a", pos + 1, stop)
        while z >= 0:
            if z % 128 == 0:
                cut = z
                break
            z = data.find(b"\x1a", z + 1, stop)
        if cut is not None:
            lines.append(data[pos:cut].replace(b"\r", b""))
            break
        lines.append(data[pos:stop].replace(b"\r", b""))
        if end < 0:
            break
        pos = end + 1
    return lines


def parse_cli(out, prefix):
    pairs = set()
    for row in out.split(b"\n"):
        if not row:
            continue
        fields = row.split(b"\t")
        path, line = b"\t".join(fields[1:-2]), int(fields[-2])
        if path.startswith(prefix):
            path = path[len(prefix):]
        pairs.add((path.lstrip(b"/"), line))
    return pairs


def parse_grep(out, prefix):
    pairs = set()
    for row in out.split(b"\n"):
        if not row:
            continue
        path, _, rest = row.partition(b"\0")
        line = int(rest.split(b":", 1)[0])
        if path.startswith(prefix):
            path = path[len(prefix):]
        pairs.add((path.lstrip(b"/"), line))
    return pairs


def check(cli, top, text):
    """trawlet-cli's (file, line) pairs against grep -a's on the same tree. The differences
    that the program intends are explained from a model of its line reader and walk; any
    other difference is reported and fails the check."""
    top = os.path.abspath(top)
    parent, name = os.path.split(top)
    env = dict(os.environ, LC_ALL="C")
    res = subprocess.run([cli, "--subdirs", "--case-sensitive", top, "*.*", text],
                         stdout=subprocess.PIPE, env=env)
    if res.returncode not in (0, 1):
        print(f"check: trawlet-cli exited with {res.returncode}")
        return 1
    mine = parse_cli(res.stdout, top.encode())
    # Run from the parent with a relative name: --exclude-dir also applies to the folder
    # named on the command line, and a dot anywhere in its path would exclude all of it.
    res = subprocess.run(["grep", "-rnaFZ", "--exclude-dir=.*", "--", text, name],
                         stdout=subprocess.PIPE, cwd=parent, env=env)
    if res.returncode not in (0, 1):
        print(f"check: grep exited with {res.returncode}")
        return 1
    theirs = parse_grep(res.stdout, name.encode())
    needle = text.encode()
    # Where the program means to differ from grep (a Ctrl-Z, a lone CR, a linked file), its
    # hits are checked line by line against the model, also where they happen to agree.
    res = subprocess.run(["grep", "-rlaPZ", "--exclude-dir=.*", "\\x1a|\\r(?!\\n)", name],
                         stdout=subprocess.PIPE, cwd=parent, env=env)
    unusual = {p[len(name):].lstrip("/").encode() for p in
               res.stdout.decode(errors="surrogateescape").split("\0") if p}
    for d, dirs, files in os.walk(top.encode()):
        dirs[:] = [x for x in dirs if not x.startswith(b".")]
        unusual.update(os.path.relpath(os.path.join(d, f), top.encode()) for f in files
                       if os.path.islink(os.path.join(d, f)))
    examined = mine ^ theirs
    for path in unusual:
        try:
            with open(os.path.join(top.encode(), path), "rb") as f:
                lines = model_lines(f.read())
        except OSError:
            continue
        examined |= {(path, i) for i, l in enumerate(lines, 1) if needle in l}
        examined |= {p for p in mine | theirs if p[0] == path}
    reasons, unexplained, models = {}, [], {}
    for pair in sorted(examined):
        path, line = pair
        full = os.path.join(top.encode(), path)
        dirs = path.split(b"/")[:-1]
        walked_wrong = any(d.startswith(b".") for d in dirs) or any(
            os.path.islink(os.path.join(top.encode(), *dirs[:i + 1])) for i in range(len(dirs)))
        if path not in models:
            try:
                with open(full, "rb") as f:
                    models[path] = model_lines(f.read())
            except OSError:
                models[path] = None
        lines = models[path]
        expected = lines is not None and line <= len(lines) and needle in lines[line - 1]
        if walked_wrong or expected != (pair in mine):
            if (pair in mine) != (pair in theirs):
                side = "found by trawlet only" if pair in mine else "found by grep only"
            else:
                side = ("found by both" if pair in mine else "found by neither") + \
                    ", the line rules say " + ("no hit" if pair in mine else "hit")
            unexplained.append((side, pair))
            continue
        if (pair in mine) == (pair in theirs):
            continue
        if os.path.islink(full):
            why = "symbolic link to a file: trawlet scans it, grep -r skips it"
        elif pair in theirs:
            # Dropping CRs never removes an occurrence, so a line only grep finds lies
            # after the Ctrl-Z that ends the input, or on the line that it cuts.
            why = "Ctrl-Z ends the input for trawlet"
        else:
            why = "a lone CR joins the bytes on its two sides"
        reasons.setdefault(why, []).append(pair)
    print(f"check '{text}': trawlet {len(mine)} pairs, grep {len(theirs)} pairs, "
          f"{len(mine & theirs)} in both")
    for why, pairs in reasons.items():
        files = sorted({p.decode(errors='replace') for p, _ in pairs})
        print(f"  intended: {len(pairs)} pairs, {why}: " + ", ".join(files[:6])
              + (" ..." if len(files) > 6 else ""))
    for side, (path, line) in unexplained[:50]:
        print(f"  DIFFERS ({side}): {path.decode(errors='replace')}:{line}")
    if len(unexplained) > 50:
        print(f"  ... and {len(unexplained) - 50} more")
    print("check: " + ("ok" if not unexplained else f"FAILED, {len(unexplained)} pairs differ"))
    return 1 if unexplained else 0


def main(argv):
    cmd = argv[1] if len(argv) > 1 else ""
    if cmd == "gen-small" and len(argv) == 5:
        gen_small(argv[2], int(argv[3]), argv[4])
    elif cmd == "gen-empty" and len(argv) == 4:
        gen_empty(argv[2], int(argv[3]))
    elif cmd == "listing-table" and len(argv) == 3:
        listing_table(argv[2])
    elif cmd == "gen-big" and len(argv) == 5:
        gen_big(argv[2], int(argv[3]), argv[4])
    elif cmd == "gen-czech" and len(argv) == 5:
        gen_czech(argv[2], int(argv[3]), argv[4])
    elif cmd == "table" and len(argv) == 4:
        table(argv[2], argv[3] == "1")
    elif cmd == "scaling" and len(argv) >= 5:
        scaling(argv[2], argv[3] == "1", [int(n) for n in argv[4:]])
    elif cmd == "cold-table" and len(argv) == 4:
        cold_table(argv[2], argv[3] == "1")
    elif cmd == "check" and len(argv) == 5:
        return check(argv[2], argv[3], argv[4])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
