// The WIVO Note demo page. It draws the whole window (title bar, edges, note list and editor) and
// talks to the host on the message channel "wivo": window calls ("fenster.*") are carried out by
// the host, every other request goes on to the core. Answers and events come back through
// window.wivoEingang.
"use strict";

(function () {
  const $ = (id) => document.getElementById(id);

  // ---- symbols ----

  const PFADE = {
    zahnrad:
      '<path d="M4 6h9M17 6h3M4 12h3M11 12h9M4 18h11M19 18h1"/><circle cx="15" cy="6" r="2"/><circle cx="9" cy="12" r="2"/><circle cx="17" cy="18" r="2"/>',
    mond: '<path d="M20 14.5A8 8 0 0 1 9.5 4a8 8 0 1 0 10.5 10.5z"/>',
    sonne:
      '<circle cx="12" cy="12" r="4"/><path d="M12 2v2M12 20v2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4M2 12h2M20 12h2M4.9 19.1l1.4-1.4M17.7 6.3l1.4-1.4"/>',
    minimieren: '<path d="M6 12h12"/>',
    maximieren: '<rect x="6" y="6" width="12" height="12" rx="1"/>',
    wiederherstellen: '<rect x="6" y="9" width="9" height="9" rx="1"/><path d="M9 9V6h9v9h-3"/>',
    schliessen: '<path d="M7 7l10 10M17 7L7 17"/>',
    plus: '<path d="M12 5v14M5 12h14"/>',
    import: '<path d="M12 3v12M7 10l5 5 5-5"/><path d="M4 17v3h16v-3"/>',
    export: '<path d="M12 15V3M7 8l5-5 5 5"/><path d="M4 17v3h16v-3"/>',
    lupe: '<circle cx="11" cy="11" r="6"/><path d="M20 20l-4.5-4.5"/>',
    ordner:
      '<path d="M3 6.5A1.5 1.5 0 0 1 4.5 5H9l2 2.5h8.5A1.5 1.5 0 0 1 21 9v9.5a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 18.5z"/>',
    speichern:
      '<path d="M5 4h11l3 3v12a1 1 0 0 1-1 1H6a1 1 0 0 1-1-1z"/><path d="M8 4v5h7V4M8 20v-6h8v6"/>',
    auge: '<path d="M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7S2 12 2 12z"/><circle cx="12" cy="12" r="3"/>',
    stift: '<path d="M4 20h4L19 9l-4-4L4 16z"/><path d="M13.5 6.5l4 4"/>',
    zeigen:
      '<path d="M3 8V5.5A1.5 1.5 0 0 1 4.5 4H9l2 2h7.5A1.5 1.5 0 0 1 20 7.5V9"/><path d="M3 9h18l-1.8 9.7a1.5 1.5 0 0 1-1.5 1.3H5.3a1.5 1.5 0 0 1-1.5-1.3z"/>',
    extern:
      '<path d="M14 4h6v6M20 4l-9 9"/><path d="M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5"/>',
    drucker:
      '<path d="M7 9V4h10v5"/><rect x="3" y="9" width="18" height="8" rx="1.5"/><path d="M7 14h10v6H7z"/>',
    papierkorb:
      '<path d="M4 7h16M9 7V4.5h6V7M6 7l1 13h10l1-13"/><path d="M10 11v6M14 11v6"/>',
  };

  function symbol(name) {
    const klein = name === "minimieren" || name === "maximieren" ||
      name === "wiederherstellen" || name === "schliessen";
    const groesse = klein ? 15 : 17;
    return `<svg width="${groesse}" height="${groesse}" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="${klein ? 1.5 : 1.8}" stroke-linecap="round" stroke-linejoin="round">${PFADE[name] || ""}</svg>`;
  }

  function symboleEinsetzen(wurzel) {
    for (const el of wurzel.querySelectorAll("[data-symbol]")) el.innerHTML = symbol(el.dataset.symbol);
  }

  // ---- state ----

  const zustand = {
    texte: window.TEXTE.de,
    spracheWahl: "",
    thema: "dunkel",
    ordner: "",
    notizen: [],
    // The note in the editor: { id, titel, text, pfad, geaendert, schmutzig }.
    aktuell: null,
    // Notes with changes that are not saved; the core holds their drafts.
    entwuerfe: new Set(),
    vorschau: false,
    maximiert: false,
    ladeNummer: 0,
  };

  const t = (schluessel, ...werte) => {
    const text = zustand.texte[schluessel];
    return typeof text === "function" ? text(...werte) : text ?? schluessel;
  };

  // ---- the bridge to the host ----

  const host = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.wivo;
  const offen = new Map();
  let naechsteId = 1;

  class KernFehler extends Error {
    constructor(text, code) {
      super(text);
      this.code = code;
    }
  }

  // Posts a request and gives a promise of its answer's data. `drop` marks the message that
  // follows a drop, so that the host attaches the dropped files' paths to it.
  function senden(m, p = {}, drop = false) {
    if (!host) return Promise.reject(new KernFehler(t("kein_host"), "kein_host"));
    const id = naechsteId++;
    return new Promise((resolve, reject) => {
      offen.set(id, { resolve, reject });
      host.postMessage((drop ? "#drop" : "") + JSON.stringify({ m, id, p }));
    });
  }

  // Window calls answer with whether the window is maximised now.
  function fenster(befehl, p) {
    return senden("fenster." + befehl, p)
      .then((d) => {
        if (d && typeof d.max === "boolean") maxSetzen(d.max);
        return d;
      })
      .catch(() => null);
  }

  window.wivoEingang = function (nachricht) {
    if (!nachricht || typeof nachricht !== "object") return;
    if (typeof nachricht.e === "string") {
      ereignis(nachricht.e, nachricht.d);
      return;
    }
    const wartend = offen.get(nachricht.id);
    if (!wartend) return;
    offen.delete(nachricht.id);
    if (nachricht.ok) wartend.resolve(nachricht.d);
    else wartend.reject(new KernFehler(nachricht.fehler || "?", nachricht.code));
  };

  function ereignis(name, d) {
    if (name === "fenster") maxSetzen(Boolean(d && d.max));
    else if (name === "schliessenFragen") schliessenFragen();
    else if (name === "notizen.geoeffnet") importErgebnis(d, "geoeffnet");
  }

  // ---- messages and dialogs ----

  function meldung(text, { fehler = false, dauer = fehler ? 9000 : 4500 } = {}) {
    const el = document.createElement("div");
    el.className = "meldung" + (fehler ? " fehler" : "");
    el.setAttribute("role", fehler ? "alert" : "status");
    const p = document.createElement("p");
    p.textContent = text;
    const zu = document.createElement("button");
    zu.innerHTML = symbol("schliessen");
    zu.title = t("schliessen");
    zu.addEventListener("click", () => el.remove());
    el.append(p, zu);
    $("meldungen").append(el);
    if (dauer > 0) setTimeout(() => el.remove(), dauer);
  }

  function fehlerZeigen(fehler) {
    meldung(fehler && fehler.message ? fehler.message : String(fehler), { fehler: true });
  }

  let dialogAbschluss = null;

  // Shows a page-drawn dialog and gives a promise of the chosen button's value.
  function dialog({ art, titel, text, knoepfe, standard, abbruch }) {
    // A newer question replaces an open one, which counts as cancelled.
    if (dialogAbschluss) dialogAbschluss(dialog.abbruch);
    dialog.art = art;
    $("dialog-titel").textContent = titel;
    $("dialog-text").textContent = text;
    const reihe = $("dialog-knoepfe");
    reihe.replaceChildren();
    return new Promise((resolve) => {
      const fertig = (wert) => {
        dialogAbschluss = null;
        dialog.art = null;
        $("dialog").hidden = true;
        resolve(wert);
      };
      dialogAbschluss = fertig;
      dialog.standard = standard;
      dialog.abbruch = abbruch;
      for (const knopf of knoepfe) {
        const b = document.createElement("button");
        b.textContent = knopf.text;
        if (knopf.klasse) b.className = knopf.klasse;
        b.addEventListener("click", () => fertig(knopf.wert));
        reihe.append(b);
        if (knopf.wert === standard) setTimeout(() => b.focus(), 0);
      }
      $("dialog").hidden = false;
    });
  }

  // ---- window ----

  function maxSetzen(max) {
    zustand.maximiert = max;
    document.body.classList.toggle("maximiert", max);
    const knopf = $("k-max");
    knopf.dataset.symbol = max ? "wiederherstellen" : "maximieren";
    knopf.innerHTML = symbol(knopf.dataset.symbol);
    knopf.title = t(max ? "wiederherstellen" : "maximieren");
  }

  function fensterSteuerung() {
    const leiste = $("titelleiste");
    leiste.addEventListener("mousedown", (e) => {
      // The second press of a double click maximises instead of starting a move.
      if (e.button !== 0 || e.detail > 1 || e.target.closest("button")) return;
      e.preventDefault();
      fenster("ziehen");
    });
    leiste.addEventListener("dblclick", (e) => {
      if (!e.target.closest("button")) fenster("max");
    });
    for (const griff of document.querySelectorAll(".griff")) {
      griff.addEventListener("mousedown", (e) => {
        if (e.button !== 0) return;
        e.preventDefault();
        fenster("groesse", { r: griff.dataset.r });
      });
    }
    $("k-min").addEventListener("click", () => fenster("min"));
    $("k-max").addEventListener("click", () => fenster("max"));
    $("k-zu").addEventListener("click", () => fenster("zu"));
  }

  // ---- language and theme ----

  function spracheAnwenden(sprache) {
    zustand.texte = window.TEXTE[sprache] || window.TEXTE.de;
    document.documentElement.lang = sprache === "en" ? "en" : "de";
    for (const el of document.querySelectorAll("[data-t]")) el.textContent = t(el.dataset.t);
    for (const el of document.querySelectorAll("[data-t-title]")) el.title = t(el.dataset.tTitle);
    for (const el of document.querySelectorAll("[data-t-ph]")) el.placeholder = t(el.dataset.tPh);
    maxSetzen(zustand.maximiert);
    vorschauKnopf();
    segmenteZeigen();
    listeZeigen();
    statusZeigen();
    try {
      localStorage.setItem("sprache", sprache);
    } catch (_) {
      // Without storage the page only starts in German until the core has answered.
    }
  }

  function themaAnwenden(thema, merken) {
    zustand.thema = thema === "hell" ? "hell" : "dunkel";
    document.documentElement.dataset.thema = zustand.thema;
    const knopf = $("k-thema");
    knopf.dataset.symbol = zustand.thema === "hell" ? "mond" : "sonne";
    knopf.innerHTML = symbol(knopf.dataset.symbol);
    segmenteZeigen();
    // The window's own colour shows while it is resized, before the page has caught up.
    const hg = getComputedStyle(document.documentElement).getPropertyValue("--hg").trim();
    fenster("farbe", { hg });
    try {
      localStorage.setItem("thema", zustand.thema);
    } catch (_) {
      // See spracheAnwenden.
    }
    if (merken) {
      senden("einstellungen.setzen", { thema: zustand.thema, hgFarbe: hg }).catch(fehlerZeigen);
    }
  }

  function segmenteZeigen() {
    for (const b of $("seg-thema").children) b.classList.toggle("an", b.dataset.wert === zustand.thema);
    for (const b of $("seg-sprache").children) {
      b.classList.toggle("an", b.dataset.wert === zustand.spracheWahl);
    }
  }

  function einstellungenSteuerung() {
    const feld = $("einstellungen");
    $("k-einstellungen").addEventListener("click", (e) => {
      e.stopPropagation();
      feld.hidden = !feld.hidden;
    });
    document.addEventListener("mousedown", (e) => {
      if (!feld.hidden && !feld.contains(e.target) && !e.target.closest("#k-einstellungen")) {
        feld.hidden = true;
      }
    });
    $("k-thema").addEventListener("click", () =>
      themaAnwenden(zustand.thema === "hell" ? "dunkel" : "hell", true));
    for (const b of $("seg-thema").children) {
      b.addEventListener("click", () => themaAnwenden(b.dataset.wert, true));
    }
    for (const b of $("seg-sprache").children) {
      b.addEventListener("click", async () => {
        try {
          const d = await senden("einstellungen.setzen", { sprache: b.dataset.wert });
          zustand.spracheWahl = b.dataset.wert;
          spracheAnwenden(d.sprache);
        } catch (f) {
          fehlerZeigen(f);
        }
      });
    }
  }

  // ---- the note list ----

  function listeZeigen() {
    const ul = $("liste");
    const suche = $("suche").value.trim().toLowerCase();
    const treffer = zustand.notizen.filter(
      (n) => !suche || n.titel.toLowerCase().includes(suche) || n.auszug.toLowerCase().includes(suche));
    ul.replaceChildren();
    for (const n of treffer) {
      const li = document.createElement("li");
      li.dataset.id = n.id;
      li.setAttribute("role", "option");
      if (zustand.aktuell && zustand.aktuell.id === n.id) li.classList.add("gewaehlt");
      const kopf = document.createElement("div");
      kopf.className = "eintrag-titel";
      if (zustand.entwuerfe.has(n.id)) {
        const punkt = document.createElement("i");
        punkt.className = "punkt";
        punkt.title = t("ungespeichert");
        kopf.append(punkt);
      }
      const titel = document.createElement("span");
      titel.textContent = n.titel || t("ohne_titel");
      kopf.append(titel);
      const auszug = document.createElement("div");
      auszug.className = "eintrag-auszug";
      // Markdown marks at the start of a line say nothing in a one-line excerpt.
      auszug.textContent = (n.auszug || "").replace(/(^|\s)(#+|>|[-*+]( \[[ xX]\])?)(?=\s)/g, "$1").trim() || "\u00a0";
      const zeit = document.createElement("div");
      zeit.className = "eintrag-zeit";
      zeit.textContent = n.geaendert ? t("geaendert_am", new Date(n.geaendert)) : "";
      li.append(kopf, auszug, zeit);
      li.addEventListener("click", () => notizOeffnen(n.id).catch(fehlerZeigen));
      ul.append(li);
    }
    const leer = $("liste-leer");
    leer.hidden = treffer.length > 0;
    leer.textContent = zustand.notizen.length ? t("keine_treffer") : t("keine_notizen");
    // The folder is cut at its start when it is long; the marks keep the leading slash in place.
    $("ordnerpfad").textContent = "\u200e" + zustand.ordner + "\u200e";
    $("ordnerpfad").parentElement.title = `${t("ordner_waehlen")}\n${zustand.ordner}`;
  }

  function notizenUebernehmen(notizen) {
    zustand.notizen = Array.isArray(notizen) ? notizen : [];
    for (const n of zustand.notizen) if (n.entwurf) zustand.entwuerfe.add(n.id);
    // The note being edited shows what the editor holds, not what the file holds.
    const a = zustand.aktuell;
    if (a) {
      const eintrag = zustand.notizen.find((n) => n.id === a.id);
      if (eintrag) eintrag.titel = a.titel;
    }
    listeZeigen();
  }

  async function listeLaden() {
    notizenUebernehmen(await senden("notizen.liste"));
  }

  // ---- the editor ----

  function editorZeigen() {
    const a = zustand.aktuell;
    $("leer").hidden = Boolean(a);
    $("editor").hidden = !a;
    $("fenstertitel").textContent = a ? a.titel || t("ohne_titel") : "";
    if (!a) return;
    $("titel").value = a.titel;
    $("text").value = a.text;
    vorschauZeigen();
    statusZeigen();
  }

  function statusZeigen() {
    const a = zustand.aktuell;
    if (!a) return;
    const status = $("status");
    let text = t("gespeichert");
    if (a.speichert) text = t("speichert");
    else if (a.schmutzig) text = a.entwurfGesichert ? t("entwurf_gesichert") : t("ungespeichert");
    else if (a.geaendert) text += " · " + t("geaendert_am", new Date(a.geaendert));
    status.textContent = text;
    status.classList.toggle("ungespeichert", a.schmutzig);
    $("zaehler").textContent = t("zeichen", [...a.text].length);
  }

  function vorschauKnopf() {
    const knopf = $("k-vorschau");
    knopf.dataset.symbol = zustand.vorschau ? "stift" : "auge";
    knopf.innerHTML = symbol(knopf.dataset.symbol);
    knopf.title = t(zustand.vorschau ? "bearbeiten" : "vorschau");
    knopf.classList.toggle("aktiv", zustand.vorschau);
    $("text").title = t("link_hinweis");
  }

  function vorschauZeigen() {
    const a = zustand.aktuell;
    $("text").hidden = zustand.vorschau;
    $("vorschau").hidden = !zustand.vorschau;
    if (zustand.vorschau && a) $("vorschau").innerHTML = window.markdownHtml(a.text);
    vorschauKnopf();
  }

  function vorschauUmschalten() {
    if (!zustand.aktuell) return;
    zustand.vorschau = !zustand.vorschau;
    vorschauZeigen();
    if (!zustand.vorschau) $("text").focus();
  }

  let entwurfUhr = null;

  // Every change goes to the core as a draft shortly after typing stops: a draft survives a reload
  // of the page, and the core writes it at the end if the page could not ask first.
  function eingabe() {
    const a = zustand.aktuell;
    if (!a) return;
    a.titel = $("titel").value;
    a.text = $("text").value;
    a.schmutzig = true;
    a.entwurfGesichert = false;
    zustand.entwuerfe.add(a.id);
    $("fenstertitel").textContent = a.titel || t("ohne_titel");
    const li = $("liste").querySelector(`li[data-id="${CSS.escape(a.id)}"]`);
    const eintrag = zustand.notizen.find((n) => n.id === a.id);
    if (eintrag) eintrag.titel = a.titel;
    if (li && !li.querySelector(".punkt")) listeZeigen();
    else if (li) li.querySelector(".eintrag-titel span").textContent = a.titel || t("ohne_titel");
    statusZeigen();
    clearTimeout(entwurfUhr);
    entwurfUhr = setTimeout(() => entwurfSenden().catch(fehlerZeigen), 400);
  }

  async function entwurfSenden() {
    clearTimeout(entwurfUhr);
    entwurfUhr = null;
    const a = zustand.aktuell;
    if (!a || !a.schmutzig || a.entwurfGesichert) return;
    const titel = a.titel;
    const text = a.text;
    await senden("notizen.entwurf", { id: a.id, titel, text });
    if (a.titel === titel && a.text === text) {
      a.entwurfGesichert = true;
      statusZeigen();
    }
  }

  async function notizOeffnen(id) {
    if (zustand.aktuell && zustand.aktuell.id === id) return;
    await entwurfSenden();
    const nummer = ++zustand.ladeNummer;
    const d = await senden("notizen.laden", { id });
    // A later click has asked for another note meanwhile.
    if (nummer !== zustand.ladeNummer) return;
    zustand.aktuell = {
      id: d.id,
      titel: d.titel,
      text: d.text,
      pfad: d.pfad,
      geaendert: d.geaendert,
      schmutzig: Boolean(d.entwurf),
      entwurfGesichert: Boolean(d.entwurf),
    };
    if (d.entwurf) zustand.entwuerfe.add(d.id);
    editorZeigen();
    listeZeigen();
  }

  async function speichern() {
    const a = zustand.aktuell;
    if (!a) return true;
    clearTimeout(entwurfUhr);
    const alteId = a.id;
    const titel = a.titel;
    const text = a.text;
    a.speichert = true;
    statusZeigen();
    try {
      const n = await senden("notizen.speichern", { id: alteId, titel, text });
      zustand.entwuerfe.delete(alteId);
      a.id = n.id;
      a.geaendert = n.geaendert;
      if (a.titel === titel && a.text === text) {
        // The title is the file name; characters a file name cannot hold have been replaced.
        a.titel = n.titel;
        a.schmutzig = false;
        if (zustand.aktuell === a && $("titel").value !== n.titel) $("titel").value = n.titel;
      } else {
        zustand.entwuerfe.add(a.id);
        a.entwurfGesichert = false;
        entwurfUhr = setTimeout(() => entwurfSenden().catch(fehlerZeigen), 400);
      }
      $("fenstertitel").textContent = a.titel;
      await listeLaden();
      return true;
    } catch (f) {
      // The core keeps the text as a draft, so nothing typed is lost.
      a.entwurfGesichert = true;
      fehlerZeigen(f);
      return false;
    } finally {
      a.speichert = false;
      statusZeigen();
    }
  }

  async function neueNotiz() {
    await entwurfSenden();
    const n = await senden("notizen.neu");
    await listeLaden();
    await notizOeffnen(n.id);
    zustand.vorschau = false;
    vorschauZeigen();
    $("titel").focus();
    $("titel").select();
  }

  async function loeschen() {
    const a = zustand.aktuell;
    if (!a) return;
    const wahl = await dialog({
      art: "loeschen",
      titel: t("loeschen_titel"),
      text: t("loeschen_text", a.titel),
      knoepfe: [
        { wert: "nein", text: t("abbrechen") },
        { wert: "ja", text: t("loeschen_ok"), klasse: "haupt" },
      ],
      standard: "ja",
      abbruch: "nein",
    });
    if (wahl !== "ja") return;
    clearTimeout(entwurfUhr);
    await senden("notizen.loeschen", { id: a.id });
    zustand.entwuerfe.delete(a.id);
    zustand.aktuell = null;
    await listeLaden();
    if (zustand.notizen.length) await notizOeffnen(zustand.notizen[0].id);
    else editorZeigen();
  }

  async function exportieren() {
    const a = zustand.aktuell;
    if (!a) return;
    await entwurfSenden();
    const d = await senden("notizen.export", { id: a.id });
    if (d && d.pfad) meldung(t("exportiert", d.pfad));
  }

  async function importErgebnis(d, art) {
    if (!d) return;
    for (const text of d.meldungen || []) meldung(text, { fehler: true });
    const notizen = d.notizen || [];
    if (!notizen.length) return;
    meldung(t(art, notizen.length));
    await listeLaden();
    await notizOeffnen(notizen[notizen.length - 1].id);
  }

  async function importieren() {
    await importErgebnis(await senden("notizen.import"), "importiert");
  }

  async function ordnerWaehlen() {
    await entwurfSenden();
    const d = await senden("ordner.waehlen");
    if (!d) return;
    clearTimeout(entwurfUhr);
    zustand.ordner = d.ordner;
    zustand.aktuell = null;
    zustand.entwuerfe.clear();
    notizenUebernehmen(d.notizen);
    for (const text of d.meldungen || []) meldung(text, { fehler: true });
    meldung(t("ordner_gewechselt", d.ordner));
    if (zustand.notizen.length) await notizOeffnen(zustand.notizen[0].id);
    else editorZeigen();
  }

  async function drucken() {
    const a = zustand.aktuell;
    if (!a) return;
    const druck = $("druck");
    druck.replaceChildren();
    const h1 = document.createElement("h1");
    h1.className = "drucktitel";
    h1.textContent = a.titel;
    const inhalt = document.createElement("div");
    inhalt.innerHTML = window.markdownHtml(a.text);
    druck.append(h1, inhalt);
    // The host answers once the print dialog has gone.
    await fenster("drucken");
  }

  function linkOeffnen(ziel) {
    senden("link.oeffnen", { ziel }).catch(fehlerZeigen);
  }

  // The link or path under the caret, for Ctrl+click in the editor.
  function linkAnStelle(text, stelle) {
    const muster = /(?:https?:\/\/|mailto:)[^\s<>()"]*[^\s<>()".,;:!?']|(?:^|(?<=\s))\/[^\s]+/g;
    for (const treffer of text.matchAll(muster)) {
      if (stelle >= treffer.index && stelle <= treffer.index + treffer[0].length) return treffer[0];
    }
    return null;
  }

  function editorSteuerung() {
    $("titel").addEventListener("input", eingabe);
    $("text").addEventListener("input", eingabe);
    $("titel").addEventListener("keydown", (e) => {
      if (e.key === "Enter") {
        e.preventDefault();
        $("text").focus();
      }
    });
    $("text").addEventListener("click", (e) => {
      if (!e.ctrlKey) return;
      const ziel = linkAnStelle($("text").value, $("text").selectionStart);
      if (ziel) linkOeffnen(ziel);
    });
    $("vorschau").addEventListener("click", (e) => {
      const a = e.target.closest("a[data-ziel]");
      if (!a) return;
      e.preventDefault();
      linkOeffnen(a.dataset.ziel);
    });
    const mitFehler = (f) => () => f().catch(fehlerZeigen);
    $("k-neu").addEventListener("click", mitFehler(neueNotiz));
    $("k-neu-gross").addEventListener("click", mitFehler(neueNotiz));
    $("k-import").addEventListener("click", mitFehler(importieren));
    $("k-ordner").addEventListener("click", mitFehler(ordnerWaehlen));
    $("k-speichern").addEventListener("click", () => speichern());
    $("k-vorschau").addEventListener("click", vorschauUmschalten);
    $("k-export").addEventListener("click", mitFehler(exportieren));
    $("k-zeigen").addEventListener("click", () => {
      if (zustand.aktuell) senden("notizen.zeigen", { id: zustand.aktuell.id }).catch(fehlerZeigen);
    });
    $("k-oeffnen").addEventListener("click", () => {
      if (zustand.aktuell) senden("notizen.oeffnen", { id: zustand.aktuell.id }).catch(fehlerZeigen);
    });
    $("k-drucken").addEventListener("click", () => drucken());
    $("k-loeschen").addEventListener("click", mitFehler(loeschen));
    $("suche").addEventListener("input", listeZeigen);
  }

  // ---- dropped files ----

  function ablageSteuerung() {
    const hatDateien = (e) => e.dataTransfer && Array.from(e.dataTransfer.types).includes("Files");
    let tiefe = 0;
    document.addEventListener("dragenter", (e) => {
      if (!hatDateien(e)) return;
      tiefe++;
      $("ablage").hidden = false;
    });
    document.addEventListener("dragleave", (e) => {
      if (!hatDateien(e)) return;
      tiefe = Math.max(0, tiefe - 1);
      if (tiefe === 0) $("ablage").hidden = true;
    });
    document.addEventListener("dragover", (e) => {
      if (!hatDateien(e)) return;
      e.preventDefault();
      e.dataTransfer.dropEffect = "copy";
    });
    document.addEventListener("drop", (e) => {
      tiefe = 0;
      $("ablage").hidden = true;
      if (!hatDateien(e)) return;
      // The page never sees the files' paths; the host has them and hands them to the core with
      // this marked request.
      e.preventDefault();
      senden("notizen.import_drop", {}, true)
        .then((d) => importErgebnis(d, "importiert"))
        .catch(fehlerZeigen);
    });
  }

  // ---- quitting ----

  // The host asks before it quits or closes the window. Unsaved work is offered for saving; the
  // page then tells the host to quit.
  async function schliessenFragen() {
    if (dialogAbschluss && dialog.art === "schliessen") return;
    try {
      await entwurfSenden();
    } catch (_) {
      // The draft could not reach the core; the editor still holds it and the question follows.
    }
    if (zustand.entwuerfe.size === 0) {
      fenster("beenden");
      return;
    }
    const wahl = await dialog({
      art: "schliessen",
      titel: t("schliessen_titel"),
      text: t("schliessen_text", zustand.entwuerfe.size),
      knoepfe: [
        { wert: "verwerfen", text: t("schliessen_verwerfen"), klasse: "gefahr links" },
        { wert: "abbrechen", text: t("abbrechen") },
        { wert: "speichern", text: t("schliessen_speichern"), klasse: "haupt" },
      ],
      standard: "speichern",
      abbruch: "abbrechen",
    });
    if (wahl === "speichern") {
      try {
        await senden("notizen.alle_speichern");
        fenster("beenden");
      } catch (f) {
        fehlerZeigen(f);
        listeLaden().catch(() => {});
      }
    } else if (wahl === "verwerfen") {
      await senden("notizen.verwerfen").catch(() => {});
      fenster("beenden");
    }
  }

  // ---- keyboard ----

  function tastatur() {
    document.addEventListener("keydown", (e) => {
      if (dialogAbschluss) {
        if (e.key === "Escape") dialogAbschluss(dialog.abbruch);
        return;
      }
      if (e.key === "Escape") {
        $("einstellungen").hidden = true;
        return;
      }
      if (!(e.ctrlKey || e.metaKey) || e.altKey || e.shiftKey) return;
      const aktionen = {
        s: () => speichern(),
        n: () => neueNotiz().catch(fehlerZeigen),
        o: () => importieren().catch(fehlerZeigen),
        p: () => drucken(),
        e: vorschauUmschalten,
        f: () => $("suche").focus(),
      };
      const aktion = aktionen[e.key.toLowerCase()];
      if (!aktion) return;
      e.preventDefault();
      aktion();
    });
  }

  // ---- start ----

  async function starten() {
    symboleEinsetzen(document);
    let gemerkt = {};
    try {
      gemerkt = { sprache: localStorage.getItem("sprache"), thema: localStorage.getItem("thema") };
    } catch (_) {
      // No storage: the defaults below hold until the core has answered.
    }
    zustand.thema = gemerkt.thema === "hell" ? "hell" : "dunkel";
    document.documentElement.dataset.thema = zustand.thema;
    spracheAnwenden(gemerkt.sprache === "en" ? "en" : "de");

    fensterSteuerung();
    einstellungenSteuerung();
    editorSteuerung();
    ablageSteuerung();
    tastatur();
    editorZeigen();

    if (!host) {
      meldung(t("kein_host"), { fehler: true, dauer: 0 });
      return;
    }
    fenster("bereit");
    themaAnwenden(zustand.thema, false);

    const uhr = setTimeout(() => meldung(t("kern_still"), { fehler: true, dauer: 0 }), 6000);
    let d;
    try {
      d = await senden("kern.hallo");
    } catch (f) {
      fehlerZeigen(f);
      return;
    } finally {
      clearTimeout(uhr);
    }
    zustand.spracheWahl = d.spracheWahl || "";
    spracheAnwenden(d.sprache);
    if (d.thema !== zustand.thema) themaAnwenden(d.thema, false);
    zustand.ordner = d.ordner || "";
    notizenUebernehmen(d.notizen);
    for (const text of d.meldungen || []) meldung(text, { fehler: true, dauer: 0 });
    if (d.geoeffnet && d.geoeffnet.length) {
      await importErgebnis({ notizen: d.geoeffnet }, "geoeffnet");
    } else if (zustand.notizen.length) {
      await notizOeffnen(zustand.notizen[0].id).catch(fehlerZeigen);
    }
  }

  document.addEventListener("DOMContentLoaded", () => {
    starten().catch(fehlerZeigen);
  });
})();
