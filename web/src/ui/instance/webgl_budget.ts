// Browsers keep only a few WebGL contexts per page (Chromium 16) and drop the
// oldest beyond that; terminals past this budget draw with the default renderer.
export const MAX_WEBGL_TERMINALS = 12;

let inUse = 0;

export function takeWebglSlot(): boolean {
  if (inUse >= MAX_WEBGL_TERMINALS) return false;
  inUse++;
  return true;
}

export function releaseWebglSlot(): void {
  inUse = Math.max(0, inUse - 1);
}
