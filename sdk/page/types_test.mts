// What the declarations let a page write, and what they refuse: `tsc -p .` fails when an allowed
// use stops compiling or a refused one starts to (each @ts-expect-error must meet an error).
import { verbinden, type FensterZustand, type Nachricht } from "./wivo.mjs";

const bruecke = verbinden();

async function erlaubt(): Promise<void> {
  const zustand: FensterZustand = await bruecke.fenster("max");
  const gedruckt: null = await bruecke.fenster("drucken");
  await bruecke.fenster("groesse", { r: "lo" });
  await bruecke.fenster("farbe", { hg: "#070d16" });
  const weg: undefined = await bruecke.fenster("beenden");
  const notizen = await bruecke.anfrage<string[]>("notizen.liste");
  await bruecke.anfrageMitDrop("notizen.import_drop");
  const aus = bruecke.bei("fenster", (d) => console.log(d.max ? "maximiert" : "normal"));
  bruecke.bei("schliessenFragen", (d: null) => void d);
  bruecke.bei("kernBeendet", (d) => void (d && "status" in d ? d.status : d?.signal));
  bruecke.bei("kernLaeuft", (d: null) => void d);
  await bruecke.fenster("kernNeustarten");
  bruecke.bei("notizen.geoeffnet", (d: unknown) => void d);
  aus();
  bruecke.sonst((n) => void n);
  bruecke.senden("kein JSON");
  window.webkit.messageHandlers.wivo.postMessage("#drop{}");
  const n: Nachricht = { e: "fenster", d: { max: true } };
  void [zustand, gedruckt, weg, notizen.length, n];
}

function abgelehnt(): void {
  // @ts-expect-error an unknown window command
  void bruecke.fenster("fliegen");
  // @ts-expect-error groesse takes an edge, not any text
  void bruecke.fenster("groesse", { r: "mitte" });
  // @ts-expect-error farbe needs its colour
  void bruecke.fenster("farbe", {});
  // @ts-expect-error the host's fenster event carries the state, not a number
  bruecke.bei("fenster", (d: number) => void d);
  // @ts-expect-error how the core ended is an object or null, never a text
  bruecke.bei("kernBeendet", (d: string) => void d);
  // @ts-expect-error the message handler takes strings only
  window.webkit.messageHandlers.wivo.postMessage({ m: "fenster.max" });
}

void erlaubt;
void abgelehnt;
