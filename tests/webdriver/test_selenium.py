"""Drives the real demo app through WebKitWebDriver with the Selenium bindings for Python."""
import json
import os
import signal
import socket
import subprocess
import sys
import time
import unittest
import urllib.error
import urllib.request

from selenium import webdriver
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from paket import Paket  # noqa: E402

PAKET = os.environ.get("WIVO_PAKET_DIR", os.path.join(os.path.dirname(__file__),
                                                       "../../build/default/paket"))


def warten_bis(bedingung, sekunden=20):
    ende = time.monotonic() + sekunden
    while time.monotonic() < ende:
        if bedingung():
            return True
        time.sleep(0.05)
    return bedingung()


class DemoUeberWebDriver(unittest.TestCase):
    def setUp(self):
        self.paket = Paket(os.path.abspath(PAKET))
        self.addCleanup(self.paket.entfernen)
        os.environ["WIVONOTE_DATEN"] = self.paket.daten
        optionen = webdriver.WebKitGTKOptions()
        optionen.binary_location = self.paket.host
        # Only the command line makes a driven run.
        optionen.add_argument("--automation")
        # The server compares the browser name with the one the app gives its session.
        optionen.set_capability("browserName", "WIVO Note")
        self.driver = webdriver.WebKitGTK(executable_path="/usr/bin/WebKitWebDriver",
                                          options=optionen)
        self.beendet = False
        # A test that fails before its own quit still ends the session, and with it the app.
        self.addCleanup(lambda: self.beendet or self.driver.quit())

    def test_find_type_click_read_script_screenshot_and_quit_in_order(self):
        d = self.driver
        self.assertEqual(d.capabilities.get("browserName"), "WIVO Note")
        warte = WebDriverWait(d, 20)
        # The page is the app's own, and the core answers it: the list is filled from the core.
        warte.until(lambda d: d.current_url == "wivo://app/index.html")
        warte.until(EC.element_to_be_clickable((By.ID, "k-neu"))).click()
        titel = warte.until(EC.visibility_of_element_located((By.ID, "titel")))
        # The new note is open once the page has put the focus on its title; typed earlier, the
        # text would be replaced by the note's when the core's answer arrives.
        warte.until(lambda d: d.execute_script("return document.activeElement.id") == "titel")
        titel.clear()
        titel.send_keys("Von Selenium")
        text = d.find_element(By.ID, "text")
        text.send_keys("Geschrieben über WebDriver.")
        d.find_element(By.ID, "k-speichern").click()

        self.assertEqual(text.get_attribute("value"), "Geschrieben über WebDriver.")
        self.assertEqual(d.execute_script("return document.getElementById('titel').value"),
                         "Von Selenium")
        # The title bar reads as rendered text and shows the saved note's title.
        self.assertIn("WIVO Note", d.find_element(By.ID, "titelleiste").text)
        warte.until(lambda d: d.find_element(By.ID, "fenstertitel").get_property("textContent")
                    == "Von Selenium")
        warte.until(lambda d: "Von Selenium" in d.execute_script(
            "return document.getElementById('liste').textContent"))
        # The core saved the note as a file in the data folder.
        notizen = os.path.join(self.paket.daten, "Notizen")
        self.assertTrue(warten_bis(lambda: any(
            "Geschrieben über WebDriver." in open(os.path.join(notizen, n), encoding="utf-8").read()
            for n in (os.listdir(notizen) if os.path.isdir(notizen) else []))))

        png = d.get_screenshot_as_png()
        self.assertTrue(png.startswith(b"\x89PNG"))
        self.assertGreater(len(png), 1000)

        d.quit()
        self.beendet = True
        # The app ended in order: the core's last line was the quit.
        self.assertTrue(warten_bis(lambda: self.paket.kern_zeilen()[-1:] == ["Q"]),
                        self.paket.kern_zeilen()[-3:])


def freier_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def lauscht(port):
    """Whether anything on this machine listens on the TCP port, on any address."""
    for datei in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(datei) as f:
                zeilen = f.read().splitlines()[1:]
        except FileNotFoundError:
            continue
        for zeile in zeilen:
            felder = zeile.split()
            # The local address's port in hex; state 0A is LISTEN.
            if int(felder[1].rsplit(":", 1)[1], 16) == port and felder[3] == "0A":
                return True
    return False


class InspektorVariableImNormalenLauf(unittest.TestCase):
    """A developer's WEBKIT_INSPECTOR_SERVER, without --automation, opens nothing."""

    def test_a_normal_start_listens_on_nothing_stays_one_instance_and_gives_no_session(self):
        paket = Paket(os.path.abspath(PAKET))
        self.addCleanup(paket.entfernen)
        port = freier_port()
        umgebung = dict(os.environ, WIVONOTE_DATEN=paket.daten,
                        WEBKIT_INSPECTOR_SERVER="127.0.0.1:%d" % port)
        host = subprocess.Popen([paket.host], env=umgebung, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: host.poll() is not None or (host.kill(), host.wait()))
        # The page has loaded and spoken to the core: the web context, and with it any inspector
        # server, exists by then.
        self.assertTrue(warten_bis(lambda: any(z.startswith("R") for z in paket.kern_zeilen())),
                        "the page never reached the core")
        self.assertFalse(lauscht(port), "the host listens on the inspector's port")
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", port), timeout=2).close()

        # A WebDriver server pointed at that address gets no session: it answers with an error or,
        # as WebKitWebDriver does while it finds nothing at its target, not at all. A session with
        # a browser that listens is there in well under a second.
        treiber_port = freier_port()
        treiber = subprocess.Popen(["/usr/bin/WebKitWebDriver", "--port=%d" % treiber_port,
                                    "--target=127.0.0.1:%d" % port],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (treiber.terminate(), treiber.wait()))
        self.assertTrue(warten_bis(lambda: lauscht(treiber_port)))
        anfrage = urllib.request.Request(
            "http://127.0.0.1:%d/session" % treiber_port, method="POST",
            data=json.dumps({"capabilities": {"alwaysMatch": {"browserName": "WIVO Note"}}})
            .encode(), headers={"Content-Type": "application/json"})
        try:
            antwort = json.loads(urllib.request.urlopen(anfrage, timeout=5).read())
            self.fail("a session was created: %r" % antwort)
        except urllib.error.HTTPError as fehler:
            self.assertEqual(json.loads(fehler.read())["value"]["error"], "session not created")
        except TimeoutError:
            pass

        # The run is the one instance: a second start with the same environment hands over.
        zweiter = subprocess.run([paket.host], env=umgebung, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, timeout=20)
        self.assertEqual(zweiter.returncode, 0)
        self.assertIsNone(host.poll())

        host.send_signal(signal.SIGTERM)
        self.assertEqual(host.wait(timeout=20), 0)


if __name__ == "__main__":
    unittest.main()
