// An address as the card's browser reads it: playwright-core's goto keeps
// what the WHATWG URL parser cannot read and puts http:// before an address
// that begins with localhost or 127.0.0.1; Chromium then parses the result
// as that parser does. Null for what no browser opens as an address.
export function pageAddress(text) {
  let given = text;
  try {
    given = new URL(text).toString();
  } catch {
    // kept as given, as playwright-core keeps it
  }
  if (given.startsWith('localhost') || given.startsWith('127.0.0.1')) given = `http://${given}`;
  try {
    return new URL(given);
  } catch {
    return null;
  }
}

// Whether the card's browser reads `text` as an http or https page.
export const isWebPage = (text) => ['http:', 'https:'].includes(pageAddress(text)?.protocol);
