#!/usr/bin/env python3
"""Writes a realistic SubRip file of N entries: CRLF, 1-2 lines of 20-45 characters,
some italics, some accented, Cyrillic or CJK text. The same N and seed give the same bytes.
--two-lines: every entry two lines of 80-105 characters (about 250 bytes an entry, the shape of a
film of long dialogue lines: 100,000 entries make about 25 MB).

usage: gen_srt.py N OUT [--seed S] [--two-lines]
"""
import argparse
import random

WORDS = (
    "the you and what that is not this have know just was for with are she he they "
    "come right here there going want where about think tell something never look "
    "back time okay well nothing really doing sorry down still need always maybe "
    "tonight morning outside somebody listen remember father mother brother house "
    "door car money police doctor coffee minute please thank wait stop again"
).split()
ACCENTED = "café naïve déjà señor mañana über Müller façade crème garçon fiancée".split()
CYRILLIC = "привет спасибо хорошо сейчас никогда пожалуйста".split()
CJK = ["你好", "谢谢", "我们走吧", "没关系", "明天见", "こんにちは", "ありがとう"]


def text_line(rng, shortest=20, longest=45):
    target = rng.randint(shortest, longest)
    words = []
    length = 0
    while length < target:
        roll = rng.random()
        if roll < 0.04:
            word = rng.choice(ACCENTED)
        elif roll < 0.06:
            word = rng.choice(CYRILLIC)
        elif roll < 0.08:
            word = rng.choice(CJK)
        else:
            word = rng.choice(WORDS)
        words.append(word)
        length += len(word) + 1
    line = " ".join(words)[:longest].rstrip()
    line = line[0].upper() + line[1:]
    ending = rng.random()
    if ending < 0.15:
        line += "?"
    elif ending < 0.25:
        line += "!"
    elif ending < 0.6:
        line += "."
    if rng.random() < 0.2:
        line = "- " + line
    return line


def timestamp(ms):
    hours, ms = divmod(ms, 3600000)
    minutes, ms = divmod(ms, 60000)
    seconds, ms = divmod(ms, 1000)
    return "%02d:%02d:%02d,%03d" % (hours, minutes, seconds, ms)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("count", type=int)
    parser.add_argument("out")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--two-lines", action="store_true")
    args = parser.parse_args()

    rng = random.Random(args.seed)
    parts = []
    clock = 1000
    for number in range(1, args.count + 1):
        start = clock + rng.randint(50, 2000)
        end = start + rng.randint(800, 5000)
        if args.two_lines:
            lines = [text_line(rng, 80, 105) for _ in range(2)]
        else:
            lines = [text_line(rng) for _ in range(1 if rng.random() < 0.65 else 2)]
        # On screen long enough to be read, as subtitles are timed: 15 characters a second at most, under the
        # style guides' limits (17, 20 for English). The random stream is drawn as before, so the texts are too.
        end = max(end, start + sum(len(line) for line in lines) * 1000 // 15)
        clock = end
        if rng.random() < 0.08:
            lines = ["<i>" + line + "</i>" for line in lines]
        parts.append("%d\r\n%s --> %s\r\n%s\r\n\r\n" % (number, timestamp(start), timestamp(end), "\r\n".join(lines)))
    with open(args.out, "wb") as out:
        out.write("".join(parts).encode("utf-8"))


if __name__ == "__main__":
    main()
