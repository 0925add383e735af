#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/<target>/.

The input formats are described at the top of fuzz/checks/<target>.h. Seeds are small and each
stands for a case the host must handle; the fuzzers grow their own corpus from them in copies.
Run again after changing a seed here; files of other names in the folders are left alone.
"""

import os

HIER = os.path.dirname(os.path.abspath(__file__))


def schreiben(ziel, saaten):
    ordner = os.path.join(HIER, "corpus", ziel)
    os.makedirs(ordner, exist_ok=True)
    for name, inhalt in saaten.items():
        if isinstance(inhalt, str):
            inhalt = inhalt.encode("utf-8")
        with open(os.path.join(ordner, name), "wb") as f:
            f.write(inhalt)


# ---- line framing: header byte, chunk lengths, stream ----

def zeilen(kopf, laengen, strom):
    return bytes([kopf | len(laengen)]) + bytes(laengen) + strom


DIREKT = 0x20
VERSCHIEBEN = 0x80

schreiben("line_cutter", {
    "drei-zeilen-ein-stueck": zeilen(0, [], b"a\nb\nc\n"),
    "zeile-ueber-zwei-stuecke": zeilen(0, [3], b"abcdef\n"),
    "cr-lf-bleibt-cr": zeilen(0, [], b"abc\r\n"),
    "leere-zeilen": zeilen(0, [], b"\n\na\n\n\nb\n"),
    "ungueltiges-utf8-dazwischen": zeilen(
        0, [], b"\xff\xfe\nok\n\xc0\xaf\n\xed\xa0\x80\n\xf4\x90\x80\x80\nweiter\n"),
    "utf8-byteweise": zeilen(0, [1], "ä😀x\nß\n".encode()),
    "ohne-letzten-zeilenvorschub": zeilen(0, [], b"fertig\nhalb"),
    "leere-stuecke": zeilen(0, [0, 5], b"hello\nworld\n"),
    "kern-puffer-umzug": zeilen(DIREKT, [VERSCHIEBEN | 3, 1, VERSCHIEBEN | 5],
                                b"eine lange Zeile\nkurz\nnoch eine\nrest"),
    "kern-lange-zeile": zeilen(DIREKT, [VERSCHIEBEN | 16], b"x" * 200 + b"\ny\n"),
})

# ---- router: lines from the core, "#" lines answer dialogs ----

def router(*zeilen_):
    return "\n".join(zeilen_)

schreiben("router", {
    "oberflaeche": router('U{"e":"x","d":[1,2]}', 'U{"e":"beendenX","d":null}',
                          'U{ "e":"beenden","d":null}', "U", "U42", 'U"\\ud83d\\ude00 \\u2028"'),
    "keine-json-oberflaeche": router("U1);alert(1", 'U{"a":', "U{} {}", "u{}", "X{}", ""),
    "beenden": router('U{"e":"beenden","d":null}', 'U{"e":"nachher"}'),
    "fragen-nachsichtig": router('H{"art":"x","p":{},"hid":7}', 'H{"art":"x","p":{}}',
                                 'H{"hid":"5","art":"x"}', 'H{"hid":5.0}', 'H{"hid":5.5}',
                                 'H{"hid":-3,"art":7,"p":[1]}', 'H{"hid":1,"hid":2}',
                                 'H{"hid":1e3}', 'H{"hid":9007199254740993}'),
    "fragen-ohne-antwort": router("Hnot json", 'H[{"hid":1}]', "H", 'h{"hid":1}'),
    # What JSON.parse reads and the fast reader refuses: passed on, asked and answered all the same.
    "nur-json-parse": router('U{"n":123456789012345678901234567890,"m":-1e400}',
                             'U["\\ud800","\\udc00\\ud800\\udc00"]', "U" + "[" * 1100 + "]" * 1100,
                             'H{"hid":123456789012345678901234567890,"art":"x"}',
                             'H{"hid":18446744073709551615}', 'H{"hid":1e20}', 'H{"hid":1e400}',
                             'H{"hid":4,"art":"oeffnen","p":{"ziel":"/nicht/da\\ud800"}}',
                             'H{"hid":5,"art":"speichern","p":{"titel":"\\udc00","x":1e999}}',
                             "#0", 'H{"hid":6,"p":' + "[" * 1100 + "]" * 1100 + "}"),
    "cr-lf": router('U{"e":"x"}\r', 'H{"art":"x","hid":3}\r', "U\r", "H\r"),
    "dialoge": router('H{"art":"dateien","p":{"mehrere":true},"hid":1}',
                      'H{"art":"speichern","p":{"name":"n.txt"},"hid":2}',
                      'H{"art":"ordner","p":{"vorschlag":"/tmp"},"hid":3}',
                      "#1/a/b\t/c", "#0", "#1/x \"y\"\\z"),
    "oeffnen-und-zeigen": router('H{"art":"oeffnen","p":{"ziel":"https://example.org/a?b"},"hid":4}',
                                 'H{"art":"oeffnen","p":{"ziel":"/nonexistent"},"hid":5}',
                                 'H{"art":"oeffnen","p":{"ziel":"javascript:alert(1)"},"hid":6}',
                                 'H{"art":"zeigen","p":{"pfad":"/tmp"},"hid":7}'),
    "app-weg-vor-der-antwort": router('H{"art":"dateien","p":{},"hid":9}', 'U{"e":"x"}', "#-",
                                      "#1/a", 'U{"e":"y"}'),
})

# ---- JSON checked in pieces: the text ----

schreiben("json_pruefer", {
    "notiz": '{"b":"her","d":"Lorem ipsum, \\"dolor\\" sit amet.\\nNext line: \\u00e4\\ud83d\\ude00 und mehr Text dahinter"}',
    "zahlen": '[0,-0,1.5,-2e10,3E+2,4e-3,123456789012345678901234567890,1e400,-0.0e0]',
    "falsche-zahlen": '[01, 1., .5, -, 1e, 1e+, +1, 0x1]',
    "woerter": ' [true,false,null,{"a":[{}],"b":[]}] ',
    "falsche-woerter": '[tru, nul, falsey, True]',
    "escapes": '"\\"\\\\\\/\\b\\f\\n\\r\\t\\u12aF"',
    "falsche-escapes": '["\\x", "\\u12G4", "\\u12"]',
    "steuerzeichen-im-text": '"a\tb"',
    "tief": "[" * 1500 + "]" * 1500,
    "zwei-werte": '{} {}',
    "nur-leerraum": ' \t\r ',
    "utf8-im-text": '{"t":"äöü😀"}',
    "utf8-ausserhalb": '{"t":1}ä',
    "bom": '\ufeff{}',
    "offen": '{"a":[1,2',
    "langer-text": '"' + "Lorem ipsum dolor sit amet, consectetur. " * 8 + '\\"' + "x" * 40 + '"',
})


# ---- page messages: segments split at FF, FE controls ----

def seite(*segmente):
    return b"\xff".join(s.encode() if isinstance(s, str) else s for s in segmente)

def drop(*pfade):
    return b"\xfed" + "\t".join(pfade).encode()

def zeit(viertel):
    return b"\xfet" + bytes([viertel])

schreiben("nachricht", {
    "an-den-kern": seite("hallo", '{"m":"notiz.laden","id":4,"p":{"a":[1,2],"b":"x"}}',
                         '{"m":"fensterx.max","id":1}', '{"m":5}', '["fenster.max"]',
                         '{"m":"fenster.max","id":1}x', "", "Grüße 🎉"),
    "fensteraufrufe": seite('{"m":"fenster.max","id":12}', '{"m":"fenster.","id":3}',
                            '{"m":"fenster.max","id":"x"}', '{"\\u006d":"fenster.min","id":4}',
                            '{"m":"notiz","m":"fenster.max","id":5.0}',
                            '{"m":"fenster.farbe","p":{"hg":"#ff0000"},"id":6}'),
    "drucken": seite('{"m":"fenster.drucken","id":5}', zeit(1), '{"m":"fenster.drucken","id":6}'),
    "drop-frisch-dann-weg": seite(drop("/a/b", "/c d"), zeit(8), '#drop{"m":"x"}', "#drop"),
    "drop-zu-alt": seite(drop("/a"), zeit(40), "#drop"),
    "drop-bleibt-fuer-markierte": seite(drop("/a"), "ohne marke", '#drop{"m":"fenster.max"}',
                                        "#drop"),
    "zeilenvorschub-im-text": seite('zeile eins\nzeile zwei\r\n\t"q" \\ \x01'),
    "kein-text": seite(b"\xfen", "danach"),
    "schliessen-und-beenden": seite('{"m":"fenster.bereit"}', '{"m":"fenster.zu","id":1}',
                                    '{"m":"fenster.beenden","id":2}', '{"m":"fenster.max","id":3}'),
    "ziehen": seite('{"m":"fenster.groesse","p":{"r":"links"},"id":7}',
                    '{"m":"fenster.ziehen","id":8}'),
    "kein-utf8": seite(b"a\xc0\xafb", drop("/ok"), b"#drop\xed\xa0\x80"),
    "nur-json-parse": seite('{"m":"fenster.max","id":123456789012345678901234567890}',
                            '{"m":"fenster.max","id":7,"p":{"x":1e400,"t":"\\ud800"}}',
                            '{"m":"fenster.\\ud800","id":8}', '{"m":"fenster.max","id":1e400}',
                            '{"m":"notiz","n":-1e999}', '{"m":"fenster.drucken","id":1e20}'),
})

# ---- wivo: URLs ----

urls = {
    "startseite": "wivo://app/index.html",
    "leerer-pfad": "wivo://app",
    "anfrage-und-fragment": "wivo://app/a.js?v=2#x",
    "unterordner": "wivo://andere/sub/s.png",
    "drei-punkte": "wivo://app/...",
    "punkte-im-namen": "wivo://app/a..b.js",
    "fragezeichen-kodiert": "wivo://app/x%3Fy",
    "prozent-im-namen": "wivo://app/100%25.png",
    "unicode-name": "wivo://app/%C3%BC%20%C3%B1.css",
    "verweis-innen": "wivo://app/rein.js",
    "verweis-raus": "wivo://app/raus.txt",
    "ordnerverweis-raus": "wivo://app/raus/geheim.txt",
    "nachbarordner": "wivo://app/nachbar/geheim.txt",
    "punkte-hoch": "wivo://app/../geheim.txt",
    "punkte-kodiert": "wivo://app/%2e%2e%2fgeheim.txt",
    "punkte-zweimal-kodiert": "wivo://app/%252e%252e%252fgeheim.txt",
    "gemischt-kodiert": "wivo://app/..%2f%2e./geheim.txt",
    "rueckstriche": "wivo://app/..\\..\\geheim.txt",
    "nul": "wivo://app/a.js%00.png",
    "ueberlanges-utf8": "wivo://app/%c0%ae%c0%ae/geheim.txt",
    "vier-punkte": "wivo://app/....//x.js",
    "absolut": "wivo://app//etc/passwd",
    "absolut-kodiert": "wivo://app/%2Fetc%2Fpasswd",
    "ungueltige-escape-zweite-stufe": "wivo://app/kaputt%25zz.js",
}
schreiben("scheme", urls)

# ---- colour texts ----

schreiben("farbe", {
    "eingebaut": "#070d16",
    "gross-ohne-raute": "070D16",
    "leerraum-aussen": "  #ffffff\t",
    "kurzform": "#fff",
    "mit-alpha": "#ff000080",
    "zeilenvorschub": "#ff0000\n",
    "zwei-rauten": "##ff0000",
    "keine-hexziffer": "#gg0000",
    "plus": "+000ff",
    "minus-null": "-00000",
    "minus-eins": "-00001",
    "unicode-leerraum": "\u00a0#123456\u3000",
    "vollbreite-ziffern": "#\uff46\uff46\uff46\uff46\uff46\uff46",
    "leerraum-innen": "#12 456",
})

# ---- settings file (mode < 0x80) and languages (mode >= 0x80) ----

def datei(modus, text):
    return bytes([modus]) + (text.encode("utf-8") if isinstance(text, str) else text)

def sprachen(language="", lc_all="", lc_messages="", lang="", sprache=None):
    teile = [language, lc_all, lc_messages, lang] + ([sprache] if sprache is not None else [])
    return b"\x80" + "\0".join(teile).encode()

schreiben("einstellungen", {
    "beide-schluessel": datei(0, '{"sprache":"en","hgFarbe":"#101010"}'),
    "sprache-gross": datei(0, '{"sprache":"EN"}'),
    "falsche-typen": datei(0, '{"sprache":5,"hgFarbe":null}'),
    "oberste-ebene-liste": datei(0, '["en"]'),
    "kein-json": datei(0, "kein json"),
    "doppelter-schluessel": datei(0, '{"sprache":"de","sprache":"en"}'),
    "kurze-farbe": datei(0, '{"hgFarbe":"#fff"}'),
    "leer": datei(0, ""),
    "utf8-bom": datei(1, '{"sprache":"en"}'),
    "utf16le-bom": datei(3, '{"sprache":"en","hgFarbe":"#ffffff"}'),
    "utf16be": datei(4, ' {"sprache":"\u00e9\U0001f600"}'),
    "utf32le-bom": datei(7, '{"hgFarbe":"#123456"}'),
    "utf32be": datei(8, '{"sprache":"en"}'),
    "utf16-einzelnes-surrogat": datei(0, b"\xff\xfe{\x00\"\x00\x00\xd8\"\x00}\x00"),
    "utf16-ungerade": datei(0, b"\xff\xfe{\x00}"),
    "nur-json-parse": datei(0, '{"n":123456789012345678901234567890,"x":[1e400],"t":"\\ud800",'
                               '"sprache":"en","hgFarbe":"#12345\\udc00"}'),
    "nur-json-parse-utf16": datei(3, '{"x":-1e-400,"sprache":"e\\ud800n","y":' + "[" * 1100
                                     + "]" * 1100 + '}'),
    "lang-deutsch": sprachen(lang="de_DE.UTF-8"),
    "lang-englisch": sprachen(lang="en_GB.UTF-8"),
    "keine-sprache": sprachen(),
    "c-locale-entscheidet": sprachen(lc_all="C", lang="en_US"),
    "language-liste": sprachen(language="fr:de_CH:en::fr", lc_all="POSIX"),
    "einstellung-entscheidet": sprachen(lang="de_DE", sprache="en"),
    "modifikator-und-pfad": sprachen(language="sr_RS@latin:/usr/share/locale/x", lang="de_DE.ISO-8859-1"),
})


# ---- file URLs: this machine's name, then one URL a line ----

schreiben("dateiurl", {
    "einfach": "rechner\nfile:///home/a/notiz.md\n",
    "localhost-und-rechner": "rechner\nfile://localhost/tmp/a\nfile://RECHNER/tmp/b\nfile://anderer/tmp/c\n",
    "escapes": "rechner\nfile:///tmp/a%20b%C3%A4.md\nfile:///tmp/%2F\nfile:///tmp/%00\nfile:///tmp/%zz\n",
    "nicht-utf8": "rechner\nfile:///tmp/%FF%FE.md\nfile:///tmp/gut.md\n",
    "ordner-und-wurzel": "\nfile:///tmp/ordner/\nfile:///\nfile:/kurz\nFILE:///gross\n",
    "keine-dateien": "rechner\nhttps://example.org/\nmailto:a@b\n\nfile:relativ\n",
    "anfrage-und-fragment": "rechner\nfile:///tmp/a?b#c\nfile:///tmp/a#b\n",
})

# ---- the command line: arguments ended by NUL ----

schreiben("befehlszeile", {
    "nur-name": b"wivonote\0",
    "optionen": b"wivonote\0--automation\0a.md\0--no-sandbox\0b.md\0",
    "nach-doppelstrich": b"wivonote\0--\0--automation\0--no-sandbox\0",
    "name-ist-option": b"--no-sandbox\0--automation",
    "aehnlich": b"wivonote\0--no-sandbox=1\0--automationx\0-\0\0",
})

# ---- the full-grammar JSON reader: the text ----

schreiben("json_voll", {
    "objekt": '{"a":1,"b":[true,false,null],"c":{"d":"e"}}',
    "grosse-zahlen": '{"a":1e400,"b":-123456789012345678901234567890,"c":1e-400}',
    "einsame-surrogate": '["\\ud800","\\udc00\\ud800","\\uDBFF\\uDFFF"]',
    "tief": "[" * 300 + "]" * 300,
    "kein-json": "[01]",
    "leerraum": " \t\r\n\"text\" \n",
    "bom": "\ufeff{}",
    "wiederholte-namen": '{"a":1,"a":2}',
    "escapes": '"\\"\\\\\\/\\b\\f\\n\\r\\t\\u0041"',
})


# ---- addresses: a development server, an inspector address, a navigation, a console text ----

schreiben("adressen", {
    "server": "http://127.0.0.1:5173/",
    "server-pfad": "http://127.1.2.3:8080/seite/index.html?x#y",
    "server-ipv6": "http://[::1]:5173",
    "server-name": "http://localhost:5173/",
    "server-nutzer": "http://a@127.0.0.1:5173/",
    "server-https": "https://127.0.0.1:5173/",
    "server-oktal": "http://0177.0.0.1:5173/",
    "inspektor": "127.0.0.1:9222",
    "inspektor-ipv6": "[::1]:9222",
    "inspektor-mapped": "::ffff:127.0.0.1:9222",
    "inspektor-fremd": "192.0.2.1:9222",
    "seite": "wivo://app/index.html",
    "link": "https://example.org/",
    "mail": "mailto:a@example.org",
    "datei": "file:///etc/passwd",
    "skript": "javascript:alert(1)",
    "konsole": "Zeile\n\x1b[31mrot\x1b[0m\u009b2J\r\t\x7f",
})


# ---- the media server: a request's head without its empty line ----

schreiben("medien_kopf", {
    "get": "GET /0123456789abcdef0123456789abcdef/ton.wav HTTP/1.1\r\nHost: 127.0.0.1:4711",
    "bereich": "GET /0123456789abcdef0123456789abcdef/film.mp4 HTTP/1.1\r\nhost:  127.0.0.1:4711 \r\nRange: bytes=100-",
    "head": "HEAD /x HTTP/1.0\r\nHOST: 127.0.0.1:4711\r\nRANGE:bytes=-5",
    "post": "POST /0123456789abcdef0123456789abcdef/ton.wav HTTP/1.1\r\nHost: 127.0.0.1:4711",
    "fremder-host": "GET / HTTP/1.1\r\nHost: rebind.example:4711",
    "zwei-hosts": "GET / HTTP/1.1\r\nHost: 127.0.0.1:4711\r\nHost: a",
    "kein-http": "GET /\r\nHost: 127.0.0.1:4711",
    "leer": "",
    "ziel-mit-leerzeichen": "GET /a b/c HTTP/1.1\r\nHost:127.0.0.1:4711\r\nX: y\r\n: leer",
})
