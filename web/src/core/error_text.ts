// The text shown for a failure: commands reject with their Portuguese sentence;
// anything else thrown shows its message.
export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
