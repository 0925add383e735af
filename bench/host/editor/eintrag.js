// The typing benchmark's page: a Markdown editor as a note app has one, with a long note in it.
// The driver types into it from outside and times each key to the frame that shows it; the page
// only keeps the editor still (no blinking caret, the caret on a fixed line) and times each
// keydown to the next animation frame for a second, in-page figure.
import { EditorView, basicSetup } from "codemirror";
import { drawSelection } from "@codemirror/view";
import { EditorSelection } from "@codemirror/state";
import { markdown } from "@codemirror/lang-markdown";

const senden = (text) => window.webkit.messageHandlers.wivo.postMessage(text);
const melden = (ergebnis) => senden("!ergebnis " + JSON.stringify(ergebnis));

// The line the caret sits at the end of: well inside the first screen, so nothing scrolls.
const kZeile = 12;

const tasten = [];
document.addEventListener(
  "keydown",
  () => {
    const t0 = performance.now();
    requestAnimationFrame(() => tasten.push(performance.now() - t0));
  },
  true,
);

window.wivoEingang = function (m) {
  if (m.b === "tippen") {
    melden({ art: "tippen", ms: tasten.splice(0) });
  }
};

const naechstesBild = () => new Promise((fertig) => requestAnimationFrame(() => fertig()));

async function starten() {
  const text = await (await fetch("notiz.md", { cache: "no-store" })).text();
  // A few hundred lines, as a long note has.
  const notiz = [text, text, text].join("\n");
  const view = new EditorView({
    doc: notiz,
    // A blinking caret would change the pixels the driver watches while no key is on its way.
    extensions: [basicSetup, drawSelection({ cursorBlinkRate: 0 }), markdown(), EditorView.lineWrapping],
    parent: document.getElementById("editor"),
  });
  const zeile = view.state.doc.line(kZeile);
  view.dispatch({ selection: EditorSelection.cursor(zeile.to), scrollIntoView: true });
  view.focus();
  await naechstesBild();
  await naechstesBild();
  const stelle = view.coordsAtPos(zeile.to);
  senden("!hallo");
  melden({
    art: "editor",
    zeilen: view.state.doc.lines,
    x: stelle.left,
    oben: stelle.top,
    unten: stelle.bottom,
    pixel: window.devicePixelRatio,
  });
}

window.addEventListener("load", () => {
  starten().catch((e) => melden({ art: "editor", fehler: String(e) }));
});
