// Where the page draws things, against the real back end: the canvas keeps
// the node last brought forward on top of the others, also after a reload,
// and the status bar breaks a long folder path only after a separator.
import type { Page } from 'playwright-core';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { instanceCard, nodeOf, steadyBox } from './support/canvas_page';
import { DataHome, openPage, useKestrova } from './support/kestrova';

const FOLDER =
  '/home/usuaria/projetos/cliente-com-nome-comprido/servicos-internos/api-de-pagamentos-internacionais/modulos/conciliacao-bancaria';

function seed(home: DataHome): void {
  const workspace = {
    id: 'w1',
    name: 'Pagamentos',
    cwd: FOLDER,
    instructions: '',
    viewport: { x: 40, y: 120, zoom: 0.7 },
    nodes: [
      {
        id: 'i-dev',
        type: 'terminal',
        dragHandle: '.terminal-drag',
        position: { x: 0, y: 0 },
        style: { width: 660, height: 430 },
        data: { name: 'Dev', tool: 'shell', role: 'Livre', instructions: '', cwd: FOLDER },
      },
    ],
    edges: [],
    // Over the terminal's lower right corner.
    apis: [
      {
        id: 'a-pagamentos',
        position: { x: 360, y: 220 },
        size: { width: 640, height: 500 },
        links: [],
        name: 'Pagamentos',
        baseUrl: '',
        description: '',
        headers: [],
        auth: { kind: 'none', token: '', user: '', password: '', header: '' },
        write: false,
        production: false,
        requests: [],
      },
    ],
  };
  home.writeAppFile('workspaces.json', JSON.stringify({ version: 1, global: '', active: 'w1', theme: 'dark', workspaces: [workspace] }));
}

describe('what lies where on the screen', () => {
  const home = new DataHome();
  seed(home);
  const kestrova = useKestrova(home, [], { keyring: true });
  let page: Page;
  let problems: string[];

  beforeAll(async () => {
    ({ page, problems } = await openPage(kestrova.browser, kestrova.backend.url));
    await instanceCard(page, 'Dev').waitFor();
  });
  afterEach(() => expect(problems).toEqual([]));

  const terminal = () => nodeOf(instanceCard(page, 'Dev'));
  const api = () => page.locator('.workspace-canvas:not([hidden]) .react-flow__node', { has: page.locator('.api-card') });
  // The node drawn at the middle of the part where the two overlap.
  const onTop = async () => {
    const [a, b] = [await steadyBox(terminal()), await steadyBox(api())];
    const x = (Math.max(a.x, b.x) + Math.min(a.x + a.width, b.x + b.width)) / 2;
    const y = (Math.max(a.y, b.y) + Math.min(a.y + a.height, b.y + b.height)) / 2;
    return page.evaluate(([px, py]) => document.elementFromPoint(px, py)?.closest<HTMLElement>('.react-flow__node')?.dataset.id, [x, y]);
  };
  const storedStack = () => (home.storedSnapshot()?.workspaces[0] as { stack?: string[] } | undefined)?.stack;
  const clearSelection = () => page.locator('.workspace-canvas:not([hidden]) .react-flow__pane').click({ position: { x: 5, y: 5 } });
  const reload = async () => {
    await page.reload();
    await instanceCard(page, 'Dev').waitFor();
  };

  it('keeps the node last brought forward on top, after a reload too', async () => {
    // Cards lie over instances until one is brought forward.
    expect(await onTop()).toBe('api:a-pagamentos');

    await instanceCard(page, 'Dev').locator('.terminal-name').click();
    await clearSelection();
    await expect.poll(onTop).toBe('i-dev');
    await vi.waitFor(() => expect(storedStack()).toEqual(['i-dev']));
    await reload();
    await expect.poll(onTop).toBe('i-dev');

    // The card, where the terminal does not cover it, comes back over it.
    await api().locator('.api-card-header .tag').first().click();
    await page.keyboard.press('Escape');
    await clearSelection();
    await expect.poll(onTop).toBe('api:a-pagamentos');
    await vi.waitFor(() => expect(storedStack()).toEqual(['i-dev', 'a-pagamentos']));
    await reload();
    await expect.poll(onTop).toBe('api:a-pagamentos');
  });

  it('breaks a long folder path in the status bar only after a separator', async () => {
    await page.setViewportSize({ width: 1000, height: 700 });
    // The path's lines as drawn: the characters grouped by the line they sit on.
    const lines = () =>
      page.locator('.statusbar .status-folder').evaluate((folder) => {
        const drawn: string[] = [];
        let top = Number.NaN;
        const walker = document.createTreeWalker(folder, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
          for (let at = 0; at < node.length; at++) {
            const range = document.createRange();
            range.setStart(node, at);
            range.setEnd(node, at + 1);
            const box = range.getClientRects()[0];
            if (!box) continue;
            if (!(Math.abs(box.top - top) < box.height / 2)) drawn.push('');
            top = box.top;
            drawn[drawn.length - 1] += node.data[at];
          }
        }
        return drawn;
      });
    await expect.poll(async () => (await lines()).join('')).toBe(FOLDER);
    const drawn = await lines();
    expect(drawn.length).toBeGreaterThan(1);
    for (const line of drawn.slice(0, -1)) expect(line.endsWith('/'), drawn.join(' | ')).toBe(true);
  });
});
