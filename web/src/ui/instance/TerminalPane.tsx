// The node's terminal emulator: made once with the node, it follows the theme
// and the body's size, and copies its selection with Ctrl+C. Keys and pastes go
// to `onInput`; Tab belongs to the shell, and Ctrl+Tab (Ctrl+Shift+Tab) moves
// the focus out, as in other terminals. The node reaches the emulator through
// `widget`.
import { useEffect, useRef, type RefObject } from 'react';
import { terminalScheme } from '../../core/model/theme';
import { useApp } from '../app_context';
import { focusBeside } from '../common/focus_beside';
import { createTerminalWidget, type TerminalWidget } from './terminal_widget';
import type { RendererLabel } from './webgl_residency';


interface Props {
  widget: RefObject<TerminalWidget | undefined>;
  // A coordinated session shows its conversation instead; the emulator stays.
  hidden: boolean;
  onInput: (text: string) => void;
  onResize: (cols: number, rows: number) => void;
  onRenderer: (label: RendererLabel) => void;
  onError: (text: string) => void;
}

export function TerminalPane({ widget, hidden, onInput, onResize, onRenderer, onError }: Props) {
  const theme = useApp((state) => state.theme);
  const accent = useApp((state) => state.accent);
  const body = useRef<HTMLDivElement>(null);
  const handlers = useRef({ onInput, onResize, onRenderer, onError });
  handlers.current = { onInput, onResize, onRenderer, onError };

  useEffect(() => {
    const host = body.current!;
    const view = createTerminalWidget(
      host,
      terminalScheme(theme, accent),
      (label) => handlers.current.onRenderer(label),
      (text) => handlers.current.onError(text),
    );
    widget.current = view;
    const input = view.terminal.onData((text) => handlers.current.onInput(text));
    view.terminal.textarea?.setAttribute('aria-keyshortcuts', 'Control+Tab Control+Shift+Tab');
    view.terminal.textarea?.setAttribute('aria-description', 'Ctrl+Tab sai do terminal.');
    view.terminal.attachCustomKeyEventHandler((event) => {
      if (event.key === 'Tab' && event.ctrlKey && !event.altKey && !event.metaKey) {
        event.preventDefault();
        if (event.type === 'keydown') focusBeside(host, event.shiftKey ? -1 : 1);
        return false;
      }
      // F5 reloads the page, as anywhere else: the shell gets no key of it.
      if (event.key === 'F5') return false;
      const mod = event.ctrlKey || event.metaKey;
      if (mod && !event.altKey && event.key.toLowerCase() === 'v') return false;
      if (event.type === 'keydown' && mod && event.key.toLowerCase() === 'c' && (view.terminal.hasSelection() || event.shiftKey)) {
        event.preventDefault();
        const selection = view.terminal.getSelection();
        if (selection)
          navigator.clipboard.writeText(selection).catch(() => handlers.current.onError('Não foi possível copiar a seleção.'));
        return false;
      }
      return true;
    });
    const observer = new ResizeObserver(() => {
      if (!host.clientWidth || !host.clientHeight) return;
      view.fit();
      handlers.current.onResize(view.terminal.cols, view.terminal.rows);
    });
    observer.observe(host);
    return () => {
      observer.disconnect();
      input.dispose();
      widget.current = undefined;
      view.dispose();
    };
    // The theme follows in the effect below; the emulator is made once.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => widget.current?.setTheme(terminalScheme(theme, accent)), [widget, theme, accent]);

  return (
    <div
      ref={body}
      className={`terminal-body nodrag nopan nowheel${hidden ? ' managed-terminal-hidden' : ''}`}
      onPointerDown={(event) => event.stopPropagation()}
    />
  );
}
