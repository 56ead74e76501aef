// Lenient reads of an agent event's payload: a field of the wrong type counts
// as empty.
export type Payload = Record<string, unknown>;

export const textOf = (payload: Payload, key: string): string =>
  typeof payload[key] === 'string' ? (payload[key] as string) : '';

export const numberOf = (payload: Payload, key: string): number =>
  typeof payload[key] === 'number' && Number.isFinite(payload[key]) ? (payload[key] as number) : 0;

export const listOf = (payload: Payload, key: string): unknown[] =>
  Array.isArray(payload[key]) ? (payload[key] as unknown[]) : [];

export const flagOf = (payload: Payload, key: string): boolean => payload[key] === true;
