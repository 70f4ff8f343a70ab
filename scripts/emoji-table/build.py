#!/usr/bin/env python3
"""Builds the emoji picker's table and the tag-default table as JSON.

    python3 scripts/emoji-table/build.py [--emojilib DIR] [--check]

Inputs (run once by a developer; the output is checked in and the build
never runs this):
  scripts/emoji-table/categories.txt  the picker's categories and their emoji, in order
  scripts/emoji-table/defaults.txt    tag-name keyword -> default emoji
  /usr/share/unicode/emoji/emoji-test.txt   names (Debian package unicode-data)
  DIR/dist/emoji-en-US.json           search words (npm package emojilib 4.0.3, MIT;
                                      unpack it with `npm pack emojilib@4.0.3`)
Output (src/renderer/src/emoji/):
  emoji-table.json    {"categories": [[name, tab emoji], ...],
                       "entries": [[emoji, name, [keywords], category index, supportsTone], ...]}
  default-emoji.json  [[keyword, emoji], ...]

Every emoji must be a fully-qualified sequence of emoji-test.txt, so a
sequence that lost its zero-width joiners or its U+FE0F is caught here.
--check regenerates and compares with the committed files.
"""
import json
import re
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
OUT = ROOT / 'src/renderer/src/emoji'
EMOJI_TEST = Path('/usr/share/unicode/emoji/emoji-test.txt')

# Skin-tone-capable entries: "People & Body" except the body parts, the
# handshake (a two-hand sequence) and the two beings without skin.
NO_TONE = set('🤝 🦾 🦿 🧠 🫀 🫁 🦷 🦴 👀 👁️ 👅 👄 🫦 🧞 🧟'.split(' '))
TONE_CATEGORY = 'People & Body'

# Words that say nothing on their own in a search.
STOP = {
    'a', 'an', 'and', 'at', 'for', 'in', 'of', 'on', 'the', 'to', 'with',
    'face', 'button', 'symbol', 'sign', 'mark', 'no', 'twitter', 'nike',
    'ohyeah', 'thumbsup', 'thumbsdown', 'munch', 'heavy', 'shitface', 'paul',
    'pretent', 'xox', 'kills', 'wat',
}

KEYWORDS_PER_ENTRY = 3

# Hand-picked keyword lists, keyed by emoji (every entry of that emoji gets
# the list): four words where a common search word (often the tag-default
# keyword, such as "like" for thumbs up) would otherwise be missing, two
# where a third word would only add noise.
OVERRIDES = {
    '😀': ['grinning', 'smile', 'happy'],
    '🤔': ['think', 'thought', 'hmm'],
    # Four: the tag-default keyword (or a word people type) the generated three miss.
    '😂': ['tears', 'joy', 'cry', 'laugh'],
    '😱': ['screaming', 'fear', 'scared', 'shocked'],
    '🎉': ['party', 'popper', 'congratulations', 'celebration'],
    '👍': ['thumbs', 'yes', 'awesome', 'like'],
    '👎': ['thumbs', 'dislike', 'hand', 'no'],
    '👋': ['waving', 'wave', 'hands', 'hello'],
    '✌️': ['victory', 'fingers', 'hand', 'peace'],
    '🧑\u200d🍳': ['cook', 'food', 'kitchen', 'chef'],
    '🧑\u200d💻': ['technologist', 'computer', 'coder', 'developer'],
    '🌸': ['cherry', 'blossom', 'plant', 'flower'],
    '☕': ['hot', 'beverage', 'caffeine', 'coffee'],
    '🚗': ['automobile', 'red', 'transportation', 'car'],
    '💻': ['laptop', 'technology', 'screen', 'computer'],
    '🏆': ['trophy', 'win', 'award', 'winner'],
    '⚡': ['high', 'voltage', 'thunder', 'lightning'],
    '❗': ['exclamation', 'danger', 'warning', 'important'],
    '❓': ['question', 'doubt', 'confused', 'help'],
    '✔️': ['check', 'ok', 'answer', 'done'],
    '❌': ['cross', 'delete', 'remove', 'cancel'],
    '⭐': ['star', 'night', 'yellow', 'favorite'],
    '✨': ['sparkles', 'stars', 'shine', 'magic'],
    '🔄': ['counterclockwise', 'sync', 'cycle', 'refresh'],
    '➕': ['plus', 'math', 'calculation', 'add'],
    '➖': ['minus', 'math', 'calculation', 'remove'],
    '🤣': ['rolling', 'floor', 'laughing', 'lol'],
    '🔥': ['fire', 'hot', 'cook', 'flame'],
    '😭': ['loudly', 'sobbing', 'cry', 'tears'],
    '🙏': ['folded', 'please', 'hope', 'thanks'],
    '👏': ['clapping', 'hands', 'praise', 'applause'],
    '👀': ['eyes', 'look', 'watch', 'see'],
    '💀': ['skull', 'dead', 'skeleton', 'death'],
    '🚀': ['rocket', 'launch', 'ship', 'space'],
    '🎁': ['wrapped', 'present', 'birthday', 'gift'],
    '💩': ['pile', 'poo', 'poop', 'funny'],
    # Two: nothing better than the name's own words.
    '⏏️': ['eject', 'media'],
    '🅰️': ['letter', 'blood'],
    '🅱️': ['letter', 'blood'],
    '🅾️': ['letter', 'blood'],
    '🆎': ['blood', 'type'],
    '🆑': ['cl', 'clear'],
    '🈁': ['japanese', 'here'],
    '🈂️': ['japanese', 'service'],
    '🈷️': ['japanese', 'monthly'],
    '🈶': ['japanese', 'charge'],
    '🈯': ['japanese', 'reserved'],
    '🉐': ['japanese', 'bargain'],
    '🈹': ['japanese', 'discount'],
    '🈚': ['japanese', 'free'],
    '🈲': ['japanese', 'prohibited'],
    '🉑': ['japanese', 'acceptable'],
    '🈸': ['japanese', 'application'],
    '🈴': ['japanese', 'passing'],
    '🈳': ['japanese', 'vacancy'],
    '㊗️': ['japanese', 'congratulations'],
    '㊙️': ['japanese', 'secret'],
    '🈺': ['japanese', 'open'],
    '🈵': ['japanese', 'full'],
    # Three, but clean: keycaps by their digit's word.
    '#️⃣': ['keycap', 'hash', 'hashtag'],
    '*️⃣': ['keycap', 'asterisk', 'star'],
    '0️⃣': ['keycap', 'zero', 'number'],
    '1️⃣': ['keycap', 'one', 'number'],
    '2️⃣': ['keycap', 'two', 'number'],
    '3️⃣': ['keycap', 'three', 'number'],
    '4️⃣': ['keycap', 'four', 'number'],
    '5️⃣': ['keycap', 'five', 'number'],
    '6️⃣': ['keycap', 'six', 'number'],
    '7️⃣': ['keycap', 'seven', 'number'],
    '8️⃣': ['keycap', 'eight', 'number'],
    '9️⃣': ['keycap', 'nine', 'number'],
    '🔟': ['keycap', 'ten', 'number'],
}


def title_case(name):
    """"face with tears of joy" -> "Face With Tears Of Joy"; keeps "OK", "1st"."""
    name = name.replace('\u201c', '"').replace('\u201d', '"')
    out = []
    for i, ch in enumerate(name):
        before = name[i - 1] if i else ' '
        out.append(ch.upper() if before in ' -("' and ch.isalpha() else ch)
    return ''.join(out)


def words(text):
    return re.findall(r'[a-z0-9]+', text.lower().replace('\u2019', ''))


def read_emoji_test():
    names = {}
    for line in EMOJI_TEST.read_text(encoding='utf8').splitlines():
        if not line.strip() or line.startswith('#'):
            continue
        m = re.match(r'^([0-9A-F ]+?)\s*;\s*([\w-]+)\s*#\s*\S+\s+E[\d.]+\s+(.*)$', line)
        if not m:
            raise SystemExit(f'emoji-test.txt: cannot read {line!r}')
        if m.group(2) == 'fully-qualified':
            names[''.join(chr(int(cp, 16)) for cp in m.group(1).split())] = m.group(3)
    return names


def read_categories():
    categories, entries = [], []
    for line in (HERE / 'categories.txt').read_text(encoding='utf8').splitlines():
        line = line.strip()
        if not line or line.startswith('#'):
            continue
        m = re.match(r'^\[(.+)\] (\S+)$', line)
        if m:
            categories.append([m.group(1), m.group(2)])
            continue
        if not categories:
            raise SystemExit('categories.txt: emoji before the first category')
        entries += [(e, len(categories) - 1) for e in line.split(' ')]
    return categories, entries


def read_defaults():
    pairs = []
    for line in (HERE / 'defaults.txt').read_text(encoding='utf8').splitlines():
        if line.strip() and not line.startswith('#'):
            keyword, emoji = line.split(' ')
            pairs.append([keyword, emoji])
    return pairs


def keywords_for(emoji, name, lib):
    if emoji in OVERRIDES:
        return OVERRIDES[emoji]
    extra = lib.get(emoji) or lib.get(emoji.replace('\ufe0f', ''))
    if extra is None:
        raise SystemExit(f'emojilib has no words for {emoji} ({name})')
    name_words = [w for w in words(name) if w not in STOP]
    picked = name_words[:1]
    # emojilib's first word is its own snake_case name; skip it.
    for word in extra[1:]:
        if re.fullmatch(r'[a-z]+', word) and word not in STOP and word not in picked:
            picked.append(word)
    for word in name_words[1:]:
        if word not in picked:
            picked.append(word)
    if len(picked) < 2:
        raise SystemExit(f'fewer than two keywords for {emoji} ({name}): give it an override')
    return picked[:KEYWORDS_PER_ENTRY]


def build(emojilib_dir):
    names = read_emoji_test()
    lib = json.loads((emojilib_dir / 'dist/emoji-en-US.json').read_text(encoding='utf8'))
    categories, order = read_categories()
    tone_category = next(i for i, c in enumerate(categories) if c[0] == TONE_CATEGORY)
    entries = []
    for emoji, category in order:
        if emoji not in names:
            raise SystemExit(f'{emoji!r} ({[hex(ord(c)) for c in emoji]}) is not a fully-qualified emoji')
        name = title_case(names[emoji])
        tone = category == tone_category and emoji not in NO_TONE
        entries.append([emoji, name, keywords_for(emoji, names[emoji], lib), category, tone])
    defaults = read_defaults()
    for keyword, emoji in defaults:
        if emoji not in names:
            raise SystemExit(f'default {keyword}: {emoji!r} is not a fully-qualified emoji')
    return {'categories': categories, 'entries': entries}, defaults


def dump(value):
    # One entry per line: reviewable diffs, still compact.
    if isinstance(value, dict):
        return '{\n' + ',\n'.join(
            json.dumps(k) + ': [\n' + ',\n'.join(json.dumps(x, ensure_ascii=False) for x in v) + '\n]'
            for k, v in value.items()) + '\n}\n'
    return '[\n' + ',\n'.join(json.dumps(x, ensure_ascii=False) for x in value) + '\n]\n'


def main(argv):
    emojilib = Path('/tmp/emojilib/package')
    check = False
    i = 0
    while i < len(argv):
        if argv[i] == '--emojilib':
            emojilib = Path(argv[i + 1])
            i += 1
        elif argv[i] == '--check':
            check = True
        else:
            print(f'build.py: unknown argument {argv[i]}', file=sys.stderr)
            return 2
        i += 1
    table, defaults = build(emojilib)
    files = {OUT / 'emoji-table.json': dump(table), OUT / 'default-emoji.json': dump(defaults)}
    if check:
        stale = [str(p) for p, text in files.items() if not p.exists() or p.read_text(encoding='utf8') != text]
        if stale:
            print('build.py: out of date: ' + ', '.join(stale), file=sys.stderr)
            return 1
        print('build.py: up to date')
        return 0
    OUT.mkdir(parents=True, exist_ok=True)
    for path, text in files.items():
        path.write_text(text, encoding='utf8')
    counts = {}
    for e in table['entries']:
        counts[len(e[2])] = counts.get(len(e[2]), 0) + 1
    print(f'build.py: {len(table["entries"])} entries, keywords per entry {dict(sorted(counts.items()))}, '
          f'{sum(1 for e in table["entries"] if e[4])} with tones, {len(defaults)} defaults')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
