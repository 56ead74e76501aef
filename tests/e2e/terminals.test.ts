// Shell instances on the canvas against the real back end and real shells:
// created, typed in, resized, stopped and reopened, found again after a
// restart, side by side, and removed with nothing left running.
// WebGL is off so the emulator draws its rows as elements the test can read;
// the footer then names the fallback renderer.
import type { Locator, Page } from 'playwright-core';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { createShellInstance, fitAll, instanceCard, openTerminal, shellAnswer, statusText, terminalText, typeLine } from './support/canvas_page';
import { Backend, DataHome, openPage, useKestrova } from './support/kestrova';

interface StoredNode {
  id: string;
  position: { x: number; y: number };
  style?: { width: number; height: number };
  data: { name: string };
}

function isRunning(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

describe('shell instances on the canvas', () => {
  const home = new DataHome();
  const kestrova = useKestrova(home, ['--disable-webgl']);
  let page: Page;
  let problems: string[];
  let dev: Locator;

  const open = async () => {
    ({ page, problems } = await openPage(kestrova.browser, kestrova.backend.url));
    await page.locator('.app').waitFor();
  };
  const storedNodes = () =>
    ((home.storedSnapshot() as { workspaces: { nodes: StoredNode[] }[] } | null)?.workspaces[0]?.nodes ?? []);

  beforeAll(open);

  afterEach(() => expect(problems).toEqual([]));

  it('creates a shell instance and runs a command in its live terminal', async () => {
    dev = await createShellInstance(page, 'Dev');
    expect(await statusText(dev)).toContain('parado');
    await openTerminal(dev);
    await expect.poll(() => dev.locator('.terminal-footer').textContent()).toContain('Bash · padrão');
    await typeLine(dev, 'echo kestrova-$((6*7))');
    await expect.poll(() => terminalText(dev)).toMatch(/^kestrova-42$/m);
  });

  it('keeps Tab for the shell; Ctrl+Tab and Ctrl+Shift+Tab take the focus out of the terminal', async () => {
    const inTerminal = () => page.evaluate(() => document.activeElement?.closest('.terminal-body') !== null);
    await dev.locator('.terminal-body').click();
    await page.keyboard.type('echo tab-');
    await page.keyboard.press('Tab');
    expect(await inTerminal()).toBe(true);
    await page.keyboard.press('Control+Tab');
    expect(await inTerminal()).toBe(false);
    await dev.locator('.terminal-body').click();
    await page.keyboard.press('Control+Shift+Tab');
    expect(await inTerminal()).toBe(false);
    await dev.locator('.terminal-body').click();
    await page.keyboard.press('Control+U');
  });

  it('sends the shell no key of F5, the page reload', async () => {
    await dev.locator('.terminal-body').click();
    await page.keyboard.press('F5');
    await typeLine(dev, 'echo depois-do-f5-$((3*3))');
    await expect.poll(() => terminalText(dev)).toMatch(/^depois-do-f5-9$/m);
  });

  it('shows a burst of output whole: one long wrapped line ends on the rows it must', async () => {
    // A byte lost or doubled anywhere in the burst moves every later wrap.
    const cols = Number(await shellAnswer(dev, 'cols', 'tput cols'));
    const count = 300_000;
    await typeLine(dev, `seq 1 ${count} | tr -d '\\n'; echo; echo fim-da-rajada`);
    await expect.poll(() => terminalText(dev), { timeout: 30_000 }).toMatch(/^fim-da-rajada$/m);
    const digits = Array.from({ length: count }, (_, i) => i + 1).join('');
    const lastRows = Array.from({ length: 3 }, (_, i) => {
      const start = (Math.ceil(digits.length / cols) - 3 + i) * cols;
      return digits.slice(start, start + cols);
    });
    expect(await terminalText(dev)).toContain(`${lastRows.join('\n')}\nfim-da-rajada`);
  });

  it('resizes the pseudo-terminal with the node and stores the new size', async () => {
    const before = await shellAnswer(dev, 'size1', "stty size | tr ' ' x");
    await dev.locator('.terminal-drag').click({ position: { x: 200, y: 10 } });
    const corner = page.locator('.react-flow__resize-control.handle.bottom.right');
    const box = (await corner.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + 160, box.y + 120, { steps: 8 });
    await page.mouse.up();
    // Asked one at a time: two questions typed at once would mix their keys.
    let after = before;
    for (let attempt = 2; after === before && attempt < 12; attempt++)
      after = await shellAnswer(dev, `size${attempt}`, "stty size | tr ' ' x");
    const [rows, cols] = before.split('x').map(Number);
    const [newRows, newCols] = after.split('x').map(Number);
    expect(newRows).toBeGreaterThan(rows);
    expect(newCols).toBeGreaterThan(cols);
    await vi.waitFor(() => expect(storedNodes()[0]?.style?.width).toBeGreaterThan(660));
  });

  it('stores a move of the node when the drag ends', async () => {
    await vi.waitFor(() => expect(storedNodes()).toHaveLength(1));
    const start = storedNodes()[0].position;
    const header = (await dev.locator('.terminal-drag').boundingBox())!;
    await page.mouse.move(header.x + 150, header.y + 10);
    await page.mouse.down();
    await page.mouse.move(header.x + 110, header.y + 60, { steps: 6 });
    await page.mouse.up();
    await vi.waitFor(() => expect(storedNodes()[0].position).not.toEqual(start));
  });

  it('stops the shell and opens a fresh one', async () => {
    const firstShell = Number(await shellAnswer(dev, 'pid1', 'echo $$'));
    await dev.getByRole('button', { name: 'Encerrar', exact: true }).click();
    await expect.poll(() => statusText(dev)).toContain('encerrado');
    await expect.poll(() => isRunning(firstShell)).toBe(false);
    await dev.getByRole('button', { name: 'Reiniciar sessão', exact: true }).click();
    await expect.poll(() => statusText(dev)).toContain('ativo');
    const secondShell = Number(await shellAnswer(dev, 'pid2', 'echo $$'));
    expect(secondShell).not.toBe(firstShell);
  });

  it('runs two instances side by side, each with its own shell', async () => {
    const review = await createShellInstance(page, 'Revisão');
    // The second column reaches past the window: fit both into view.
    await fitAll(page);
    await openTerminal(review);
    await typeLine(review, 'echo so-$((40+2))-aqui');
    await expect.poll(() => terminalText(review)).toMatch(/^so-42-aqui$/m);
    await typeLine(dev, 'echo so-$((50+5))-ali');
    await expect.poll(() => terminalText(dev)).toMatch(/^so-55-ali$/m);
    expect(await terminalText(review)).not.toMatch(/so-55-ali$/m);
    expect(await terminalText(dev)).not.toMatch(/so-42-aqui$/m);
  });

  it('removing an instance ends its shell', async () => {
    const review = instanceCard(page, 'Revisão');
    const shell = Number(await shellAnswer(review, 'pid3', 'echo $$'));
    expect(isRunning(shell)).toBe(true);
    const remove = review.getByRole('button', { name: 'Remover instância', exact: true });
    await remove.click();
    await remove.click();
    await review.waitFor({ state: 'detached' });
    await expect.poll(() => isRunning(shell)).toBe(false);
    await vi.waitFor(() => expect(storedNodes().map((node) => node.data.name)).toEqual(['Dev']));
  });

  it('finds the instance after a restart of the back end, with a fresh terminal', async () => {
    const shell = Number(await shellAnswer(dev, 'pid4', 'echo $$'));
    const place = storedNodes()[0];
    await page.close();
    await kestrova.backend.stop();
    // The back end's exit clean-up ends every shell it started.
    await expect.poll(() => isRunning(shell)).toBe(false);
    kestrova.backend = await Backend.start(home);
    await open();
    dev = instanceCard(page, 'Dev');
    await expect.poll(() => statusText(dev)).toContain('parado');
    expect(storedNodes()[0]).toMatchObject({ position: place.position, style: place.style });
    await openTerminal(dev);
    await typeLine(dev, 'echo depois-$((6*7))');
    await expect.poll(() => terminalText(dev)).toMatch(/^depois-42$/m);
    expect(await terminalText(dev)).not.toContain('kestrova-42');
  });

  it('a saved start-up command closes the running shell, which then starts with it', async () => {
    await dev.getByRole('button', { name: 'Opções de Dev', exact: true }).click();
    await page.getByRole('menuitem', { name: 'Editar configurações', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Editar instância', exact: true });
    await dialog.getByLabel('Comando ao abrir').fill('echo inicio-$((40+2))');
    await dialog.getByText('Salvar reinicia a sessão para aplicar as mudanças.').waitFor();
    await dialog.getByRole('button', { name: 'Salvar alterações', exact: true }).click();
    await expect.poll(() => statusText(dev)).toContain('encerrado');
    await openTerminal(dev);
    await expect.poll(() => terminalText(dev)).toMatch(/^inicio-42$/m);
  });

  it('copies the selected instance and pastes it with the keyboard', async () => {
    await dev.locator('.terminal-drag').click({ position: { x: 200, y: 10 } });
    await page.keyboard.press('Control+c');
    await expect.poll(() => page.locator('.toast-text').textContent()).toBe(
      'Terminal copiado. Pressione Ctrl+V aqui ou em outro workspace.',
    );
    await page.keyboard.press('Control+v');
    await instanceCard(page, 'Dev 2').waitFor();
    await vi.waitFor(() => expect(storedNodes().map((node) => node.data.name)).toEqual(['Dev', 'Dev 2']));
    const [original, copy] = storedNodes();
    expect(copy.position).toEqual({ x: original.position.x + 40, y: original.position.y + 40 });
  });

  it('expands a node over the canvas and restores it with Shift+Escape', async () => {
    await dev.getByRole('button', { name: 'Expandir Dev', exact: true }).click();
    await expect.poll(() => page.locator('.workspace-canvas:not([hidden])').getAttribute('class')).toContain('workspace-maximized');
    await page.keyboard.press('Shift+Escape');
    await dev.getByRole('button', { name: 'Expandir Dev', exact: true }).waitFor();
  });
});
