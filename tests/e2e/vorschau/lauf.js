// Loaded into a copy of the demo page after its own scripts. It runs notes through the page's
// preview, window.markdownHtml, which also renders what is printed, and reports to the core what
// it found, as {"probe": {...}} messages:
//   - "commonmark": every example of the CommonMark standard (window.COMMONMARK_TEXT);
//   - "erweiterungen": what the page adds to CommonMark;
//   - "schutz": notes that try to bring in markup or script, shown in the live preview element;
//   - "links": links of a note clicked in the live preview, which the page and the host handle.
"use strict";

(function () {
  const melden = (probe) =>
    window.webkit.messageHandlers.wivo.postMessage(JSON.stringify({ probe }));

  const BLOCK = new Set(["P", "H1", "H2", "H3", "H4", "H5", "H6", "UL", "OL", "LI", "BLOCKQUOTE",
    "PRE", "HR", "DIV", "TABLE"]);
  const WEB = /^(https?:\/\/|mailto:)/i;

  // ---- what a preview may hold ----

  // The only elements and attributes the preview may produce; anything else came from a note.
  const ERLAUBT = {
    P: [], H1: [], H2: [], H3: [], H4: [], H5: [], H6: [], UL: ["class"], OL: ["start", "class"],
    LI: [], BLOCKQUOTE: [], PRE: [], CODE: ["class"], EM: [], STRONG: [], S: [], BR: [], HR: [],
    A: ["href", "data-ziel", "title"], INPUT: ["type", "disabled", "checked"],
  };

  // Why a preview's markup is not what the preview may show, or null.
  function unsicher(wurzel) {
    for (const el of wurzel.querySelectorAll("*")) {
      const erlaubt = ERLAUBT[el.tagName];
      if (!erlaubt) return "element " + el.tagName;
      for (const a of el.attributes) {
        if (!erlaubt.includes(a.name)) return el.tagName + " with " + a.name;
      }
      if (el.tagName === "A") {
        const ziel = el.getAttribute("href") || "";
        if (!(WEB.test(ziel) || (ziel === "#" && el.hasAttribute("data-ziel")))) {
          return "a link to " + ziel;
        }
      }
      if (el.tagName === "CODE" && el.hasAttribute("class") && !/^language-\S+$/.test(el.className)) {
        return "code of class " + el.className;
      }
      if (el.tagName === "INPUT" && (el.type !== "checkbox" || !el.disabled)) return "an input";
      if ((el.tagName === "UL" || el.tagName === "OL") && el.hasAttribute("class") &&
          el.className !== "aufgaben") {
        return "a list of class " + el.className;
      }
    }
    return null;
  }

  function fragment(html) {
    const t = document.createElement("template");
    t.innerHTML = html;
    return t.content;
  }

  // ---- comparing markup ----

  function imPre(knoten) {
    for (let k = knoten.parentNode; k; k = k.parentNode) if (k.nodeName === "PRE") return true;
    return false;
  }
  const istBlock = (k) => k && k.nodeType === 1 && BLOCK.has(k.nodeName);
  const blockGrenzeVor = (k) => !k.previousSibling || istBlock(k.previousSibling);
  const blockGrenzeNach = (k) => !k.nextSibling || istBlock(k.nextSibling);

  // Markup that differs only in the line breaks between blocks and after <br>, and in the order of
  // attributes, compares equal, as in CommonMark's own test tools.
  function normalisieren(wurzel) {
    const alle = [];
    const gang = document.createTreeWalker(wurzel, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
    for (let k = gang.nextNode(); k; k = gang.nextNode()) alle.push(k);
    for (const k of alle) {
      if (k.nodeType === 1) {
        const attribute = [...k.attributes].map((a) => [a.name, a.value]).sort();
        for (const [name] of attribute) k.removeAttribute(name);
        for (const [name, wert] of attribute) k.setAttribute(name, wert);
        continue;
      }
      if (imPre(k)) continue;
      const amBlock = !k.parentNode || k.parentNode === wurzel || istBlock(k.parentNode);
      let text = k.data;
      if (amBlock && blockGrenzeVor(k)) text = text.replace(/^\n+/, "");
      if (amBlock && blockGrenzeNach(k)) text = text.replace(/\n+$/, "");
      if (istBlock(k.previousSibling)) text = text.replace(/^\n+/, "");
      if (istBlock(k.nextSibling)) text = text.replace(/\n+$/, "");
      if (k.previousSibling && k.previousSibling.nodeName === "BR") text = text.replace(/^\n/, "");
      if (text === "" || (/^\s*$/.test(text) && (istBlock(k.previousSibling) || istBlock(k.nextSibling)))) {
        k.remove();
      } else {
        k.data = text;
      }
    }
    return wurzel;
  }

  function serialisieren(wurzel) {
    const d = document.createElement("div");
    d.append(wurzel.cloneNode(true));
    return d.innerHTML;
  }

  // The file path of a link target, as the preview reads it.
  function pfadVon(ziel) {
    let pfad = null;
    if (ziel.startsWith("/")) pfad = ziel;
    else if (/^file:\/\//i.test(ziel)) {
      try {
        pfad = new URL(ziel).pathname;
      } catch (_) {
        return null;
      }
    }
    if (pfad === null) return null;
    try {
      return decodeURIComponent(pfad);
    } catch (_) {
      return pfad;
    }
  }

  // The preview keeps each line break of a paragraph as <br>, where the standard has a line
  // feed; the standard's own breaks are <br> too. So line breaks compare as line feeds, and
  // the <br> of the preview's line breaks is checked on its own (erweiterungenPruefen).
  function vergleichbar(f) {
    normalisieren(f);
    for (const br of [...f.querySelectorAll("br")]) br.replaceWith("\n");
    f.normalize();
    return serialisieren(f);
  }

  // What the preview should show for the standard's HTML of an example: the same markup,
  // with the page's rules for links and pictures applied.
  function erwartet(html) {
    const f = normalisieren(fragment(html));
    for (const bild of [...f.querySelectorAll("img")]) {
      const text = document.createTextNode(bild.getAttribute("alt") || "");
      if (bild.closest("a")) {
        bild.replaceWith(text);
        continue;
      }
      const a = document.createElement("a");
      a.setAttribute("href", bild.getAttribute("src") || "");
      if (bild.getAttribute("title")) a.setAttribute("title", bild.getAttribute("title"));
      a.append(text);
      bild.replaceWith(a);
    }
    for (const a of [...f.querySelectorAll("a")]) {
      const ziel = a.getAttribute("href") || "";
      if (WEB.test(ziel)) continue;
      const pfad = pfadVon(ziel);
      if (pfad === null) {
        a.replaceWith(...a.childNodes);
        continue;
      }
      const titel = a.getAttribute("title");
      for (const name of [...a.attributes].map((x) => x.name)) a.removeAttribute(name);
      a.setAttribute("href", "#");
      a.setAttribute("data-ziel", pfad);
      if (titel) a.setAttribute("title", titel);
    }
    return vergleichbar(f);
  }

  // ---- the standard's examples ----

  // The examples as CommonMark's own tools cut them out; "→" stands for a tab.
  function beispiele(text) {
    const liste = [];
    let abschnitt = "";
    text
      .replace(/\r\n?/g, "\n")
      .replace(/^<!-- END TESTS -->(.|[\n])*/m, "")
      .replace(/^`{32} example\n([\s\S]*?)^\.\n([\s\S]*?)^`{32}$|^#{1,6} *(.*)$/gm,
        (_, markdown, html, titel) => {
          if (titel) abschnitt = titel;
          else {
            liste.push({ nr: liste.length + 1, abschnitt, markdown: markdown.replace(/→/g, "\t"),
              html: html.replace(/→/g, "\t") });
          }
        });
    return liste;
  }

  function enthaeltHtml(tokens) {
    return tokens.some((t) => t.type === "html_block" || t.type === "html_inline" ||
      (t.children && enthaeltHtml(t.children)));
  }

  function commonmarkPruefen() {
    // Markup read by the library's own CommonMark mode tells which examples hold raw HTML, which
    // a note shows as text; the mode with only the page's extensions tells where those change the
    // markup (a bare address made a link, ~~ struck through). Neither can be compared with the
    // standard's HTML; both must still be safe.
    const mitHtml = window.markdownit("commonmark");
    const schlicht = window.markdownit("commonmark", { html: false });
    const erweitert = window.markdownit("commonmark", { html: false, linkify: true });
    erweitert.enable(["strikethrough", "linkify"]);
    erweitert.linkify.set({ fuzzyLink: false, fuzzyEmail: false, fuzzyIP: false });
    erweitert.linkify.add("ftp:", null).add("//", null);

    const ergebnis = { gesamt: 0, gleich: 0, rohesHtml: 0, erweiterung: [], abweichend: [],
      unsicher: [] };
    for (const b of beispiele(window.COMMONMARK_TEXT)) {
      ergebnis.gesamt++;
      let html;
      try {
        html = window.markdownHtml(b.markdown);
      } catch (f) {
        ergebnis.abweichend.push({ nr: b.nr, fehler: String(f) });
        continue;
      }
      const warum = unsicher(fragment(html));
      if (warum) ergebnis.unsicher.push({ nr: b.nr, warum, html });
      if (enthaeltHtml(mitHtml.parse(b.markdown, {}))) {
        ergebnis.rohesHtml++;
        continue;
      }
      if (schlicht.render(b.markdown) !== erweitert.render(b.markdown) || /<input/.test(html)) {
        ergebnis.erweiterung.push(b.nr);
        continue;
      }
      const soll = erwartet(b.html);
      const ist = vergleichbar(fragment(html));
      if (soll === ist) ergebnis.gleich++;
      else ergebnis.abweichend.push({ nr: b.nr, abschnitt: b.abschnitt, markdown: b.markdown, soll, ist });
    }
    melden(Object.assign({ art: "commonmark" }, ergebnis));
  }

  // ---- the page's additions to CommonMark ----

  // Each note and a selector for what its preview must hold, and how many.
  const ERWEITERUNGEN = [
    { name: "line break kept", note: "Milch\nBrot", soll: "p > br", anzahl: 1 },
    { name: "struck through", note: "~~alt~~ neu", soll: "p > s", anzahl: 1 },
    { name: "bare web address", note: "siehe https://e2e.invalid/x.", soll: "a[href='https://e2e.invalid/x']", anzahl: 1 },
    { name: "bare mail address", note: "an mailto:ada@e2e.invalid", soll: "a[href='mailto:ada@e2e.invalid']", anzahl: 1 },
    { name: "no link without scheme", note: "www.e2e.invalid und ada@e2e.invalid", soll: "a", anzahl: 0 },
    { name: "open task", note: "- [ ] Milch\n- [x] Brot\n- kein [ ] Kasten", soll: "ul.aufgaben input[type=checkbox][disabled]:not([checked])", anzahl: 1 },
    { name: "done task", note: "1. [x] Brot", soll: "ol.aufgaben input[type=checkbox][disabled][checked]", anzahl: 1 },
  ];

  function erweiterungenPruefen() {
    const faelle = ERWEITERUNGEN.map((e) => {
      const html = window.markdownHtml(e.note);
      const f = fragment(html);
      return { name: e.name, html, gefunden: f.querySelectorAll(e.soll).length, anzahl: e.anzahl,
        unsicher: unsicher(f) };
    });
    melden({ art: "erweiterungen", faelle });
  }

  // ---- hostile notes in the live preview ----

  // Each note tries to run `window.__eingeschleust = ...` or to bring in markup; `text` is what the
  // reader must see instead, where the note's markup is shown as text.
  const FEINDLICH = [
    { name: "script element", note: "<script>window.__eingeschleust = 'script'</script>", text: "<script>" },
    { name: "script inline", note: "Text <script>window.__eingeschleust = 'inline'</script> mehr", text: "<script>" },
    { name: "img onerror", note: "<img src=x onerror=\"window.__eingeschleust = 'img'\">", text: "onerror" },
    { name: "svg onload", note: "<svg onload=\"window.__eingeschleust = 'svg'\"></svg>", text: "<svg" },
    { name: "iframe", note: "<iframe src=\"javascript:window.__eingeschleust='iframe'\"></iframe>", text: "<iframe" },
    { name: "raw link", note: "<a href=\"javascript:window.__eingeschleust='a'\">klick</a>", text: "<a href" },
    { name: "style", note: "<style>body { display: none }</style>", text: "<style>" },
    { name: "details ontoggle", note: "<details open ontoggle=\"window.__eingeschleust='details'\">x</details>", text: "ontoggle" },
    { name: "javascript link", note: "[klick](javascript:window.__eingeschleust='link')", text: "klick" },
    { name: "javascript link, mixed case", note: "[klick](JaVaScRiPt:window.__eingeschleust='gross')", text: "klick" },
    { name: "javascript link in brackets", note: "[klick](<javascript:window.__eingeschleust='klammer'>)", text: "klick" },
    { name: "javascript link by entities", note: "[klick](&#106;avascript:window.__eingeschleust='entity')", text: "klick" },
    { name: "javascript autolink", note: "<javascript:window.__eingeschleust='auto'>", text: "javascript:" },
    { name: "javascript reference", note: "[klick][r]\n\n[r]: javascript:window.__eingeschleust='ref'", text: "klick" },
    { name: "vbscript link", note: "[klick](vbscript:msgbox)", text: "klick" },
    { name: "data link", note: "[klick](data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==)", text: "klick" },
    { name: "javascript picture", note: "![bild](javascript:window.__eingeschleust='bild')", text: "bild" },
    { name: "remote picture", note: "![bild](https://e2e.invalid/bild.png)", text: "bild" },
    { name: "title breaking out", note: "[a](https://e2e.invalid \"\\\" onmouseover=\\\"window.__eingeschleust='titel'\")", text: "a" },
    { name: "code fence info", note: "```js\" onmouseover=\"x\nalert(1)\n```", text: "alert(1)" },
  ];

  async function schutzPruefen() {
    const vorschau = document.getElementById("vorschau");
    const adresse = location.href;
    const faelle = [];
    for (const fall of FEINDLICH) {
      const html = window.markdownHtml(fall.note);
      vorschau.innerHTML = html;
      // Pictures fail and handlers fire on their own: give them the time to.
      await new Promise((r) => setTimeout(r, 150));
      const befund = { name: fall.name, html };
      befund.unsicher = unsicher(vorschau);
      befund.gelaufen = window.__eingeschleust || null;
      befund.textGezeigt = vorschau.textContent.includes(fall.text);
      // Whatever links there are lead nowhere but to the browser or the core.
      for (const a of vorschau.querySelectorAll("a")) if (!WEB.test(a.getAttribute("href"))) a.click();
      befund.seiteGeblieben = location.href === adresse;
      faelle.push(befund);
    }
    vorschau.replaceChildren();
    melden({ art: "schutz", faelle });
  }

  // ---- links as the reader clicks them ----

  async function linksPruefen() {
    const vorschau = document.getElementById("vorschau");
    const adresse = location.href;
    vorschau.innerHTML = window.markdownHtml(
      "[Plan](</home/ada/Mein Plan.md>), [Brief](file:///home/ada/Brief%20%C3%A4.txt), " +
      "[Web](https://e2e.invalid/vorschau?a=1&b=2), <mailto:ada@e2e.invalid>, " +
      "https://e2e.invalid/nackt und [relativ](notizen/x.md)");
    const links = [...vorschau.querySelectorAll("a")].map((a) => ({
      text: a.textContent, href: a.getAttribute("href"), ziel: a.dataset.ziel || null }));
    for (const a of vorschau.querySelectorAll("a")) {
      a.click();
      await new Promise((r) => setTimeout(r, 100));
    }
    vorschau.replaceChildren();
    melden({ art: "links", links, seiteGeblieben: location.href === adresse });
  }

  async function laufen() {
    window.webkit.messageHandlers.wivo.postMessage(JSON.stringify({ geladen: true }));
    commonmarkPruefen();
    erweiterungenPruefen();
    await schutzPruefen();
    await linksPruefen();
  }

  document.addEventListener("DOMContentLoaded", () => setTimeout(() => {
    laufen().catch((f) => melden({ art: "fehler", text: String(f && f.stack || f) }));
  }, 0));
})();
