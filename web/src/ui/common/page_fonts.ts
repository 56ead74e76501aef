// The shipped faces (styles/fonts.css) the page waits for before it draws. The
// first screen waits only for the faces it shows, which the page's head also
// preloads (vite.config.ts); a terminal waits for its own as its code loads: it
// measures its cells once, as it opens, and must do so with the face it draws
// with. No text jumps from a fallback face either.
export interface Face {
  family: string;
  weight: number;
}

export const FIRST_SCREEN_FACES: readonly Face[] = [
  { family: 'DM Sans', weight: 400 },
  { family: 'DM Sans', weight: 600 },
  { family: 'Space Grotesk', weight: 700 },
  { family: 'Cascadia Code', weight: 400 },
];

const TERMINAL_FACES: readonly Face[] = [
  { family: 'Cascadia Code', weight: 400 },
  { family: 'Cascadia Code', weight: 700 },
];

// A face that has not arrived by then is left to swap in later.
export const FONT_WAIT_MS = 3_000;

// Resolves once the faces are loaded, failed, or the wait is over; never rejects.
export function facesReady(faces: readonly Face[], fonts: FontFaceSet = document.fonts, waitMs = FONT_WAIT_MS): Promise<void> {
  const loaded = Promise.all(faces.map(({ family, weight }) => fonts.load(`${weight} 14px "${family}"`))).then(
    () => {},
    () => {},
  );
  let timer: ReturnType<typeof setTimeout> | undefined;
  const waited = new Promise<void>((resolve) => (timer = setTimeout(resolve, waitMs)));
  return Promise.race([loaded, waited]).finally(() => clearTimeout(timer));
}

export const pageFontsReady = () => facesReady(FIRST_SCREEN_FACES);

export const terminalFontsReady = () => facesReady(TERMINAL_FACES);
