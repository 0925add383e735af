#!/usr/bin/env python3
"""The core of the minimal starter: it keeps one text and saves it in the data folder.

The host runs this program beside itself and talks to it in lines on standard input and output:
R lines carry the page's requests, A lines the answers to this core's host questions, Q says
that the app quits. This core answers the page with U lines and asks the host with H lines.
Only the standard library is used.
"""

import json
import os
import signal
import sys

DATEINAME = "minimal.txt"


def daten_ordner():
    """The app's data folder, found by the same rule as the host's."""
    ordner = os.environ.get("WIVONOTE_DATEN")
    if ordner:
        return ordner
    basis = os.environ.get("XDG_DATA_HOME", "")
    if not basis.startswith("/"):
        basis = os.path.join(os.path.expanduser("~"), ".local", "share")
    return os.path.join(basis, "WIVO Note")


def schreiben(pfad, text):
    """Writes a file so that a failure leaves the old one whole: a temporary file, then a rename."""
    ordner = os.path.dirname(pfad) or "."
    os.makedirs(ordner, exist_ok=True)
    zwischen = os.path.join(ordner, "." + os.path.basename(pfad) + ".neu")
    with open(zwischen, "w", encoding="utf-8", newline="") as datei:
        datei.write(text)
        datei.flush()
        os.fsync(datei.fileno())
    os.replace(zwischen, pfad)


class Kern:
    def __init__(self):
        self.datei = os.path.join(daten_ordner(), DATEINAME)
        try:
            with open(self.datei, encoding="utf-8", newline="") as datei:
                self.text = datei.read()
        except (OSError, UnicodeError):
            self.text = ""
        self.gespeichert = self.text
        self.fragen = {}  # hid -> what to do with the host's answer
        self.naechste_hid = 1

    # ---- lines out ----

    def zeile(self, art, wert):
        # Compact JSON has no raw line feed, so one value is always one line. After Q nobody reads
        # any more: a write that fails is no reason to stop saving.
        text = art + json.dumps(wert, ensure_ascii=False, separators=(",", ":")) + "\n"
        try:
            sys.stdout.buffer.write(text.encode("utf-8"))
            sys.stdout.buffer.flush()
        except OSError:
            pass

    def antworten(self, anfrage_id, daten):
        self.zeile("U", {"id": anfrage_id, "ok": True, "d": daten})

    def fehler(self, anfrage_id, text):
        self.zeile("U", {"id": anfrage_id, "ok": False, "fehler": text})

    def fragen_host(self, art, parameter, danach):
        """Asks the host a question; `danach` gets the answer when its A line comes."""
        hid = self.naechste_hid
        self.naechste_hid += 1
        self.fragen[hid] = danach
        self.zeile("H", {"art": art, "p": parameter, "hid": hid})

    # ---- lines in ----

    def zeile_lesen(self, zeile):
        art, nutzlast = zeile[:1], zeile[1:]
        if art == "Q":
            self.beenden()
        try:
            wert = json.loads(nutzlast) if nutzlast else None
        except ValueError:
            return  # not JSON: the line cannot be meant for this core
        if not isinstance(wert, dict):
            return
        if art == "R" and isinstance(wert.get("r"), str):
            self.anfrage(wert["r"])
        elif art == "A":
            hid = wert.get("hid")
            danach = self.fragen.pop(hid, None) if isinstance(hid, int) else None
            if danach:
                danach(wert.get("d"))
        # O lines (files opened with the app) and kinds this core does not know are left alone.

    def anfrage(self, text):
        try:
            anfrage = json.loads(text)
        except ValueError:
            return
        if not isinstance(anfrage, dict):
            return
        m, anfrage_id = anfrage.get("m"), anfrage.get("id")
        p = anfrage.get("p") if isinstance(anfrage.get("p"), dict) else {}
        if m == "hallo":
            self.antworten(anfrage_id, {"text": self.text, "datei": self.datei})
        elif m == "text" and isinstance(p.get("text"), str):
            self.text = p["text"]
            self.antworten(anfrage_id, None)
        elif m == "speichern":
            try:
                self.speichern()
                self.antworten(anfrage_id, {"datei": self.datei})
            except OSError as f:
                self.fehler(anfrage_id, f.strerror or str(f))
        elif m == "exportieren":
            self.exportieren(anfrage_id)
        else:
            self.fehler(anfrage_id, "unbekannte Anfrage: %s" % m)

    def exportieren(self, anfrage_id):
        # The page waits for its answer while the user is in the save dialog; meanwhile this core
        # goes on reading lines, so typing and further requests are not held up.
        text = self.text

        def gewaehlt(pfad):
            if not isinstance(pfad, str):
                self.antworten(anfrage_id, None)  # cancelled
                return
            try:
                schreiben(pfad, text)
                self.antworten(anfrage_id, {"pfad": pfad})
            except OSError as f:
                self.fehler(anfrage_id, f.strerror or str(f))

        self.fragen_host("speichern", {"titel": "Text exportieren", "name": "Text.txt"}, gewaehlt)

    # ---- saving and the end ----

    def speichern(self):
        if self.text != self.gespeichert:
            schreiben(self.datei, self.text)
            self.gespeichert = self.text

    def beenden(self, *_):
        try:
            self.speichern()
        except OSError:
            pass  # there is nobody left to tell
        sys.exit(0)


def main():
    kern = Kern()
    # Logging out may end the core with SIGTERM instead of Q: it saves all the same.
    signal.signal(signal.SIGTERM, kern.beenden)
    for zeile in sys.stdin.buffer:
        kern.zeile_lesen(zeile.rstrip(b"\n").decode("utf-8", "replace"))
    # The end of the input: the host has gone without a Q (it crashed or was killed).
    kern.beenden()


if __name__ == "__main__":
    main()
