// Header rows changed by their ids: an edit finds its row wherever other
// pages moved it, and never lands in a row that took its place.
import type { ApiHeader } from './api_card_model';

export const headerChanged = (headers: ApiHeader[], id: string, change: Partial<ApiHeader>): ApiHeader[] =>
  headers.map((header) => (header.id === id ? { ...header, ...change } : header));

export const headerRemoved = (headers: ApiHeader[], id: string): ApiHeader[] => headers.filter((header) => header.id !== id);
