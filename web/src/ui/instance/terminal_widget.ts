// The terminal emulator of an instance node: settings, fit, the WebGL renderer
// with its fallback (held while the terminal is in view), the pointer
// correction and its output.
import { FitAddon } from '@xterm/addon-fit';
import { WebglAddon } from '@xterm/addon-webgl';
import { Terminal, type ITheme } from '@xterm/xterm';
import { acknowledge } from '../../core/commands/bridge';
import { installPointerCorrection } from '../terminal_pointer';
import { createFrameWriter } from './frame_writer';
import { releaseWebglSlot, takeWebglSlot } from './webgl_budget';
import { createWebglResidency, type RendererLabel } from './webgl_residency';

const SCROLLBACK_LINES = 3000;
// A terminal this close to the window keeps its WebGL renderer, so that a
// small pan of the canvas does not make one anew.
const VIEW_MARGIN = '50%';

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
  const residency = createWebglResidency(
    {
      load() {
        if (!takeWebglSlot()) return false;
        try {
          const addon = new WebglAddon();
          addon.onContextLoss(() => residency.lose());
          terminal.loadAddon(addon);
          webgl = addon;
          return true;
        } catch {
          releaseWebglSlot();
          return false;
        }
      },
      unload() {
        // The context goes with its canvas at once, not whenever the canvas is collected.
        const canvas = host.querySelector<HTMLCanvasElement>('.xterm-screen canvas');
        webgl?.dispose();
        webgl = undefined;
        releaseWebglSlot();
        const context = canvas?.isConnected ? null : canvas?.getContext('webgl2');
        context?.getExtension('WEBGL_lose_context')?.loseContext();
      },
    },
    onRenderer,
  );
  residency.enter();
  const visibility = new IntersectionObserver(
    (entries) => (entries.at(-1)?.isIntersecting ? residency.enter() : residency.leave()),
    { rootMargin: VIEW_MARGIN },
  );
  visibility.observe(host);

  let removeCorrection = () => {};
  try {
    removeCorrection = installPointerCorrection(terminal);
  } catch (error) {
    onError(error instanceof Error ? error.message : String(error));
  }

  // The back end hears of each piece the emulator parsed: it sends more only as the emulator keeps up.
  const writer = createFrameWriter((bytes, parsed) => terminal.write(bytes, parsed), acknowledge);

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
      visibility.disconnect();
      residency.dispose();
      terminal.dispose();
    },
  };
}
