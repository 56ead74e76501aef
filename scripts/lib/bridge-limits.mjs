// The largest request line each of the program's bridges reads, in bytes; the
// program keeps the same numbers beside its bridges.
export const CONSULT_REQUEST_LIMIT = 1_048_576;
export const ASSISTANT_REQUEST_LIMIT = 262_144;
