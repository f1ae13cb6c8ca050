#!/usr/bin/env python3
"""Writes resources/weather/stations.txt, the weather station list the program carries.

One station a line, "CODE:Place:Country name:CC", Latin-1, sorted by place (byte order). Made
from the public-domain station table of Debian's weather-util-data and the ISO 3166 names of
iso-codes (both in scripts/packages/weather-data.txt):

    scripts/make-station-list.py > resources/weather/stations.txt
"""
import gzip
import json
import re
import sys
import unicodedata

STATIONS = "/usr/share/weather-util/stations.gz"
COUNTRIES = "/usr/share/iso-codes/json/iso_3166-1.json"


def latin1(text):
    """The text in Latin-1: letters outside it lose their accents; colons would split a line."""
    out = []
    for ch in text.replace(":", " "):
        try:
            ch.encode("latin-1")
            out.append(ch)
        except UnicodeEncodeError:
            base = unicodedata.normalize("NFKD", ch).encode("latin-1", "ignore").decode("latin-1")
            out.append("".join(c for c in base if not unicodedata.combining(c)))
    return re.sub(r"\s+", " ", "".join(out)).strip()


def main():
    with open(COUNTRIES, encoding="utf-8") as f:
        countries = json.load(f)["3166-1"]
    name_of = {c["alpha_2"]: c["name"] for c in countries}
    code_of = {}
    for c in countries:
        for key in ("name", "official_name", "common_name"):
            if key in c:
                code_of[c[key].lower()] = c["alpha_2"]

    rows = {}
    code = None
    with gzip.open(STATIONS, "rt", encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith("["):
                code = line[1:-1].upper()
            elif line.startswith("description = ") and code:
                description = line[len("description = "):]
                if description.startswith("unknown station") or not re.fullmatch(r"[A-Z][A-Z0-9]{3}", code):
                    continue
                fields = [f.strip() for f in description.split(",")]
                if len(fields) >= 2 and re.fullmatch(r"[A-Z]{2}", fields[-1]) and fields[-1] in name_of:
                    # "Airport, City, Region, CC": the place is the city, then the airport.
                    country = fields[-1]
                    place = fields[:-1]
                    if len(place) >= 3:
                        place = [place[1], place[0]]
                    elif len(place) == 2:
                        place = [place[1], place[0]] if place[1] != place[0] else [place[0]]
                elif fields[-1].lower() in code_of:
                    country = code_of[fields[-1].lower()]
                    place = fields[:-1]
                else:
                    continue
                place = latin1(", ".join(p for p in place if p))
                if place:
                    rows[code] = (place, latin1(name_of[country]), country)
    lines = sorted(
        (f"{code}:{place}:{name}:{country}\n".encode("latin-1") for code, (place, name, country) in rows.items()),
        key=lambda row: row.split(b":", 2)[1])
    sys.stdout.buffer.write(b"".join(lines))


if __name__ == "__main__":
    main()
