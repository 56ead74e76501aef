// Links in agent text may only leave for the web or mail; anything else
// (javascript:, data:, file:, relative paths) is dropped.
const ALLOWED_PROTOCOLS = new Set(['http:', 'https:', 'mailto:']);

export function safeLinkUrl(url: string): string {
  try {
    return ALLOWED_PROTOCOLS.has(new URL(url).protocol) ? url : '';
  } catch {
    return '';
  }
}
