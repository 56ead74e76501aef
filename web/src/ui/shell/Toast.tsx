// One short message at a time; it clears itself 6.5 s after it last changed.
import { Info, X } from 'lucide-react';
import { useEffect } from 'react';
import { useApp, useAppStore } from '../app_context';

export const TOAST_MS = 6500;

export function Toast() {
  const store = useAppStore();
  const toast = useApp((state) => state.toast);
  useEffect(() => {
    if (!toast) return;
    const timer = setTimeout(() => store.setState({ toast: '' }), TOAST_MS);
    return () => clearTimeout(timer);
  }, [toast, store]);
  if (!toast) return null;
  return (
    <div className="toast" role="status">
      <Info size={16} aria-hidden />
      <span className="toast-text">{toast}</span>
      <button type="button" className="icon-button" aria-label="Fechar aviso" onClick={() => store.setState({ toast: '' })}>
        <X size={14} aria-hidden />
      </button>
    </div>
  );
}
