// When a terminal holds its WebGL renderer: only while it is in view. A context
// with its glyph textures costs several megabytes (under software rendering
// most of it in the GPU process), and a terminal out of view draws nothing, so
// it lets its renderer go and takes a new one when it comes back. A lost
// context is final: the terminal keeps the default renderer from then on.
// The label the node shows changes only when the renderer a visible terminal
// draws with changes, not for a terminal put aside.

// What the node shows of the renderer a terminal draws with.
export type RendererLabel = 'WebGL' | 'padrão';

export interface WebglRenderer {
  // Loads a renderer; false when it cannot be had (no slot, no WebGL).
  load(): boolean;
  unload(): void;
}

export function createWebglResidency(renderer: WebglRenderer, onRenderer: (label: RendererLabel) => void) {
  let loaded = false;
  let lost = false;
  let label: RendererLabel | undefined;
  const show = (next: RendererLabel) => {
    if (next !== label) onRenderer(next);
    label = next;
  };
  return {
    // In view (also once at the start, to learn which renderer it gets).
    enter() {
      if (loaded) return;
      loaded = !lost && renderer.load();
      show(loaded ? 'WebGL' : 'padrão');
    },
    // Out of view: the renderer goes, the label stays.
    leave() {
      if (!loaded) return;
      loaded = false;
      renderer.unload();
    },
    // The context was lost; its renderer is gone for good.
    lose() {
      lost = true;
      if (loaded) {
        loaded = false;
        renderer.unload();
      }
      show('padrão');
    },
    dispose() {
      if (loaded) renderer.unload();
      loaded = false;
    },
  };
}
