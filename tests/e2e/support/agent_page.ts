// Agent instances against the real back end with the test adapter standing in
// for every agent tool, and what the tests read from and do on their nodes.
import { copyFileSync, linkSync, mkdirSync, symlinkSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Locator, Page } from 'playwright-core';
import { instanceCard, newInstanceButton, revealed, steadyBox } from './canvas_page';
import { pickerOption } from './shell_page';

const TEST_ADAPTER = resolve(dirname(fileURLToPath(import.meta.url)), '../../fixtures/test_adapter.mjs');
const AGENT_TOOLS = ['claude', 'codex', 'cursor', 'opencode'];

// A second name for the built program in `folder`, with the launch reaper it
// finds beside it, whose scripts folder (found beside the program) holds the
// test adapter under every tool's name; the real scripts stay as they are.
export function programWithTestAdapter(folder: string): string {
  const built = process.env.KESTROVA_BIN;
  if (!built) throw new Error('Defina KESTROVA_BIN com o caminho do executável kestrova.');
  mkdirSync(join(folder, 'scripts'), { recursive: true });
  for (const name of ['kestrova', 'kestrova-reaper']) {
    const from = join(dirname(built), name);
    try {
      linkSync(from, join(folder, name));
    } catch {
      copyFileSync(from, join(folder, name));
    }
  }
  const program = join(folder, 'kestrova');
  for (const tool of AGENT_TOOLS) symlinkSync(TEST_ADAPTER, join(folder, 'scripts', `${tool}-adapter.mjs`));
  return program;
}

// Creates an agent instance of `tool` (its label in the dialog) through the
// instance dialog, in `folder` or else the workspace's, with `role` when
// given; it starts stopped.
export async function createAgentInstance(
  page: Page,
  name: string,
  tool = 'Claude Code',
  folder?: string,
  role?: string,
): Promise<Locator> {
  const empty = page.getByRole('button', { name: 'Criar primeira instância', exact: true });
  await ((await empty.isVisible()) ? empty : newInstanceButton(page)).click();
  const dialog = page.getByRole('dialog', { name: 'Nova instância', exact: true });
  await dialog.getByRole('radiogroup', { name: 'Ferramenta', exact: true }).getByRole('radio', { name: tool, exact: true }).click();
  await dialog.getByLabel('Nome').fill(name);
  if (folder) await dialog.getByLabel('Pasta', { exact: true }).fill(folder);
  if (role) await dialog.getByRole('radiogroup', { name: 'Papel', exact: true }).getByRole('radio', { name: role, exact: true }).click();
  await dialog.getByRole('button', { name: 'Criar terminal', exact: true }).click();
  await dialog.waitFor({ state: 'detached' });
  const card = instanceCard(page, name);
  await revealed(page, card);
  return card;
}

export const statusPill = (card: Locator) => card.locator('.status-pill');

export async function openAgentSession(card: Locator): Promise<void> {
  await card.getByRole('button', { name: 'Abrir sessão', exact: true }).click();
  await statusPill(card).getByText('pronto').waitFor();
}

export async function sendTask(card: Locator, name: string, text: string): Promise<void> {
  const field = card.getByRole('textbox', { name: `Tarefa para ${name}`, exact: true });
  await field.fill(text);
  await field.press('Enter');
}

export const permissionPrompt = (card: Locator) => card.getByRole('group', { name: 'Pedido de permissão', exact: true });

// Allows the pending request and waits for its prompt to go. The button is
// pressed from the keyboard: the activity strip can appear under the prompt
// at the same moment and move the button away from a pointer's click.
export async function allowRequest(card: Locator): Promise<void> {
  await permissionPrompt(card).getByRole('button', { name: 'Permitir esta ação', exact: true }).press('Enter');
  await permissionPrompt(card).waitFor({ state: 'detached' });
}

export const conversation = (card: Locator) => card.getByLabel('Respostas do agente');

// The conversation's entries of one kind: "Tarefa", "Resposta", "Fluxo".
export const entries = (card: Locator, kind: string) => conversation(card).getByRole('region', { name: kind, exact: true });

// Tool calls, drawn on their own, by their title.
export const toolCall = (card: Locator, title: string) => conversation(card).locator('.tool-call', { hasText: title });

// Draws a link on the canvas from one instance's right anchor to another's
// left one, pressing the outer half of each anchor, which the card does not cover.
export async function drawLink(page: Page, from: Locator, to: Locator): Promise<void> {
  // A selected node's resize frame lies over its anchors: select nothing first.
  await page.locator('.react-flow__pane').click({ position: { x: 5, y: 5 } });
  const anchor = async (card: Locator, side: 'left' | 'right') => {
    const box = await steadyBox(page.locator('.react-flow__node', { has: card }).locator(`.anchor-${side}`));
    return { x: side === 'right' ? box.x + box.width - 1 : box.x + 1, y: box.y + box.height / 2 };
  };
  const start = await anchor(from, 'right');
  const end = await anchor(to, 'left');
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  await page.mouse.move(end.x, end.y, { steps: 10 });
  await page.mouse.up();
}

export const linkPanel = (page: Page) => page.getByRole('complementary', { name: 'Ligação', exact: true });

export async function chooseOption(scope: Locator, picker: string, option: string): Promise<void> {
  await scope.getByRole('button', { name: picker, exact: true }).click();
  await pickerOption(scope, option).click();
}
