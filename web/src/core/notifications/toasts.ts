// The page's toasts, kept with the interface state: what a user action did, or
// why it failed, in Portuguese. A confirmation replaces the one before it; a
// failure stays, longer, whatever comes after it.
import { errorText } from '../error_text';
import type { AppStore } from '../state/app_store';
import { withNotice, withoutNotice, type NoticeKind } from '../state/notices';

// How long a toast stays while neither the pointer nor the focus holds it.
export const TOAST_MS: Record<NoticeKind, number> = { info: 6_500, warning: 9_000, error: 12_000 };

// `lasting`: it stays until the user closes it or dismissToast takes it away.
// The toast's id.
export function showToast(store: AppStore, text: string, kind: NoticeKind = 'info', lasting = false): number | undefined {
  store.setState((state) => {
    const kept = kind === 'error' ? state.toasts : state.toasts.filter((toast) => toast.kind === 'error' || toast.lasting);
    return { toasts: withNotice(kept, text, kind, lasting) };
  });
  return store.getState().toasts.at(-1)?.id;
}

// A failed action: what failed, when `lead` says it, then the error's own sentence.
export function showFailure(store: AppStore, error: unknown, lead = ''): void {
  const text = errorText(error);
  showToast(store, lead ? `${lead}: ${text}` : text, 'error');
}

export function dismissToast(store: AppStore, id: number): void {
  store.setState((state) => ({ toasts: withoutNotice(state.toasts, id) }));
}
