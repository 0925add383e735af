#include "services/media_script.h"

namespace wivo {

// Runs at document start, before the page's own scripts and before the parser makes any element.
// A media element that is given a wivo: address through the src properties, new Audio() or <source>
// elements gets the loopback address instead, once the host has said it; every other way of giving
// one (markup, setAttribute, innerHTML) loads the wivo: address first, which WebKit refuses at once
// with an error event, and the capture-phase listener below answers that by giving the element the
// loopback address and loading again, before the page's own listeners hear of the error.
const char* const kMediaScript = R"js((() => {
  'use strict';
  const handler = window.webkit && window.webkit.messageHandlers;
  const kanal = handler && handler.wivoMedien;
  if (!kanal) return;
  const medienSrc = Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, 'src');
  const quellenSrc = Object.getOwnPropertyDescriptor(HTMLSourceElement.prototype, 'src');
  const crossOrigin = Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, 'crossOrigin');
  const NativesAudio = window.Audio;
  const nativesPlay = HTMLMediaElement.prototype.play;
  const wartend = new WeakMap();
  const seitenAdresse = new WeakMap();
  let basis = null;
  let gefragt = false;
  const warten = [];

  const sobaldBasis = f => {
    if (basis !== null) { f(); return; }
    warten.push(f);
    if (!gefragt) { gefragt = true; kanal.postMessage(''); }
  };
  Object.defineProperty(window, '__wivoMedien', {value: b => {
    if (basis !== null || typeof b !== 'string') return;
    basis = b;
    for (const f of warten.splice(0)) f();
  }});

  const absolut = wert => {
    try {
      const u = new URL(String(wert), document.baseURI);
      return u.protocol === 'wivo:' ? u : null;
    } catch (e) { return null; }
  };
  const abgebildet = u => basis + u.pathname.replace(/^\/+/, '') + u.search + u.hash;
  // Same-origin before, so CORS now: Web Audio and canvases read the element as they did.
  const cors = medium => {
    if (medium.getAttribute('crossorigin') === null) crossOrigin.set.call(medium, 'anonymous');
  };

  const namen = ['', 'MEDIA_ERR_ABORTED', 'MEDIA_ERR_NETWORK', 'MEDIA_ERR_DECODE',
                 'MEDIA_ERR_SRC_NOT_SUPPORTED'];
  // In developer mode the console says why a mapped address failed. The listener sits on the
  // element itself: an element outside the document sends its events nowhere else.
  const beobachtet = new WeakSet();
  const beobachten = medium => {
    if (beobachtet.has(medium)) return;
    beobachtet.add(medium);
    medium.addEventListener('error', e => {
      const konsole = window.webkit.messageHandlers.wivoKonsole;
      const s = seiteVon(e.target);
      if (!konsole || s === undefined) return;
      const f = e.target === medium ? medium.error : null;
      const warum = f ? namen[f.code] + (f.message ? ': ' + f.message : '') : 'source failed';
      konsole.postMessage(['error', s, 0, 'media ' + s + ' cannot be played (' + warum +
          '); a file that exists and still fails is in a format that the system\'s GStreamer ' +
          'plugins do not play']);
    }, true);
  };

  // The page's address of an element whose src attribute is still the one the mapping left.
  const merken = (el, seite) => seitenAdresse.set(el, {seite, attr: el.getAttribute('src')});
  const seiteVon = el => {
    const m = seitenAdresse.get(el);
    return m && m.attr === el.getAttribute('src') ? m.seite : undefined;
  };
  const quelleSetzen = (q, u) => {
    quellenSrc.set.call(q, abgebildet(u));
    merken(q, u.href);
  };
  const setzen = (medium, u) => {
    merken(medium, u.href);
    const vorher = medium.getAttribute('src');
    const fertig = new Promise(r => sobaldBasis(() => {
      wartend.delete(medium);
      r();
      if (medium.getAttribute('src') !== vorher || seiteVon(medium) !== u.href) return;
      cors(medium);
      beobachten(medium);
      medienSrc.set.call(medium, abgebildet(u));
      merken(medium, u.href);
    }));
    if (basis === null) wartend.set(medium, fertig);
  };
  // A play() while the address is still being asked for would be cut short by the load that
  // follows (AbortError); it waits for the address instead.
  HTMLMediaElement.prototype.play = function play() {
    const w = wartend.get(this);
    return w ? w.then(() => nativesPlay.call(this)) : nativesPlay.call(this);
  };
  // The element's own wivo: address, or else its wivo: sources, mapped; then loaded again.
  const umleiten = medium => sobaldBasis(() => {
    const eigene = medium.getAttribute('src');
    if (eigene !== null) {
      const u = absolut(eigene);
      if (u) setzen(medium, u);
      return;
    }
    let neu = false;
    for (const q of medium.querySelectorAll(':scope > source')) {
      const u = absolut(q.getAttribute('src') || '');
      if (!u) continue;
      quelleSetzen(q, u);
      neu = true;
    }
    if (neu) { cors(medium); beobachten(medium); medium.load(); }
  });

  Object.defineProperty(HTMLMediaElement.prototype, 'src', {
    configurable: true,
    enumerable: medienSrc.enumerable,
    get() { return seiteVon(this) ?? medienSrc.get.call(this); },
    set(wert) {
      const u = absolut(wert);
      if (u) { setzen(this, u); return; }
      seitenAdresse.delete(this);
      medienSrc.set.call(this, wert);
    },
  });
  Object.defineProperty(HTMLSourceElement.prototype, 'src', {
    configurable: true,
    enumerable: quellenSrc.enumerable,
    get() { return seiteVon(this) ?? quellenSrc.get.call(this); },
    set(wert) {
      const u = absolut(wert);
      seitenAdresse.delete(this);
      // Before the host has said where media are, the wivo: address stays, and its error brings
      // the element's sources over once it has.
      if (u && basis !== null) {
        quelleSetzen(this, u);
        return;
      }
      quellenSrc.set.call(this, wert);
    },
  });

  // setAttribute('src', …) maps as the property does: an element outside the document would
  // otherwise fail unheard, its error reaching no listener of the window.
  const nativesSetAttribute = Element.prototype.setAttribute;
  for (const proto of [HTMLMediaElement.prototype, HTMLSourceElement.prototype]) {
    Object.defineProperty(proto, 'setAttribute', {
      configurable: true,
      writable: true,
      value: function setAttribute(name, wert) {
        if (String(name).toLowerCase() === 'src' && absolut(wert)) {
          this.src = wert;
          return undefined;
        }
        return nativesSetAttribute.call(this, name, wert);
      },
    });
  }

  const Audio = function Audio(src) {
    if (!new.target) throw new TypeError("Constructor Audio requires 'new'");
    const a = new NativesAudio();
    if (src !== undefined) a.src = src;
    return a;
  };
  Audio.prototype = NativesAudio.prototype;
  Object.defineProperty(window, 'Audio', {value: Audio, writable: true, configurable: true});

  addEventListener('error', e => {
    const ziel = e.target;
    const medium = ziel instanceof HTMLMediaElement ? ziel :
        ziel instanceof HTMLSourceElement && ziel.parentElement instanceof HTMLMediaElement ?
        ziel.parentElement : null;
    if (!medium || !absolut(ziel.getAttribute('src') || '')) return;
    e.stopImmediatePropagation();
    umleiten(medium);
  }, true);
})();)js";

}  // namespace wivo
