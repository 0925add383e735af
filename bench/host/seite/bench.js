// The benchmark page, the same for the host and the floor. It posts "!hallo" once loaded, then
// carries out the commands that arrive through window.wivoEingang and reports each step with
// "!ergebnis <json>". The native end times what crosses the process line (bench/host/protokoll.h);
// the page times only what happens inside it.
"use strict";

const senden = (text) => window.webkit.messageHandlers.wivo.postMessage(text);
const jetzt = () => performance.now();
const melden = (ergebnis) => senden("!ergebnis " + JSON.stringify(ergebnis));

// The answer the running step is waiting for: an echo, or the acknowledgement of a large message.
let warten = null;
const antwort = () => new Promise((fertig) => { warten = fertig; });

let flut = null;

window.wivoEingang = function (m) {
  if (m.f !== undefined) {
    flutZeile();
    return;
  }
  if (m.r !== undefined || m.b === "ok") {
    const w = warten;
    warten = null;
    if (w) w(m);
    return;
  }
  if (m.b === "her") {
    // Acknowledged at once, so that the native end's clock stops when the text is here.
    senden("!da");
    return;
  }
  befehl(m).catch((e) => melden({ art: m.b, fehler: String(e) }));
};

async function befehl(m) {
  switch (m.b) {
    case "rtt": return rtt(m.n);
    case "hin": return hin(m.g, m.n);
    case "flut": return flutStarten(m.n);
    case "schema": return schema(m.a, m.n);
    case "seite": location.href = m.a; return;
  }
}

function verteilung(ms) {
  const s = [...ms].sort((a, b) => a - b);
  const q = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
  return { p50: q(0.5), p99: q(0.99), max: s[s.length - 1] };
}

// Round trips of a 64-byte message, each awaited before the next.
async function rtt(n) {
  const text = "e" + "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ!".slice(0, 63);
  const ms = [];
  for (let i = 0; i < n; i++) {
    const t0 = jetzt();
    const a = antwort();
    senden(text);
    const echo = await a;
    ms.push(jetzt() - t0);
    if (echo.r !== text) throw new Error("echo differs");
  }
  melden({ art: "rtt", n, seite: verteilung(ms) });
}

// Note-like text of the given length: words, quotes and line breaks, as a long note has them.
function notizText(bytes) {
  const muster = 'Lorem ipsum dolor sit amet, "consectetur" adipiscing elit, sed do eiusmod.\n';
  return ("g" + muster.repeat(Math.ceil(bytes / muster.length))).slice(0, bytes);
}

// Large messages to the native end. The mark just before each lets the native end time the large
// message from its own clock.
async function hin(bytes, n) {
  const text = notizText(bytes);
  for (let i = 0; i < n; i++) {
    const a = antwort();
    senden("!mark");
    senden(text);
    await a;
  }
  melden({ art: "hin", g: bytes });
}

function flutStarten(n) {
  let letzte = jetzt();
  flut = { ziel: n, zahl: 0, stau: 0, erste: 0, t0: 0, timer: 0 };
  flut.timer = setInterval(() => {
    const t = jetzt();
    flut.stau = Math.max(flut.stau, t - letzte);
    letzte = t;
  }, 10);
  flut.letzteTick = () => letzte;
  flut.t0 = jetzt();
  senden("!los");
}

function flutZeile() {
  const f = flut;
  if (f.zahl === 0) f.erste = jetzt();
  if (++f.zahl < f.ziel) return;
  const t = jetzt();
  clearInterval(f.timer);
  // Time since the last tick counts too: the timer may have been held back until the end.
  const stau = Math.max(f.stau, t - f.letzteTick());
  flut = null;
  melden({ art: "flut", n: f.zahl, ms: t - f.t0, msAbErster: t - f.erste, stau });
}

async function holen(name, n) {
  const ms = [];
  let bytes = 0;
  for (let i = 0; i < n; i++) {
    const t0 = jetzt();
    const r = await fetch(name + "?" + i, { cache: "no-store" });
    const b = await r.arrayBuffer();
    ms.push(jetzt() - t0);
    bytes = b.byteLength;
  }
  return { ms, bytes };
}

// Reads a file's body piece by piece and lets each piece go, so the page holds none of it.
async function stroemen(name, n) {
  const ms = [];
  let bytes = 0;
  for (let i = 0; i < n; i++) {
    const t0 = jetzt();
    const r = await fetch(name + "?" + i, { cache: "no-store" });
    const leser = r.body.getReader();
    bytes = 0;
    for (;;) {
      const { done, value } = await leser.read();
      if (done) break;
      bytes += value.byteLength;
    }
    ms.push(jetzt() - t0);
  }
  return { ms, bytes };
}

// A page of 200 small files, loaded into a fresh frame each time.
async function kleinSeite(n) {
  const ms = [];
  for (let i = 0; i < n; i++) {
    const rahmen = document.createElement("iframe");
    const geladen = new Promise((fertig) => rahmen.addEventListener("load", fertig, { once: true }));
    const t0 = jetzt();
    rahmen.src = "klein.html?" + i;
    document.body.appendChild(rahmen);
    await geladen;
    ms.push(jetzt() - t0);
    const zahl = rahmen.contentWindow.kleinGeladen || 0;
    rahmen.remove();
    if (zahl !== 100) throw new Error("only " + zahl + " scripts of the small page ran");
  }
  return { ms, bytes: 0 };
}

async function schema(art, n) {
  let r;
  if (art === "1m") r = await holen("gross1.bin", n);
  else if (art === "64m") r = await holen("gross64.bin", n);
  else if (art === "1g") r = await stroemen("gross1024.bin", n);
  else r = await kleinSeite(n);
  melden({ art: "schema", a: art, ms: r.ms, bytes: r.bytes });
}

window.addEventListener("load", () => senden("!hallo"));
