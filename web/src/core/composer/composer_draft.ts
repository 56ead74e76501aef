// An instance's unsent composer text, attachments and open panel. The composer
// exists only while a coordinated session is open; its draft lives as long as
// the node, so closing and reopening the session loses nothing.
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { Attachments } from './attachments';

export type PanelName = 'status' | 'usage' | 'help';

export interface ComposerDraft {
  text: string;
  attachments: Attachments;
  panel: PanelName | null;
  // An attachment step is running; one at a time, even across a reopened session.
  attaching: boolean;
}

export type DraftStore = StoreApi<ComposerDraft>;

export const NO_ATTACHMENTS: Attachments = { images: [], files: [] };

export const createDraftStore = (): DraftStore => createStore<ComposerDraft>(() => ({ text: '', attachments: NO_ATTACHMENTS, panel: null, attaching: false }));

// An inserted prompt follows the draft's text after a blank line.
export function withPrompt(text: string, prompt: string): string {
  const kept = text.trimEnd();
  return kept ? `${kept}\n\n${prompt}` : prompt;
}
