"""A throw-away copy of the staged demo package whose core logs every line it receives.

The host finds its core and ui/ beside its own executable, so the host is copied (a link would
resolve to the original folder); the core is wrapped by a script that copies its input to a log.
"""
import os
import shutil
import stat
import tempfile


class Paket:
    def __init__(self, quelle):
        self.ordner = tempfile.mkdtemp(prefix="wivo-webdriver-")
        self.daten = os.path.join(self.ordner, "daten")
        os.mkdir(self.daten)
        self.log = os.path.join(self.ordner, "kern-eingabe.log")
        self.host = os.path.join(self.ordner, "wivonote")
        shutil.copy2(os.path.join(quelle, "wivonote"), self.host)
        os.symlink(os.path.join(quelle, "ui"), os.path.join(self.ordner, "ui"))
        kern = os.path.join(self.ordner, "wivonote-kern-x64")
        with open(kern, "w") as f:
            f.write("#!/bin/sh\ntee -a '%s' | exec '%s' \"$@\"\n"
                    % (self.log, os.path.join(quelle, "wivonote-kern-x64")))
        os.chmod(kern, os.stat(kern).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)

    def kern_zeilen(self):
        try:
            with open(self.log, encoding="utf-8", errors="replace") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def entfernen(self):
        shutil.rmtree(self.ordner, ignore_errors=True)
