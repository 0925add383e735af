// Types of the page API of the WIVO Note desktop host (docs/page-api.md), and of the bridge
// module beside this file (wivo.mjs).

/** A window command: posted as `{"m":"fenster.<command>","id":<n>,"p":{...}}`. */
export type FensterBefehl =
  | "bereit"
  | "min"
  | "max"
  | "zu"
  | "beenden"
  | "ziehen"
  | "groesse"
  | "farbe"
  | "drucken"
  /** Developer mode only: starts the core again (then the event `kernLaeuft`). */
  | "kernNeustarten";

/** The edge or corner `fenster.groesse` resizes by: top, bottom, left, right and the corners. */
export type Kante = "o" | "u" | "l" | "r" | "lo" | "ro" | "lu" | "ru";

/** What each window command takes in `p`. */
export interface FensterParameter {
  bereit: Record<string, never>;
  min: Record<string, never>;
  max: Record<string, never>;
  zu: Record<string, never>;
  beenden: Record<string, never>;
  ziehen: Record<string, never>;
  groesse: { r?: Kante };
  /** `"#rrggbb"` or `"rrggbb"`. */
  farbe: { hg: string };
  drucken: Record<string, never>;
  kernNeustarten: Record<string, never>;
}

/** `d` of the host's reply to a window call. */
export interface FensterZustand {
  /** Whether the window is maximised after the call. */
  max: boolean;
}

/** What the bridge's promise for each window command gives. `beenden` gets no reply, the app is
 * gone: its promise settles once the call is posted. `zu` is answered only when the window stays
 * open (the page was asked with `schliessenFragen`), so its promise settles only then. */
export interface FensterErgebnis {
  bereit: FensterZustand;
  min: FensterZustand;
  max: FensterZustand;
  zu: FensterZustand;
  beenden: undefined;
  ziehen: FensterZustand;
  groesse: FensterZustand;
  farbe: FensterZustand;
  /** Answered when the print dialog has closed; says nothing about whether anything was printed. */
  drucken: null;
  kernNeustarten: FensterZustand;
}

/** The host's reply to a window call, as `window.wivoEingang` receives it. */
export interface FensterAntwort<D = FensterZustand | null> {
  id: number;
  ok: true;
  d: D;
}

/** The events the host sends, by name, with their `d`. */
export interface HostEreignisse {
  /** After every change of the window's size, once the page has sent `fenster.bereit`. */
  fenster: FensterZustand;
  /** The user asked to quit or to close the window: answer with `fenster.beenden`, or stay. */
  schliessenFragen: null;
  /** The core ended by itself: how, or null when the host cannot tell. Requests to it waiting for
   * an answer get none (the bridge rejects them). */
  kernBeendet: { status: number } | { signal: number } | null;
  /** Developer mode: the core was started again and takes requests. */
  kernLaeuft: null;
}

/** An event, from the host or from the core (through a `U` line). */
export interface Ereignis<E extends string = string, D = unknown> {
  e: E;
  d: D;
}

/** Everything `window.wivoEingang` can receive: the core's `U` payloads (any JSON value the core
 * sends), the host's replies and the host's events. */
export type Nachricht = FensterAntwort | Ereignis | unknown;

/** A request to the core as the demo and the minimal starter post it, and their core's reply.
 * This is the page's and the core's own convention; the host passes both through unread. */
export interface KernAnfrage<P = unknown> {
  m: string;
  id: number;
  p: P;
}
export interface KernAntwort<D = unknown> {
  id: number;
  ok: boolean;
  d?: D;
  fehler?: string;
}

/** The text a page posts to mark a message for the paths of the last drop. */
export type DropMarke = "#drop";

declare global {
  interface Window {
    /** Defined by the page; the host calls it with every message for the page. */
    wivoEingang?: (nachricht: Nachricht) => void;
    webkit: {
      messageHandlers: {
        /** Strings only; anything else posted is ignored. */
        wivo: { postMessage(text: string): void };
      };
    };
  }
}

export interface Bruecke {
  /** Posts a window call; the promise gives the host's reply `d`. */
  fenster<B extends FensterBefehl>(befehl: B, p?: FensterParameter[B]): Promise<FensterErgebnis[B]>;
  /** Posts a request to the core with a fresh id; the promise gives the reply's `d`, or fails with
   * an Error carrying `fehler` when the reply has `ok: false`. */
  anfrage<D = unknown>(m: string, p?: unknown): Promise<D>;
  /** The same, marked with `#drop`: the core's `R` line carries the paths of the last drop. */
  anfrageMitDrop<D = unknown>(m: string, p?: unknown): Promise<D>;
  /** Calls `handler` with `d` of every event of that name, from the host or the core; gives a
   * function that stops it. */
  bei<E extends keyof HostEreignisse>(ereignis: E, handler: (d: HostEreignisse[E]) => void): () => void;
  bei(ereignis: string, handler: (d: unknown) => void): () => void;
  /** Every message that is neither a reply to one of this bridge's requests nor an event. */
  sonst(handler: (nachricht: unknown) => void): () => void;
  /** Posts a text as it is (to the core, unless it is a window call). */
  senden(text: string): void;
}

/** Defines `window.wivoEingang` and gives the bridge. Call it once, before posting anything. */
export function verbinden(): Bruecke;
