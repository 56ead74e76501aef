// The page's toasts as a test reads them: kind and text, oldest first.
import type { AppState } from '../state/app_store';

export const shownToasts = (state: AppState) => state.toasts.map(({ kind, text }) => ({ kind, text }));
