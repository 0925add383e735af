// Drives the WIVO Note demo app with WebdriverIO from npm: WebKitWebDriver is the server, the app
// is the browser binary. Run with `npm test` (see docs/testing-your-page.md).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';

import { remote } from 'webdriverio';

import { bis, notizGespeichert, paketKopie, treiberStarten } from '../paket.mjs';

test('the demo app under WebdriverIO', async (t) => {
  const kopie = paketKopie('webdriverio');
  t.after(() => fs.rmSync(kopie.ordner, { recursive: true, force: true }));

  const port = await treiberStarten(t, kopie.daten);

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

    assert.ok(await bis(() => notizGespeichert(kopie.daten, 'Mit WebdriverIO geschrieben.')));
  } finally {
    await browser.deleteSession();
  }
  // The app ended in order: the core's last line was the quit.
  assert.ok(await bis(() => kopie.zeilen().at(-1) === 'Q'), kopie.zeilen().slice(-3).join('\n'));
});
