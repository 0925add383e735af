// The Markdown of the note preview and of printing, read by markdown-it (vendor/markdown-it) as
// CommonMark, with struck-through text, task lists, bare web and mail addresses as links, and each
// line break of a paragraph kept, as a note is typed. A note can never bring markup or script of
// its own into the page:
//   - raw HTML in a note is shown as text (markdown-it's option html: false);
//   - a link stays a link only where the page knows what to do with it: web and mail addresses
//     (http://, https://, mailto:) stay plain links, which the host hands to the browser or mail
//     program; file paths (absolute, or file:// addresses) become links the page asks the core to
//     open; any other target (javascript:, data:, relative addresses, ...) leaves only the label;
//   - pictures are not loaded: a picture becomes a link to it under the same rule, labelled with
//     its description.
"use strict";

(function () {
  const md = window.markdownit("commonmark", { html: false, linkify: true, breaks: true });
  md.enable(["strikethrough", "linkify"]);
  // Only addresses written with their scheme become links, as in the editor's Ctrl+click.
  md.linkify.set({ fuzzyLink: false, fuzzyEmail: false, fuzzyIP: false });
  md.linkify.add("ftp:", null).add("//", null);
  // Every link is read as a link whatever its target, so that the rule below, and nothing else,
  // decides what it becomes.
  md.validateLink = () => true;

  const WEB = /^(https?:\/\/|mailto:)/i;

  // The file path a link target names, or null. Targets arrive percent-encoded.
  function pfadVon(ziel) {
    let pfad = null;
    if (ziel.startsWith("/")) {
      pfad = ziel;
    } else if (/^file:\/\//i.test(ziel)) {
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

  function linkAnwenden(token) {
    const ziel = token.attrGet("href") || "";
    if (WEB.test(ziel)) return;
    const pfad = pfadVon(ziel);
    if (pfad === null) {
      token.hidden = true;
      return;
    }
    const titel = token.attrGet("title");
    token.attrs = [["href", "#"], ["data-ziel", pfad]];
    if (titel) token.attrPush(["title", titel]);
  }

  // Turns pictures into links and applies the rule for link targets to one line of inline tokens.
  function inlineLinks(state, kinder) {
    const aus = [];
    const offen = [];
    for (const t of kinder) {
      if (t.type === "image") {
        const beschreibung = new state.Token("text", "", 0);
        beschreibung.content = md.renderer.renderInlineAsText(t.children || [], md.options, {});
        // A picture inside a link is only its description: links do not nest.
        if (offen.length) {
          aus.push(beschreibung);
          continue;
        }
        const auf = new state.Token("link_open", "a", 1);
        auf.attrs = [["href", t.attrGet("src") || ""]];
        if (t.attrGet("title")) auf.attrPush(["title", t.attrGet("title")]);
        linkAnwenden(auf);
        const zu = new state.Token("link_close", "a", -1);
        zu.hidden = auf.hidden;
        aus.push(auf, beschreibung, zu);
        continue;
      }
      if (t.type === "link_open") {
        linkAnwenden(t);
        offen.push(t);
      } else if (t.type === "link_close") {
        const auf = offen.pop();
        if (auf && auf.hidden) t.hidden = true;
      }
      aus.push(t);
    }
    return aus;
  }

  // A list item that begins with "[ ] " or "[x] " is a task, shown with a check box.
  function aufgaben(state) {
    const tokens = state.tokens;
    for (let i = 0; i + 2 < tokens.length; i++) {
      if (tokens[i].type !== "list_item_open" || tokens[i + 1].type !== "paragraph_open") continue;
      const inline = tokens[i + 2];
      const erstes = inline.children && inline.children[0];
      const treffer = erstes && erstes.type === "text" && /^\[([ xX])\][ \t]+/.exec(erstes.content);
      if (!treffer) continue;
      erstes.content = erstes.content.slice(treffer[0].length);
      const kasten = new state.Token("aufgabe", "input", 0);
      kasten.meta = { erledigt: treffer[1] !== " " };
      inline.children.unshift(kasten);
      for (let j = i - 1; j >= 0; j--) {
        const liste = tokens[j];
        if (liste.level === tokens[i].level - 1 && /_list_open$/.test(liste.type)) {
          liste.attrSet("class", "aufgaben");
          break;
        }
      }
    }
  }

  md.core.ruler.push("wivo_links", (state) => {
    for (const t of state.tokens) {
      if (t.type === "inline" && t.children) t.children = inlineLinks(state, t.children);
    }
  });
  md.core.ruler.push("wivo_aufgaben", aufgaben);
  md.renderer.rules.aufgabe = (tokens, i) =>
    `<input type="checkbox" disabled${tokens[i].meta.erledigt ? " checked" : ""}>`;

  window.markdownHtml = (text) => md.render(text);
})();
