// What a person types into the fields that show a card's stored values, key by
// key, against the real back end: shown as typed with the caret where they put
// it, at a quick and a slow pace, a word typed in the middle landing at the
// caret, and stored even though the field was never left before the page
// reloaded; Enter taken by an input method to end its composition leaves the
// field as it is.
import type { CDPSession, Locator, Page } from 'playwright-core';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { fitAll } from './support/canvas_page';
import { DataHome, openPage, pauseNow, useKestrova } from './support/kestrova';

// One card of every kind with text fields, side by side.
const CARDS: Record<string, Record<string, unknown>> = {
  notes: { title: '', body: '' },
  chats: { size: { width: 420, height: 520 }, name: 'Chat', messages: [] },
  browsers: { size: { width: 640, height: 460 }, name: '', url: '', description: '' },
  folders: { path: '', description: '' },
  apis: {
    size: { width: 640, height: 500 },
    name: '',
    baseUrl: '',
    description: '',
    headers: [{ key: '', value: '', enabled: true }],
    auth: { kind: 'none', token: '', user: '', password: '', header: '' },
    write: false,
    production: false,
    requests: [],
  },
  codes: { name: '', description: '', path: '' },
  logs: { size: { width: 560, height: 380 }, source: 'command', name: '', path: '', command: '', cwd: '', errors: '', notify: true, description: '' },
  dockers: { name: '', compose: '', image: '', description: '', cwd: '', write: false },
  databases: { alias: '', host: 'localhost', port: 5432, database: 'postgres', user: 'postgres', password: '', write: false, production: false, description: '' },
  schedules: { name: '', prompt: '', kind: 'daily', every: 60, time: '09:00', days: [1, 2, 3, 4, 5], enabled: false, perDay: 24, failures: 0, history: [] },
};

function seed(home: DataHome): void {
  const lists = Object.fromEntries(
    Object.entries(CARDS).map(([list, fields], index) => [list, [{ id: `c-${list}`, position: { x: index * 720, y: 0 }, links: [], ...fields }]]),
  );
  const workspace = { id: 'w1', name: 'Casa', cwd: '', instructions: '', nodes: [], edges: [], ...lists };
  home.writeAppFile('workspaces.json', JSON.stringify({ version: 1, global: '', active: 'w1', theme: 'dark', workspaces: [workspace] }));
}

interface Panel {
  name: string;
  close: string;
}
const PANELS = {
  browser: { name: 'Navegador', close: 'Fechar navegador' },
  folder: { name: 'Arquivos do workspace', close: 'Fechar arquivos' },
  api: { name: 'API', close: 'Fechar API' },
  code: { name: 'Código', close: 'Fechar Código' },
  log: { name: 'Log', close: 'Fechar log' },
  docker: { name: 'Docker', close: 'Fechar Docker' },
  database: { name: 'Banco de dados', close: 'Fechar banco' },
  schedule: { name: 'Agendamento', close: 'Fechar agendamento' },
};

// A field: its card's list, its name, where it lies (on the card, or in the
// card's panel), how it is found there (its label, or its placeholder where
// the label goes on with a hint) and where in the card it stores what is typed.
interface Field {
  name: string;
  list: string;
  label?: string;
  placeholder?: string;
  stored: (string | number)[];
  panel?: Panel;
  // The panel's heading shows what the field stores.
  titled?: boolean;
}

const NOTE_TITLE: Field = { name: 'a note’s title', list: 'notes', label: 'Título da nota', stored: ['title'] };
const NOTE_TEXT: Field = { name: 'a note’s text', list: 'notes', label: 'Texto da nota', stored: ['body'] };
const CHAT_NAME: Field = { name: 'a chat’s name', list: 'chats', label: 'Nome do chat', stored: ['name'] };
const BROWSER_NAME: Field = {
  name: 'a browser card’s name',
  list: 'browsers',
  placeholder: 'app, admin, loja…',
  stored: ['name'],
  panel: PANELS.browser,
  titled: true,
};
const FOLDER_PATH: Field = { name: 'a folder card’s path', list: 'folders', label: 'Caminho do arquivo ou pasta', stored: ['path'], panel: PANELS.folder, titled: true };
const API_NAME: Field = {
  name: 'an API card’s name',
  list: 'apis',
  placeholder: 'pedidos, backend…',
  stored: ['name'],
  panel: PANELS.api,
  titled: true,
};
const API_HEADER: Field = { name: 'an API card’s header name', list: 'apis', label: 'Nome do header 1', stored: ['headers', 0, 'key'], panel: PANELS.api };
const CODE_NAME: Field = { name: 'a code card’s name', list: 'codes', label: 'Nome', stored: ['name'], panel: PANELS.code, titled: true };
const CODE_DESCRIPTION: Field = { name: 'a code card’s description', list: 'codes', label: 'Descrição', stored: ['description'], panel: PANELS.code };
const LOG_NAME: Field = { name: 'a log card’s name', list: 'logs', label: 'Nome', stored: ['name'], panel: PANELS.log, titled: true };
const DOCKER_NAME: Field = { name: 'a Docker card’s name', list: 'dockers', label: 'Nome', stored: ['name'], panel: PANELS.docker, titled: true };
const DATABASE_USER: Field = { name: 'a database card’s user', list: 'databases', label: 'Usuário', stored: ['user'], panel: PANELS.database };
const SCHEDULE_NAME: Field = { name: 'a schedule card’s name', list: 'schedules', label: 'Nome do agendamento', stored: ['name'], panel: PANELS.schedule };
const SCHEDULE_PROMPT: Field = { name: 'a schedule card’s prompt', list: 'schedules', label: 'Prompt do agendamento', stored: ['prompt'], panel: PANELS.schedule };

// Every kind of field that shows a stored value.
const STORED_FIELDS = [
  NOTE_TITLE,
  NOTE_TEXT,
  CHAT_NAME,
  BROWSER_NAME,
  FOLDER_PATH,
  API_NAME,
  API_HEADER,
  CODE_NAME,
  CODE_DESCRIPTION,
  LOG_NAME,
  DOCKER_NAME,
  DATABASE_USER,
  SCHEDULE_NAME,
  SCHEDULE_PROMPT,
];
// Those that Enter commits or leaves.
const ENTER_FIELDS = [NOTE_TITLE, CHAT_NAME, BROWSER_NAME, FOLDER_PATH, API_NAME, API_HEADER, CODE_NAME, LOG_NAME, DATABASE_USER];
// Milliseconds between two keys: a quick typist and a slow one.
const PACES = [25, 160];

describe('typing into the fields of cards', () => {
  const home = new DataHome();
  seed(home);
  const kestrova = useKestrova(home);
  let page: Page;
  let problems: string[];
  let cdp: CDPSession;

  beforeAll(async () => {
    ({ page, problems } = await openPage(kestrova.browser, kestrova.backend.url, { clock: true }));
    await page.locator('.app').waitFor();
    cdp = await page.context().newCDPSession(page);
  });
  afterEach(() => expect(problems).toEqual([]));

  const node = (list: string) => page.locator(`.workspace-canvas:not([hidden]) .react-flow__node[data-id^="${list.replace(/s$/, '')}:"]`);
  const panelOf = (panel: Panel) => page.getByRole('complementary', { name: panel.name, exact: true });
  const openPanel = () => page.locator('aside.card-panel');
  const stored = ({ list, stored: path }: Field): unknown => {
    const workspace = (home.storedSnapshot()?.workspaces[0] ?? {}) as unknown as Record<string, unknown[]>;
    return path.reduce<unknown>((value, step) => (value as Record<string | number, unknown> | undefined)?.[step], workspace[list]?.[0]);
  };

  // The field, with its card in view and its panel opened first where it lies there.
  async function fieldOf({ list, label, placeholder, panel }: Field): Promise<Locator> {
    if (!panel || !(await panelOf(panel).isVisible())) {
      for (const other of Object.values(PANELS))
        if (await panelOf(other).isVisible()) await panelOf(other).getByRole('button', { name: other.close, exact: true }).click();
      await openPanel().waitFor({ state: 'detached' });
      await fitAll(page);
      if (panel) await node(list).locator('header').first().click({ position: { x: 3, y: 3 } });
    }
    const scope = panel ? panelOf(panel) : node(list);
    return label ? scope.getByLabel(label, { exact: true }) : scope.getByPlaceholder(placeholder!, { exact: true });
  }
  const caret = (field: Locator) => field.evaluate((element: HTMLInputElement) => [element.selectionStart, element.selectionEnd]);
  // Empties the field as a person does: everything selected, then erased.
  async function emptied(field: Locator): Promise<void> {
    await field.click();
    await field.press('Control+A');
    await field.press('Backspace');
    expect(await field.inputValue()).toBe('');
  }

  const paced = STORED_FIELDS.flatMap((field) => PACES.map((pace) => ({ ...field, pace })));
  it.each(paced)('shows $name as typed $pace ms a key, a word typed in the middle at the caret, and keeps it unleft through a reload', async (target) => {
    const field = await fieldOf(target);
    await emptied(field);
    await field.pressSequentially('leite e pao', { delay: target.pace });
    expect(await field.inputValue()).toBe('leite e pao');
    expect(await caret(field)).toEqual([11, 11]);
    for (let left = 0; left < 3; left++) await field.press('ArrowLeft', { delay: target.pace });
    await field.pressSequentially('um ', { delay: target.pace });
    expect(await field.inputValue()).toBe('leite e um pao');
    expect(await caret(field)).toEqual([11, 11]);

    await page.reload();
    await page.locator('.app').waitFor();
    await expect.poll(() => stored(target)).toBe('leite e um pao');
    expect(await (await fieldOf(target)).inputValue()).toBe('leite e um pao');
  });

  // The page hidden and shown again, as switching tabs or minimising does.
  const shown = (state: 'hidden' | 'visible') =>
    page.evaluate((visibility) => {
      Object.defineProperty(document, 'visibilityState', { value: visibility, configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
    }, state);

  it('keeps the space typed last in a field stored trimmed when the page is hidden midway, and goes on from it', async () => {
    const field = await fieldOf(DOCKER_NAME);
    await emptied(field);
    await field.pressSequentially('servidor ', { delay: PACES[0] });
    await shown('hidden');
    await expect.poll(() => stored(DOCKER_NAME)).toBe('servidor');
    await shown('visible');
    expect(await field.inputValue()).toBe('servidor ');
    await field.pressSequentially('da loja', { delay: PACES[0] });
    await field.press('Tab');
    await expect.poll(() => stored(DOCKER_NAME)).toBe('servidor da loja');
    expect(await field.inputValue()).toBe('servidor da loja');
  });

  // The ways an input method's Enter that picks the composed text reaches the
  // page: Chromium sends it while composing, WebKit once the composition has
  // ended, as key 229.
  const compose = () => cdp.send('Input.imeSetComposition', { text: 'にほん', selectionStart: 3, selectionEnd: 3 });
  const composed = () => cdp.send('Input.insertText', { text: '日本' });
  const methodEnters = [
    {
      engine: 'Chromium',
      enter: async () => {
        await compose();
        await page.keyboard.press('Enter');
      },
      // The composed text goes in after that Enter.
      finish: composed,
    },
    {
      engine: 'WebKit',
      enter: async () => {
        await compose();
        await composed();
        await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 229 });
        await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 229 });
      },
      finish: async () => {},
    },
  ];
  const entered = ENTER_FIELDS.flatMap((field) => methodEnters.map((method) => ({ ...field, ...method })));
  it.each(entered)('leaves $name as it is on the Enter that ends a composition as $engine sends it, and commits on the next', async (target) => {
    const field = await fieldOf(target);
    await emptied(field);
    await field.pressSequentially('ab', { delay: PACES[0] });
    await field.press('Tab');
    await expect.poll(() => stored(target)).toBe('ab');
    const heading = target.panel && panelOf(target.panel).getByRole('heading', { level: 2 });
    const title = target.titled ? await heading!.textContent() : null;

    await field.click();
    await field.press('End');
    // The page's time stands still from here: a field writes what it holds
    // after a pause in typing, which a busy machine could let pass before the
    // title is read.
    await pauseNow(page);
    await target.enter();
    // A frame of the page's own time, in which whatever that Enter made it draw is drawn.
    await page.clock.runFor(50);
    expect(await field.evaluate((element) => element.ownerDocument.activeElement === element)).toBe(true);
    if (target.titled) expect(await heading!.textContent()).toBe(title);
    await target.finish();
    expect(await field.inputValue()).toBe('ab日本');
    await page.clock.resume();

    await page.keyboard.press('Enter');
    await expect.poll(() => stored(target)).toBe('ab日本');
    if (target.titled) expect(await heading!.textContent()).toBe('ab日本');
  });
});
