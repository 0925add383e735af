// Drives the WIVO Note demo app with selenium-webdriver from npm: WebKitWebDriver is the server,
// the app is the browser binary. Run with `npm test` (see docs/testing-your-page.md).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';

import { Builder, By, until } from 'selenium-webdriver';

import { bis, notizGespeichert, paketKopie, treiberStarten } from '../paket.mjs';

test('the demo app under selenium-webdriver', async (t) => {
  const kopie = paketKopie('webdriver-js');
  t.after(() => fs.rmSync(kopie.ordner, { recursive: true, force: true }));

  const port = await treiberStarten(t, kopie.daten);

  const driver = await new Builder()
    .usingServer(`http://127.0.0.1:${port}`)
    .withCapabilities({
      browserName: 'WIVO Note',
      'webkitgtk:browserOptions': { binary: kopie.host, args: ['--automation'] },
    })
    .build();

  try {
    await driver.wait(async () => (await driver.getCurrentUrl()) === 'wivo://app/index.html', 20000);
    await (await driver.wait(until.elementLocated(By.id('k-neu')), 20000)).click();
    const titel = await driver.wait(until.elementLocated(By.id('titel')), 20000);
    await driver.wait(until.elementIsVisible(titel), 20000);
    // The new note is open once the page has put the focus on its title; typed earlier, the text
    // would be replaced by the note's when the core's answer arrives.
    await driver.wait(
      async () => (await driver.executeScript('return document.activeElement.id')) === 'titel',
      20000,
    );
    await titel.clear();
    await titel.sendKeys('Aus Node');
    await driver.findElement(By.id('text')).sendKeys('Mit selenium-webdriver geschrieben.');
    await driver.findElement(By.id('k-speichern')).click();

    assert.match(await driver.findElement(By.id('titelleiste')).getText(), /WIVO Note/);
    await driver.wait(async () =>
      (await driver.findElement(By.id('fenstertitel')).getAttribute('textContent')) === 'Aus Node', 20000);
    assert.equal(await driver.executeScript("return document.getElementById('text').value"),
      'Mit selenium-webdriver geschrieben.');
    const bild = Buffer.from(await driver.takeScreenshot(), 'base64');
    assert.equal(bild.subarray(1, 4).toString(), 'PNG');

    assert.ok(await bis(() => notizGespeichert(kopie.daten, 'Mit selenium-webdriver geschrieben.')));
  } finally {
    await driver.quit();
  }
  // The app ended in order: the core's last line was the quit.
  assert.ok(await bis(() => kopie.zeilen().at(-1) === 'Q'), kopie.zeilen().slice(-3).join('\n'));
});
