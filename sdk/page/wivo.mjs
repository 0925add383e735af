// @ts-check
// The bridge of a WIVO Note page to its host and core, without dependencies: requests with ids
// and promises, the host's events, and messages marked for a drop (docs/page-api.md). Types are
// in wivo.d.mts beside it.

/** @typedef {import("./wivo.mjs").Bruecke} Bruecke */

/** @returns {Bruecke} */
export function verbinden() {
  const kanal = window.webkit.messageHandlers.wivo;
  let naechsteId = 1;
  /** @type {Map<number, {fenster: boolean, erfuellt: (d: any) => void, abgelehnt: (f: Error) => void}>} */
  const offen = new Map();
  /** @type {Map<string, Set<(d: any) => void>>} */
  const ereignisse = new Map();
  /** @type {Set<(n: unknown) => void>} */
  const sonstige = new Set();

  /** @param {string} marke @param {string} m @param {unknown} p @param {boolean} fenster */
  const posten = (marke, m, p, fenster) => {
    const id = naechsteId++;
    return new Promise((erfuellt, abgelehnt) => {
      offen.set(id, { fenster, erfuellt, abgelehnt });
      kanal.postMessage(marke + JSON.stringify({ m, id, p: p ?? {} }));
    });
  };

  window.wivoEingang = (nachricht) => {
    const n = /** @type {any} */ (nachricht);
    if (n !== null && typeof n === "object" && !Array.isArray(n)) {
      if (typeof n.e === "string" && "d" in n && !("id" in n)) {
        // A core that has ended answers nothing more: its waiting requests fail now.
        if (n.e === "kernBeendet") {
          for (const [id, wartet] of offen) {
            if (wartet.fenster) continue;
            offen.delete(id);
            wartet.abgelehnt(new Error("kernBeendet"));
          }
        }
        const handler = ereignisse.get(n.e);
        if (handler && handler.size > 0) {
          for (const h of [...handler]) h(n.d);
          return;
        }
      } else if (typeof n.id === "number" && offen.has(n.id)) {
        const wartet = /** @type {NonNullable<ReturnType<typeof offen.get>>} */ (offen.get(n.id));
        offen.delete(n.id);
        if (n.ok === true) wartet.erfuellt(n.d);
        else wartet.abgelehnt(new Error(typeof n.fehler === "string" ? n.fehler : "abgelehnt"));
        return;
      }
    }
    for (const h of [...sonstige]) h(nachricht);
  };

  return {
    fenster(befehl, p) {
      // No reply comes when the app goes: settled once posted.
      if (befehl === "beenden") {
        kanal.postMessage(JSON.stringify({ m: "fenster." + befehl, id: naechsteId++, p: p ?? {} }));
        return Promise.resolve(/** @type {any} */ (undefined));
      }
      return posten("", "fenster." + befehl, p, true);
    },
    anfrage(m, p) {
      return posten("", m, p, false);
    },
    anfrageMitDrop(m, p) {
      return posten("#drop", m, p, false);
    },
    /** @param {string} ereignis @param {(d: any) => void} handler */
    bei(ereignis, handler) {
      let menge = ereignisse.get(ereignis);
      if (!menge) ereignisse.set(ereignis, (menge = new Set()));
      menge.add(handler);
      return () => {
        menge.delete(handler);
      };
    },
    sonst(handler) {
      sonstige.add(handler);
      return () => {
        sonstige.delete(handler);
      };
    },
    senden(text) {
      kanal.postMessage(text);
    },
  };
}
