// Drives the WIVO Note demo app with WebdriverIO from npm: WebKitWebDriver is the server, the app
// is the browser binary. Run with `npm test` (see docs/testing-your-page.md).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { remote } from 'webdriverio';

const hier = path.dirname(fileURLToPath(import.meta.url));
const paket = path.resolve(process.env.WIVO_PAKET_DIR ?? path.join(hier, '../../../build/default/paket'));

function freierPort() {
  return new Promise((fertig, fehler) => {
    const s = net.createServer();
    s.once('error', fehler);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => fertig(port));
    });
  });
}

async function bis(bedingung, ms = 20000) {
  const ende = Date.now() + ms;
  while (Date.now() < ende) {
    if (await bedingung()) return true;
    await new Promise((r) => setTimeout(r, 50));
  }
  return bedingung();
}

// A copy of the package whose core logs the lines it receives: the host finds core and ui/
// beside its own executable.
function paketKopie() {
  const ordner = fs.mkdtempSync(path.join(os.tmpdir(), 'wivo-webdriverio-'));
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

test('the demo app under WebdriverIO', async (t) => {
  const kopie = paketKopie();
  t.after(() => fs.rmSync(kopie.ordner, { recursive: true, force: true }));

  // The environment the app needs (here its data folder) is set on WebKitWebDriver, which starts
  // the app with its own environment.
  const port = await freierPort();
  const server = spawn('/usr/bin/WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, WIVONOTE_DATEN: kopie.daten },
    stdio: 'ignore',
  });
  t.after(() => server.kill());
  await bis(() => new Promise((r) => {
    const c = net.connect(port, '127.0.0.1', () => { c.end(); r(true); });
    c.on('error', () => r(false));
  }));

  const browser = await remote({
    hostname: '127.0.0.1',
    port,
    path: '/',
    logLevel: 'warn',
    capabilities: {
      browserName: 'WIVO Note',
      // WebdriverIO asks for a WebDriver BiDi session unless told not to; WebKitWebDriver has
      // none and would refuse the session.
      'wdio:enforceWebDriverClassic': true,
      'webkitgtk:browserOptions': { binary: kopie.host, args: ['--automation'] },
    },
  });

  try {
    await browser.waitUntil(async () => (await browser.getUrl()) === 'wivo://app/index.html',
      { timeout: 20000 });
    await browser.$('#k-neu').click();
    const titel = browser.$('#titel');
    await titel.waitForDisplayed({ timeout: 20000 });
    // The new note is open once the page has put the focus on its title; typed earlier, the text
    // would be replaced by the note's when the core's answer arrives.
    await browser.waitUntil(
      async () => (await browser.execute(() => document.activeElement.id)) === 'titel',
      { timeout: 20000 });
    await titel.setValue('Aus WebdriverIO');
    await browser.$('#text').setValue('Mit WebdriverIO geschrieben.');
    await browser.$('#k-speichern').click();

    // getText gives the text as it is rendered; a form field's content is its value.
    assert.match(await browser.$('#titelleiste').getText(), /WIVO Note/);
    assert.equal(await browser.$('#text').getValue(), 'Mit WebdriverIO geschrieben.');
    await browser.waitUntil(
      async () => (await browser.$('#fenstertitel').getProperty('textContent')) === 'Aus WebdriverIO',
      { timeout: 20000 });
    // What docs/testing-your-page.md tells authors: the window title's text, though shown, and a
    // field's value are not what getText gives.
    assert.equal(await browser.$('#fenstertitel').getText(), '');
    assert.equal(await browser.$('#titel').getText(), '');
    const bild = Buffer.from(await browser.takeScreenshot(), 'base64');
    assert.equal(bild.subarray(1, 4).toString(), 'PNG');

    const notizen = path.join(kopie.daten, 'Notizen');
    assert.ok(await bis(() => fs.existsSync(notizen) && fs.readdirSync(notizen).some((n) =>
      fs.readFileSync(path.join(notizen, n), 'utf8').includes('Mit WebdriverIO geschrieben.'))));
  } finally {
    await browser.deleteSession();
  }
  // The app ended in order: the core's last line was the quit.
  assert.ok(await bis(() => kopie.zeilen().at(-1) === 'Q'), kopie.zeilen().slice(-3).join('\n'));
});
