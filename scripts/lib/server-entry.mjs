// The environment and time limit of a tool-server entry of the init message.

// Its text variables, or null when it has none. The bridge token travels
// here, never in args.
export function serverEnv(entry) {
  if (!entry.env || typeof entry.env !== 'object') return null;
  const env = Object.fromEntries(Object.entries(entry.env).filter(([, value]) => typeof value === 'string'));
  return Object.keys(env).length ? env : null;
}

// Its time limit per tool call in seconds, or null.
export function serverTimeout(entry) {
  return typeof entry.timeout === 'number' && entry.timeout > 0 ? entry.timeout : null;
}
