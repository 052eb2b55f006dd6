#!/usr/bin/python3
"""Writes a synthetic karaoke library for the library benchmarks: small valid
karaoke files (.kar, format 1) laid out as a party host's collection is, in
folders by singer, each song with a track name, "@K", "@L" and two "@T" title
lines, a line of lyrics and a short melody. Titles, singers and file names are
made from word lists with a fixed seed, so every run writes the same library.
Nothing of it is committed: make it where you measure.

usage: make_library.py FOLDER [--songs 20000] [--per-folder 100] [--seed 1]
                              [--pad BYTES]

--pad adds that many bytes of notes to every song (real songs are tens of
kilobytes; the title scan reads at most the first 32 KiB of each).
"""

import argparse
import os
import random
import sys

ADJECTIVES = ["Blue", "Golden", "Lonely", "Crazy", "Sweet", "Wild", "Silent", "Electric",
              "Broken", "Endless", "Midnight", "Summer", "Little", "Secret", "Burning",
              "Dancing", "Velvet", "Paper", "Northern", "Holy", "Lucky", "Rainy", "Silver"]
NOUNS = ["Moon", "Heart", "River", "Highway", "Dream", "Rose", "Fire", "Train", "Sky",
         "Island", "Angel", "Night", "Love", "Road", "Rain", "Girl", "Boy", "Star", "Sea",
         "Letter", "Window", "Garden", "City", "Radio", "Mountain", "Song", "Shadow"]
FIRST = ["Anna", "Bruno", "Carla", "Dieter", "Elena", "Frank", "Greta", "Hugo", "Ines",
         "Jonas", "Karin", "Lars", "Mira", "Nils", "Olga", "Paul", "Rosa", "Sven", "Tina",
         "Ugo", "Vera", "Willi", "Xenia", "Yann", "Zoe", "Mélanie", "José", "Søren"]
LAST = ["Adler", "Berger", "Costa", "Dahl", "Engel", "Fischer", "Garcia", "Horn", "Ivanova",
        "Jensen", "Keller", "Lopez", "Moreau", "Novak", "Olsen", "Petit", "Quinn", "Rossi",
        "Schulz", "Takács", "Urban", "Vogel", "Weber", "Young", "Zimmer", "Dvořák"]


def var_length(value):
    groups = [value & 0x7F]
    value >>= 7
    while value:
        groups.append((value & 0x7F) | 0x80)
        value >>= 7
    return bytes(reversed(groups))


def meta(kind, data, delta=0):
    return var_length(delta) + bytes([0xFF, kind]) + var_length(len(data)) + data


def chunk(name, body):
    return name + len(body).to_bytes(4, "big") + body


def song_bytes(title, singer, words, pad, rng):
    text = lambda s: s.encode("cp1252", "replace")  # noqa: E731 - as old songs are written
    lead = (meta(0x03, text(title)) + meta(0x01, b"@KMIDI KARAOKE FILE") +
            meta(0x01, b"@LENGL") + meta(0x01, b"@T" + text(title)) +
            meta(0x01, b"@T" + text(singer)))
    for i, word in enumerate(words):
        lead += meta(0x01, (b"/" if i == 0 else b" ") + text(word), delta=96)
    lead += meta(0x2F, b"")
    melody = meta(0x03, b"Melody") + bytes([0x00, 0xC0, rng.randrange(0, 80)])
    notes = max(8, pad // 8)
    for _ in range(notes):
        note = rng.randrange(55, 80)
        melody += bytes([0x00, 0x90, note, 90]) + var_length(96) + bytes([0x80, note, 0])
    melody += meta(0x2F, b"")
    header = chunk(b"MThd", bytes([0, 1, 0, 2, 0, 96]))
    return header + chunk(b"MTrk", lead) + chunk(b"MTrk", melody)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("--songs", type=int, default=20000)
    parser.add_argument("--per-folder", type=int, default=100)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--pad", type=int, default=0)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    written = 0
    folder_index = 0
    while written < args.songs:
        singer = "%s %s" % (rng.choice(FIRST), rng.choice(LAST))
        folder = os.path.join(args.folder, "%04d %s" % (folder_index, singer))
        os.makedirs(folder, exist_ok=True)
        for _ in range(min(args.per_folder, args.songs - written)):
            title = "%s %s" % (rng.choice(ADJECTIVES), rng.choice(NOUNS))
            if rng.random() < 0.5:
                title += " %d" % rng.randrange(1, 100)
            words = [rng.choice(NOUNS).lower() for _ in range(6)]
            name = "%s - %s (%05d).kar" % (singer, title, written)
            with open(os.path.join(folder, name), "wb") as f:
                f.write(song_bytes(title, singer, words, args.pad, rng))
            written += 1
        folder_index += 1
    print("%d songs in %d folders under %s" % (written, folder_index, args.folder))
    return 0


if __name__ == "__main__":
    sys.exit(main())
