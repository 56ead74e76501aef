// Text for a running shell as one bracketed paste: control characters other
// than line feed and tab are dropped, so the text cannot end the paste early.
// eslint-disable-next-line no-control-regex -- the control characters are what it removes
const PASTE_CONTROLS = /[\u0000-\u0008\u000b-\u001f\u007f]/g;

export function bracketedPaste(text: string): string {
  return `\x1b[200~${text.replace(PASTE_CONTROLS, '')}\x1b[201~`;
}
