// A small Markdown reader for the note preview and for printing: headings, lists and tasks, quotes,
// code, rules, emphasis and links. Everything from the note is escaped before it becomes markup,
// so a note can never inject script or markup of its own.
"use strict";

(function () {
  function escape(text) {
    return text
      .replace(/&/g, "&amp;")
      .replace(/</g, "&lt;")
      .replace(/>/g, "&gt;")
      .replace(/"/g, "&quot;")
      .replace(/'/g, "&#39;");
  }

  function betonung(html) {
    return html
      .replace(/\*\*(?=\S)([\s\S]*?\S)\*\*/g, "<strong>$1</strong>")
      .replace(/(^|[^*])\*(?=\S)([^*]*?\S)\*(?!\*)/g, "$1<em>$2</em>")
      .replace(/~~(?=\S)([\s\S]*?\S)~~/g, "<del>$1</del>");
  }

  // Web and mail links stay plain links: the host hands them to the browser or mail program when
  // they are clicked. Paths to files become links that the page asks the core to open.
  function link(ziel, beschriftungHtml) {
    if (/^(https?:\/\/|mailto:)/i.test(ziel)) {
      return `<a href="${escape(ziel)}">${beschriftungHtml}</a>`;
    }
    let pfad = null;
    if (ziel.startsWith("/")) pfad = ziel;
    else if (/^file:\/\//i.test(ziel)) {
      try {
        pfad = decodeURIComponent(new URL(ziel).pathname);
      } catch (_) {
        pfad = null;
      }
    }
    if (pfad) return `<a href="#" data-ziel="${escape(pfad)}">${beschriftungHtml}</a>`;
    return beschriftungHtml;
  }

  // [label](target), [label](<target with blanks>), or a bare web or mail address.
  const LINK =
    /\[([^\]\n]+)\]\((?:<([^>\n]+)>|([^)\s]+))\)|((?:https?:\/\/|mailto:)[^\s<>()"]*[^\s<>()".,;:!?'])/gi;

  function ohneCode(text) {
    let html = "";
    let letztes = 0;
    for (const treffer of text.matchAll(LINK)) {
      html += betonung(escape(text.slice(letztes, treffer.index)));
      if (treffer[1] !== undefined) {
        html += link(treffer[2] ?? treffer[3], betonung(escape(treffer[1])));
      } else {
        html += link(treffer[4], escape(treffer[4]));
      }
      letztes = treffer.index + treffer[0].length;
    }
    return html + betonung(escape(text.slice(letztes)));
  }

  function zeile(text) {
    return text
      .split(/(`[^`\n]+`)/)
      .map((teil, i) => (i % 2 === 1 ? `<code>${escape(teil.slice(1, -1))}</code>` : ohneCode(teil)))
      .join("");
  }

  function markdownHtml(text) {
    const zeilen = text.replace(/\r\n?/g, "\n").split("\n");
    const aus = [];
    let absatz = [];
    let liste = null; // { art: "ul" | "ol", aufgaben: bool, punkte: [] }
    let zitat = [];

    const absatzSchliessen = () => {
      if (absatz.length) aus.push(`<p>${absatz.map(zeile).join("<br>")}</p>`);
      absatz = [];
    };
    const listeSchliessen = () => {
      if (!liste) return;
      const klasse = liste.aufgaben ? ' class="aufgaben"' : "";
      aus.push(`<${liste.art}${klasse}>${liste.punkte.join("")}</${liste.art}>`);
      liste = null;
    };
    const zitatSchliessen = () => {
      if (zitat.length) aus.push(`<blockquote><p>${zitat.map(zeile).join("<br>")}</p></blockquote>`);
      zitat = [];
    };
    const allesSchliessen = () => {
      absatzSchliessen();
      listeSchliessen();
      zitatSchliessen();
    };

    for (let i = 0; i < zeilen.length; i++) {
      const z = zeilen[i];
      let t;

      if (/^\s*```/.test(z)) {
        allesSchliessen();
        const code = [];
        for (i++; i < zeilen.length && !/^\s*```/.test(zeilen[i]); i++) code.push(zeilen[i]);
        aus.push(`<pre><code>${escape(code.join("\n"))}</code></pre>`);
        continue;
      }
      if (/^\s*$/.test(z)) {
        allesSchliessen();
        continue;
      }
      if ((t = /^(#{1,6})\s+(.*?)\s*#*\s*$/.exec(z))) {
        allesSchliessen();
        aus.push(`<h${t[1].length}>${zeile(t[2])}</h${t[1].length}>`);
        continue;
      }
      if (/^\s*([-*_])(\s*\1){2,}\s*$/.test(z)) {
        allesSchliessen();
        aus.push("<hr>");
        continue;
      }
      if ((t = /^\s*>\s?(.*)$/.exec(z))) {
        absatzSchliessen();
        listeSchliessen();
        zitat.push(t[1]);
        continue;
      }
      const ungeordnet = /^\s*[-*+]\s+(.*)$/.exec(z);
      const geordnet = /^\s*\d+[.)]\s+(.*)$/.exec(z);
      if (ungeordnet || geordnet) {
        absatzSchliessen();
        zitatSchliessen();
        const art = ungeordnet ? "ul" : "ol";
        if (liste && liste.art !== art) listeSchliessen();
        if (!liste) liste = { art, aufgaben: false, punkte: [] };
        let inhalt = (ungeordnet || geordnet)[1];
        const aufgabe = /^\[([ xX])\]\s+(.*)$/.exec(inhalt);
        if (aufgabe) {
          liste.aufgaben = true;
          const an = aufgabe[1] !== " " ? " checked" : "";
          inhalt = aufgabe[2];
          liste.punkte.push(`<li><input type="checkbox" disabled${an}>${zeile(inhalt)}</li>`);
        } else {
          liste.punkte.push(`<li>${zeile(inhalt)}</li>`);
        }
        continue;
      }
      listeSchliessen();
      zitatSchliessen();
      absatz.push(z);
    }
    allesSchliessen();
    return aus.join("\n");
  }

  window.markdownHtml = markdownHtml;
})();
