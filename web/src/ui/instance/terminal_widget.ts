// The terminal emulator of an instance node: settings, fit, the WebGL renderer
// with its fallback, the pointer correction and per-frame output.
import { FitAddon } from '@xterm/addon-fit';
import { WebglAddon } from '@xterm/addon-webgl';
import { Terminal, type ITheme } from '@xterm/xterm';
import { acknowledge } from '../../core/bridge';
import { installPointerCorrection } from '../terminal_pointer';
import { createFrameWriter } from './frame_writer';
import { releaseWebglSlot, takeWebglSlot } from './webgl_budget';

export type RendererLabel = 'WebGL' | 'padrão';

const SCROLLBACK_LINES = 3000;

export interface TerminalWidget {
  terminal: Terminal;
  fit(): void;
  output(bytes: Uint8Array): void;
  reset(): void;
  setTheme(theme: ITheme): void;
  dispose(): void;
}

export function createTerminalWidget(
  host: HTMLElement,
  theme: ITheme,
  onRenderer: (label: RendererLabel) => void,
  onError: (text: string) => void,
): TerminalWidget {
  const terminal = new Terminal({
    fontFamily: "'Cascadia Code', Consolas, monospace",
    fontSize: 14,
    lineHeight: 1.25,
    fontWeight: '400',
    cursorBlink: false,
    cursorStyle: 'bar',
    cursorWidth: 2,
    scrollback: SCROLLBACK_LINES,
    theme,
  });
  const fitAddon = new FitAddon();
  terminal.loadAddon(fitAddon);
  terminal.open(host);

  let webgl: WebglAddon | undefined;
  const dropWebgl = () => {
    if (!webgl) return;
    webgl.dispose();
    webgl = undefined;
    releaseWebglSlot();
    onRenderer('padrão');
  };
  if (takeWebglSlot()) {
    try {
      webgl = new WebglAddon();
      webgl.onContextLoss(dropWebgl);
      terminal.loadAddon(webgl);
      onRenderer('WebGL');
    } catch {
      webgl = undefined;
      releaseWebglSlot();
      onRenderer('padrão');
    }
  } else {
    onRenderer('padrão');
  }

  let removeCorrection = () => {};
  try {
    removeCorrection = installPointerCorrection(terminal);
  } catch (error) {
    onError(error instanceof Error ? error.message : String(error));
  }

  // The back end hears of each piece the emulator parsed: it sends more only as the emulator keeps up.
  const writer = createFrameWriter(
    (bytes, parsed) => terminal.write(bytes, parsed),
    requestAnimationFrame,
    cancelAnimationFrame,
    acknowledge,
  );

  return {
    terminal,
    fit() {
      if (host.clientWidth > 0 && host.clientHeight > 0) fitAddon.fit();
    },
    output: (bytes) => writer.push(bytes),
    reset() {
      writer.clear();
      terminal.reset();
    },
    setTheme(next) {
      terminal.options.theme = next;
    },
    dispose() {
      writer.dispose();
      removeCorrection();
      dropWebgl();
      terminal.dispose();
    },
  };
}
