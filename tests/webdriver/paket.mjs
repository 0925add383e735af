// What the Node WebDriver tests share: a free port, waiting for a condition, a copy of the staged
// demo package whose core logs what it receives, and WebKitWebDriver started on a port.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const hier = path.dirname(fileURLToPath(import.meta.url));
const paket = path.resolve(process.env.WIVO_PAKET_DIR ?? path.join(hier, '../../../build/default/paket'));

export function freierPort() {
  return new Promise((fertig, fehler) => {
    const s = net.createServer();
    s.once('error', fehler);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => fertig(port));
    });
  });
}

export async function bis(bedingung, ms = 20000) {
  const ende = Date.now() + ms;
  while (Date.now() < ende) {
    if (await bedingung()) return true;
    await new Promise((r) => setTimeout(r, 50));
  }
  return bedingung();
}

// A copy of the package whose core logs the lines it receives: the host finds core and ui/
// beside its own executable.
export function paketKopie(name) {
  const ordner = fs.mkdtempSync(path.join(os.tmpdir(), `wivo-${name}-`));
  const log = path.join(ordner, 'kern-eingabe.log');
  fs.copyFileSync(path.join(paket, 'wivonote'), path.join(ordner, 'wivonote'));
  fs.chmodSync(path.join(ordner, 'wivonote'), 0o755);
  fs.symlinkSync(path.join(paket, 'ui'), path.join(ordner, 'ui'));
  const kern = path.join(ordner, 'wivonote-kern-x64');
  fs.writeFileSync(kern, `#!/bin/sh\ntee -a '${log}' | exec '${path.join(paket, 'wivonote-kern-x64')}' "$@"\n`);
  fs.chmodSync(kern, 0o755);
  const daten = path.join(ordner, 'daten');
  fs.mkdirSync(daten);
  const zeilen = () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean) : []);
  return { ordner, daten, host: path.join(ordner, 'wivonote'), zeilen };
}

// WebKitWebDriver on a free loopback port, with the app's data folder in its environment: the
// server starts the app with its own environment. Ended with the test.
export async function treiberStarten(t, daten) {
  const port = await freierPort();
  const server = spawn('/usr/bin/WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, WIVONOTE_DATEN: daten },
    stdio: 'ignore',
  });
  t.after(() => server.kill());
  await bis(() => new Promise((r) => {
    const c = net.connect(port, '127.0.0.1', () => { c.end(); r(true); });
    c.on('error', () => r(false));
  }));
  return port;
}

// The note the test wrote is in the core's notes folder.
export function notizGespeichert(daten, text) {
  const notizen = path.join(daten, 'Notizen');
  return fs.existsSync(notizen) &&
    fs.readdirSync(notizen).some((n) => fs.readFileSync(path.join(notizen, n), 'utf8').includes(text));
}
