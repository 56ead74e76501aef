// What the tests read from and do on a workspace's canvas and its instance nodes.
import type { Locator, Page } from 'playwright-core';
import { expect, vi } from 'vitest';
import { escapeRegExp } from './shell_page';

// The instance node whose header shows `name`.
export function instanceCard(page: Page, name: string): Locator {
  const exact = new RegExp(`^${escapeRegExp(name)}$`);
  return page.locator('.terminal-card', { has: page.locator('.terminal-name', { hasText: exact }) });
}

// The canvas heading's "Nova instância" (the rail has one of the same name).
export const newInstanceButton = (page: Page) => page.locator('.canvas-actions').getByRole('button', { name: 'Nova instância', exact: true });

export async function createShellInstance(page: Page, name: string): Promise<Locator> {
  const empty = page.getByRole('button', { name: 'Criar primeira instância', exact: true });
  await ((await empty.isVisible()) ? empty : newInstanceButton(page)).click();
  const dialog = page.getByRole('dialog', { name: 'Nova instância', exact: true });
  await dialog.getByLabel('Nome').fill(name);
  await dialog.getByRole('button', { name: 'Criar terminal', exact: true }).click();
  await dialog.waitFor({ state: 'detached' });
  const card = instanceCard(page, name);
  await revealed(page, card);
  return card;
}

// Whether every node `nodes` finds shows whole in the canvas, below its heading.
const inView = (nodes: Locator) =>
  nodes.evaluateAll((elements) => {
    const canvas = document.querySelector('.workspace-canvas:not([hidden])')!.getBoundingClientRect();
    const heading = document.querySelector('.workspace-area:not([hidden]) .canvas-heading')!.getBoundingClientRect();
    return (
      elements.length > 0 &&
      elements.every((element) => {
        const box = element.getBoundingClientRect();
        return box.left >= canvas.left && box.top >= heading.bottom && box.right <= canvas.right && box.bottom <= canvas.bottom;
      })
    );
  });

// Waits until `nodes` show whole and the canvas rests: the glide that brings
// them into view may start a few frames later, and a click on the canvas
// would stop it halfway. These waits also serve a suite's set-up, where
// expect.poll is not allowed.
export async function restingInView(nodes: Locator): Promise<void> {
  await vi.waitFor(async () => expect(await inView(nodes)).toBe(true));
  await steadyBox(nodes.first());
}

// The canvas node that holds `card`.
export const nodeOf = (card: Locator) => card.page().locator('.react-flow__node', { has: card });

// A new instance is brought into view after its dialog closes.
export const revealed = (page: Page, card: Locator) => restingInView(page.locator('.react-flow__node', { has: card }));

// "Enquadrar": every node of the canvas into view. A node can still grow as
// what it shows arrives (a folder's listing after a reload), past a fit made
// before: the fit is made again once the canvas rests.
export async function fitAll(page: Page): Promise<void> {
  const nodes = page.locator('.workspace-canvas:not([hidden]) .react-flow__node');
  await vi.waitFor(async () => {
    await page.locator('.workspace-canvas:not([hidden]) .react-flow__controls-fitview').click();
    await steadyBox(nodes.first());
    expect(await inView(nodes)).toBe(true);
  });
}

// Where `target` lies once the canvas has stopped moving: a fitted or panned
// viewport glides over several frames, so two reads two frames apart must agree.
export async function steadyBox(target: Locator): Promise<{ x: number; y: number; width: number; height: number }> {
  const read = () =>
    target.evaluate(
      (element) =>
        new Promise<string>((done) =>
          requestAnimationFrame(() => requestAnimationFrame(() => done(JSON.stringify(element.getBoundingClientRect())))),
        ),
    );
  let previous = await read();
  await vi.waitFor(async () => {
    const now = await read();
    const steady = now === previous;
    previous = now;
    expect(steady).toBe(true);
  });
  return JSON.parse(previous);
}

// Presses the middle of `from`'s right anchor and lets go over the middle of
// `to`, away from its anchors: a link drawn as a user draws it.
export async function dragLink(from: Locator, to: Locator): Promise<void> {
  const page = from.page();
  await page.locator('.workspace-canvas:not([hidden]) .react-flow__pane').click({ position: { x: 5, y: 5 } });
  const anchor = await steadyBox(nodeOf(from).locator('.anchor-right').first());
  const target = await steadyBox(nodeOf(to));
  await page.mouse.move(anchor.x + anchor.width / 2, anchor.y + anchor.height / 2);
  await page.mouse.down();
  await page.mouse.move(target.x + target.width * 0.4, target.y + target.height * 0.6, { steps: 12 });
  await page.mouse.up();
}

export const statusText = (card: Locator) => card.locator('.status-pill').textContent();

// The emulator's rows as text (the default renderer draws them as elements).
export const terminalText = (card: Locator) => card.locator('.xterm-rows').innerText();

export async function openTerminal(card: Locator): Promise<void> {
  await card.locator('.terminal-welcome button').click();
  await card.locator('.status-pill', { hasText: 'ativo' }).waitFor();
}

export async function typeLine(card: Locator, line: string): Promise<void> {
  await card.locator('.terminal-body').click();
  await card.page().keyboard.type(`${line}\n`);
}

// Runs `command` in the shell behind `marker` and waits for its one-word answer,
// read after the marker so that earlier answers do not count.
export async function shellAnswer(card: Locator, marker: string, command: string): Promise<string> {
  await typeLine(card, `echo ${marker}-$(${command})-end`);
  const found = new RegExp(`${marker}-(\\S+)-end`);
  let answer = '';
  await expect.poll(async () => (answer = found.exec(await terminalText(card))?.[1] ?? '')).not.toBe('');
  return answer;
}
