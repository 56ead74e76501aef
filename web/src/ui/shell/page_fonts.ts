// The shipped faces (styles/fonts.css) the page waits for before it shows the
// application: a terminal measures its cells once, as it opens, and must do so
// with the face it draws with; no text jumps from a fallback face either.
const FIRST_FACES = [
  '400 14px "Cascadia Code"',
  '700 14px "Cascadia Code"',
  '400 13px "DM Sans"',
  '600 13px "DM Sans"',
  '700 13px "DM Sans"',
  '700 23px "Space Grotesk"',
];

// A face that has not arrived by then is left to swap in later.
export const FONT_WAIT_MS = 3_000;

// Resolves once the faces are loaded, failed, or the wait is over; never rejects.
export function pageFontsReady(fonts: FontFaceSet = document.fonts, waitMs = FONT_WAIT_MS): Promise<void> {
  const loaded = Promise.all(FIRST_FACES.map((face) => fonts.load(face))).then(
    () => {},
    () => {},
  );
  let timer: ReturnType<typeof setTimeout> | undefined;
  const waited = new Promise<void>((resolve) => (timer = setTimeout(resolve, waitMs)));
  return Promise.race([loaded, waited]).finally(() => clearTimeout(timer));
}
