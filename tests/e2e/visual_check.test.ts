// Every card kind with its panel, the Git panel and the board at 1366×768, in
// the dark and the light theme: a screenshot of each under the build folder,
// and the checks a reader of the screenshots would make: no control of a panel
// lies outside it or under something else, no two controls overlap, no check
// box is stretched, no element carries a class that no stylesheet of the page
// defines (an unstyled button or field), no panel lets the canvas show through
// nor covers the heading's buttons, "Enquadrar" keeps the nodes clear of the
// heading and the minimap, and the board's columns all show.
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { git } from './support/git_repos';
import { fitAll } from './support/canvas_page';
import { DataHome, openPage, useKestrova } from './support/kestrova';

const SHOTS = join(dirname(process.env.KESTROVA_BIN ?? 'build/kestrova'), 'screenshots', 'visual');
const VIEWPORT = { width: 1366, height: 768 };

// Classes the canvas library and the icon set put on what they draw: the
// library's own elements and the state of an anchor, the marks that keep a
// drag, a pan or the wheel inside an element, and the icons' names.
const LIBRARY_CLASS = /^(react-flow__.*|source|target|connectable|connectablestart|connectableend|connectionindicator|nodrag|nopan|nowheel|lucide|lucide-.*)$/;

interface Kind {
  name: string;
  node: string;
  panel?: string;
}

// Node type and panel name of every card kind.
const KINDS: Kind[] = [
  { name: 'memory', node: 'memory', panel: 'Memória do workspace' },
  { name: 'folder', node: 'folder', panel: 'Arquivos do workspace' },
  { name: 'database', node: 'database', panel: 'Banco de dados' },
  { name: 'browser', node: 'browser', panel: 'Navegador' },
  { name: 'note', node: 'note' },
  { name: 'chat', node: 'chat' },
  { name: 'api', node: 'api', panel: 'API' },
  { name: 'log', node: 'log', panel: 'Log' },
  { name: 'schedule', node: 'schedule', panel: 'Agendamento' },
  { name: 'docker', node: 'docker', panel: 'Docker' },
  { name: 'code', node: 'code', panel: 'Código' },
];

function seed(home: DataHome): void {
  const repo = join(home.root, 'loja');
  writeFileSync(join(home.root, '.gitconfig'), '[user]\n\tname = Ana\n\temail = ana@exemplo.com\n[init]\n\tdefaultBranch = main\n');
  mkdirSync(repo);
  git(home, repo, 'init', '-q');
  writeFileSync(join(repo, 'LEIAME.md'), 'Loja\n');
  git(home, repo, 'add', '.');
  git(home, repo, 'commit', '-q', '-m', 'Primeira versão');
  const at = (x: number, y: number) => ({ position: { x, y }, links: ['i-ana'] });
  const request = { id: 'r1', name: 'Pedidos', method: 'GET', path: '/pedidos', headers: [], body: '', description: '' };
  const workspace = {
    id: 'w1',
    name: 'Loja',
    cwd: repo,
    instructions: '',
    git: { enabled: true },
    viewport: { x: 40, y: 100, zoom: 0.4 },
    nodes: [
      { id: 'i-ana', type: 'terminal', dragHandle: '.terminal-drag', position: { x: 0, y: 0 }, style: { width: 660, height: 430 }, data: { name: 'Ana', tool: 'claude', role: 'Desenvolvedor', instructions: '', cwd: repo } },
      { id: 'i-sh', type: 'terminal', dragHandle: '.terminal-drag', position: { x: 710, y: 0 }, style: { width: 660, height: 430 }, data: { name: 'Bash', tool: 'shell', shell: 'bash', role: 'Livre', instructions: '', cwd: repo } },
    ],
    edges: [],
    memory: { position: { x: 1450, y: 0 }, workspace: 'default', project: 'loja', links: { 'i-ana': 'read' } },
    folders: [{ id: 'f1', ...at(1450, 260), path: repo, description: 'Documentos da loja' }],
    databases: [{ id: 'd1', ...at(1800, 260), engine: 'postgres', alias: 'local', host: 'localhost', port: 5432, database: 'loja', user: 'postgres', password: '', write: false, production: true, description: 'Banco local' }],
    browsers: [{ id: 'b1', ...at(0, 520), size: { width: 640, height: 460 }, name: 'app', url: 'http://localhost:5173', description: '' }],
    notes: [{ id: 'n1', position: { x: 2150, y: 260 }, links: [], title: 'Lembrete', body: 'Revisar o checkout', color: 'azul' }],
    chats: [{ id: 'c1', ...at(700, 520), size: { width: 420, height: 520 }, name: 'Time', messages: [] }],
    apis: [
      {
        id: 'a1',
        ...at(1170, 520),
        size: { width: 640, height: 500 },
        name: 'Pedidos',
        baseUrl: 'http://localhost:3000/api',
        description: 'API do backend',
        headers: [],
        auth: { kind: 'bearer', token: '', user: '', password: '', header: '' },
        write: false,
        production: true,
        requests: [request],
      },
    ],
    logs: [{ id: 'l1', ...at(1860, 520), size: { width: 560, height: 380 }, source: 'command', name: 'dev', path: '', command: 'npm run dev', cwd: repo, errors: '', notify: true, description: '' }],
    schedules: [
      { id: 's1', ...at(0, 1060), name: 'Resumo diário', prompt: 'Resuma o dia.', kind: 'daily', every: 60, time: '09:00', days: [1, 2, 3, 4, 5], enabled: true, perDay: 24, failures: 0, history: [], api: { card: 'a1', request: 'r1' } },
    ],
    dockers: [{ id: 'k1', ...at(350, 1060), name: 'loja', compose: '', image: '', description: '', cwd: repo, write: false }],
    codes: [{ id: 'x1', ...at(700, 1060), name: 'loja', description: '', path: repo }],
  };
  home.writeAppFile('workspaces.json', JSON.stringify({ version: 1, global: '', active: 'w1', theme: 'dark', workspaces: [workspace] }));
}

// What the page shows that a stylesheet does not dress: every class of the
// elements inside `root` (and of `root` itself unless it is the library's) that
// no rule of the page's stylesheets names.
function undefinedClasses(root: Locator, { inside = false } = {}): Promise<string[]> {
  return root.evaluate((element, [library, onlyInside]) => {
    const named = new Set<string>();
    const visit = (rules: CSSRuleList) => {
      for (const rule of Array.from(rules)) {
        if (rule instanceof CSSStyleRule) for (const match of rule.selectorText.matchAll(/\.(-?[_a-zA-Z][\w-]*)/g)) named.add(match[1]);
        if ('cssRules' in rule && (rule as CSSGroupingRule).cssRules) visit((rule as CSSGroupingRule).cssRules);
      }
    };
    for (const sheet of Array.from(document.styleSheets)) visit(sheet.cssRules);
    const pattern = new RegExp(library as string);
    const missing = new Set<string>();
    const inner = Array.from(element.querySelectorAll('[class]'));
    for (const node of onlyInside ? inner : [element, ...inner]) {
      const classes = node.getAttribute('class')?.split(/\s+/).filter(Boolean) ?? [];
      for (const name of classes) if (!named.has(name) && !pattern.test(name)) missing.add(name);
    }
    return [...missing].sort();
  }, [LIBRARY_CLASS.source, inside] as const);
}

// Controls of `root` that something else lies over, pairs of its controls that
// overlap, and, for a side panel, controls that stick out of it sideways; each
// named by its text or accessible label. A panel's controls are scrolled into
// its view one by one; a card's are taken where they are on the screen.
function layoutFaults(root: Locator, { panel }: { panel: boolean }): Promise<string[]> {
  return root.evaluate((element, scrolls) => {
    const name = (node: Element) =>
      `${node.tagName.toLowerCase()} "${(node.getAttribute('aria-label') ?? (node as HTMLElement).innerText ?? '').trim().slice(0, 40)}"`;
    const box = element.getBoundingClientRect();
    const inner = { left: box.left + element.clientLeft, right: box.left + element.clientLeft + element.clientWidth };
    const controls = Array.from(element.querySelectorAll('button, input, select, textarea, a[href], [role="switch"], [role="combobox"]'))
      .map((control) => ({ control, rect: control.getBoundingClientRect() }))
      .filter(({ control, rect }) => rect.width > 2 && rect.height > 2 && getComputedStyle(control).visibility !== 'hidden');
    const faults: string[] = [];
    for (const { control, rect } of controls) {
      if (scrolls && (rect.left < inner.left - 0.5 || rect.right > inner.right + 0.5)) faults.push(`${name(control)} sai do painel`);
      if (control.matches('[type="checkbox"]:not([role="switch"])') && rect.width > 24) faults.push(`${name(control)} esticada`);
      if (scrolls) control.scrollIntoView({ block: 'nearest' });
      const at = control.getBoundingClientRect();
      const [x, y] = [at.left + at.width / 2, at.top + at.height / 2];
      if (x < 0 || y < 0 || x > innerWidth || y > innerHeight) continue;
      const top = document.elementFromPoint(x, y);
      if (top && top !== control && !control.contains(top) && !top.contains(control)) faults.push(`${name(top)} está sobre ${name(control)}`);
    }
    controls.forEach((a, i) => {
      for (const b of controls.slice(i + 1)) {
        if (a.control.contains(b.control) || b.control.contains(a.control)) continue;
        const x = Math.min(a.rect.right, b.rect.right) - Math.max(a.rect.left, b.rect.left);
        const y = Math.min(a.rect.bottom, b.rect.bottom) - Math.max(a.rect.top, b.rect.top);
        if (x > 1 && y > 1) faults.push(`${name(a.control)} cobre ${name(b.control)}`);
      }
    });
    return faults;
  }, panel);
}

// What shows through `panel`: its background's opacity below one.
const seeThrough = (panel: Locator) =>
  panel.evaluate((element) => {
    const alpha = /rgba?\([^)]*[,/]\s*([\d.]+)\)/.exec(getComputedStyle(element).backgroundColor)?.[1];
    return alpha !== undefined && Number(alpha) < 1 ? `fundo com opacidade ${alpha}` : null;
  });

// The canvas heading's buttons that something else lies over.
function coveredHeadingButtons(page: Page): Promise<string[]> {
  return page.evaluate(() =>
    Array.from(document.querySelectorAll('.workspace-area:not([hidden]) .canvas-heading button')).flatMap((button) => {
      const box = button.getBoundingClientRect();
      const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      return top && !button.contains(top) ? [`"${(button as HTMLElement).innerText.trim()}" coberto`] : [];
    }),
  );
}

// Buttons of `root` whose text runs onto a second line, and text fields whose
// placeholder does not fit them.
const brokenTexts = (root: Locator) =>
  root.evaluate((element) => {
    const name = (node: Element) =>
      `"${(node.getAttribute('aria-label') ?? node.getAttribute('placeholder') ?? (node as HTMLElement).innerText).trim().slice(0, 40)}"`;
    // A button of plain text; a choice with a description under its label spans two lines by design.
    const plain = (button: Element) => Array.from(button.querySelectorAll('*')).every((inner) => inner.closest('svg'));
    // The lines its text takes: the tops of the boxes of its words.
    const lines = (button: Element) => {
      const tops = new Set<number>();
      const walker = document.createTreeWalker(button, NodeFilter.SHOW_TEXT);
      for (let text = walker.nextNode(); text; text = walker.nextNode()) {
        const range = document.createRange();
        range.selectNodeContents(text);
        for (const box of Array.from(range.getClientRects())) if (box.width > 0) tops.add(Math.round(box.top));
      }
      return tops.size;
    };
    const wrapped = Array.from(element.querySelectorAll('button')).filter(plain).filter((button) => lines(button) > 1);
    // A one-line field does not scroll to its placeholder: its text is measured in the field's font.
    const pen = document.createElement('canvas').getContext('2d')!;
    const overflows = (field: HTMLTextAreaElement | HTMLInputElement) => {
      if (field instanceof HTMLTextAreaElement) return field.scrollHeight > field.clientHeight + 1;
      const style = getComputedStyle(field, '::placeholder');
      pen.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      const room = field.clientWidth - parseFloat(getComputedStyle(field).paddingLeft) - parseFloat(getComputedStyle(field).paddingRight);
      return pen.measureText(field.placeholder).width > room + 1;
    };
    const clipped = Array.from(element.querySelectorAll<HTMLTextAreaElement | HTMLInputElement>('textarea, input[placeholder]')).filter(
      (field) => !field.value && field.placeholder && overflows(field),
    );
    return [...wrapped.map((button) => `${name(button)} em duas linhas`), ...clipped.map((field) => `${name(field)} com o texto de exemplo cortado`)];
  });

// Texts of `root` that stand out from the panel's background less than 4.5 to
// 1 (what the panel's secondary texts reach); disabled controls and the small
// upper-case eyebrows, whose grey is the design's own, aside.
const faintTexts = (root: Locator) =>
  root.evaluate((element) => {
    const channels = (colour: string) => (/rgba?\(([^)]*)\)/.exec(colour)?.[1] ?? '0 0 0').split(/[ ,/]+/).filter(Boolean).map(Number);
    const luminance = (colour: string) => {
      const [r, g, b] = channels(colour).map((value) => value / 255).map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const ground = luminance(getComputedStyle(element).backgroundColor);
    const faint = new Set<string>();
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    for (let text = walker.nextNode(); text; text = walker.nextNode()) {
      const holder = text.parentElement!;
      if (!text.textContent?.trim() || holder.closest(':disabled, [aria-disabled="true"], input, textarea, select, button, .eyebrow')) continue;
      const style = getComputedStyle(holder);
      if (style.visibility === 'hidden' || Number(style.opacity) < 1 || (channels(style.color)[3] ?? 1) < 1) continue;
      const ink = luminance(style.color);
      const ratio = (Math.max(ink, ground) + 0.05) / (Math.min(ink, ground) + 0.05);
      if (ratio < 4.5) faint.add(`"${text.textContent.trim().slice(0, 40)}" com contraste ${ratio.toFixed(1)}`);
    }
    return [...faint];
  });

// Nodes that lie under the canvas heading or the minimap.
function framingFaults(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const canvas = document.querySelector('.workspace-canvas:not([hidden])')!;
    const heading = document.querySelector('.canvas-heading')!.getBoundingClientRect();
    const minimap = canvas.querySelector('.react-flow__minimap')!.getBoundingClientRect();
    return Array.from(canvas.querySelectorAll('.react-flow__node')).flatMap((node) => {
      const box = node.getBoundingClientRect();
      const id = node.getAttribute('data-id');
      const underMinimap = box.right > minimap.left && box.bottom > minimap.top;
      return [...(box.top < heading.bottom ? [`${id} sob o cabeçalho`] : []), ...(underMinimap ? [`${id} sob o minimapa`] : [])];
    });
  });
}

describe('every card and panel on screen', () => {
  const home = new DataHome();
  seed(home);
  const kestrova = useKestrova(home);
  let page: Page;
  let problems: string[];

  beforeAll(async () => {
    mkdirSync(SHOTS, { recursive: true });
    ({ page, problems } = await openPage(kestrova.browser, kestrova.backend.url));
    await page.setViewportSize(VIEWPORT);
    await page.locator('.app').waitFor();
  });
  afterEach(() => expect(problems).toEqual([]));

  const canvas = () => page.locator('.workspace-canvas:not([hidden])');
  const node = (kind: Kind) => canvas().locator(`.react-flow__node-${kind.node}`);

  async function chooseTheme(theme: 'Escuro' | 'Claro') {
    await page.getByRole('button', { name: 'Configurações', exact: true }).click();
    await page.getByRole('button', { name: 'Aparência', exact: true }).click();
    await page.getByRole('radiogroup', { name: 'Tema', exact: true }).getByRole('radio', { name: new RegExp(theme) }).click();
    await page.getByRole('button', { name: 'Configurações', exact: true }).click();
  }

  for (const theme of ['Escuro', 'Claro'] as const) {
    // A walk over every kind: far longer than one step on a loaded machine.
    it(`shows every card kind and panel dressed and whole (${theme})`, { timeout: 600_000 }, async () => {
      if (theme === 'Claro') await chooseTheme(theme);
      const faults: string[] = [];
      const look = theme === 'Escuro' ? 'dark' : 'light';
      for (const kind of KINDS) {
        const card = node(kind);
        await card.waitFor();
        const bare = await undefinedClasses(card, { inside: true });
        if (bare.length) faults.push(`${kind.name}: classes sem estilo ${bare.join(', ')}`);
        // The last panel closed, and every node back in view: an opened panel moved its card.
        await page.keyboard.press('Escape');
        await fitAll(page);
        await card.click({ position: { x: 4, y: 4 } });
        const panel = kind.panel ? page.getByRole('complementary', { name: kind.panel, exact: true }) : null;
        await panel?.waitFor();
        await page.screenshot({ path: join(SHOTS, `${kind.name}-${look}.png`) });
        if (!panel) continue;
        const through = await seeThrough(panel);
        if (through) faults.push(`${kind.name} painel: ${through}`);
        for (const fault of await coveredHeadingButtons(page)) faults.push(`${kind.name} painel: ${fault}`);
        const bareInPanel = await undefinedClasses(panel);
        if (bareInPanel.length) faults.push(`${kind.name} painel: classes sem estilo ${bareInPanel.join(', ')}`);
        for (const fault of await layoutFaults(panel, { panel: true })) faults.push(`${kind.name} painel: ${fault}`);
        for (const fault of await brokenTexts(panel)) faults.push(`${kind.name} painel: ${fault}`);
        for (const fault of await faintTexts(panel)) faults.push(`${kind.name} painel: ${fault}`);
        // The card whose panel is open shows beside it, nothing over its controls, once it has moved there.
        await expect.poll(() => layoutFaults(card, { panel: false }), { message: kind.name }).toEqual([]);
      }

      // "Enquadrar" puts every node below the canvas heading's buttons and clear of the minimap.
      await page.keyboard.press('Escape');
      await fitAll(page);
      await expect.poll(() => framingFaults(page)).toEqual([]);
      await page.screenshot({ path: join(SHOTS, `canvas-${look}.png`) });

      // The instance list over the canvas hides the nodes beneath it.
      await page.getByRole('button', { name: 'Instâncias do workspace', exact: true }).click();
      const instances = page.getByRole('complementary', { name: 'Instâncias do workspace', exact: true });
      await instances.waitFor();
      await page.screenshot({ path: join(SHOTS, `instances-${look}.png`) });
      const listThrough = await seeThrough(instances);
      if (listThrough) faults.push(`instâncias: ${listThrough}`);
      for (const fault of await layoutFaults(instances, { panel: true })) faults.push(`instâncias: ${fault}`);
      await instances.getByRole('button', { name: 'Fechar lista de instâncias', exact: true }).click();

      // The assistant: its header's buttons on one line, its field's example whole; Escape in the field closes it.
      await page.getByRole('button', { name: 'Assistente do workspace', exact: true }).click();
      const assistant = page.getByRole('complementary', { name: 'Assistente do workspace', exact: true });
      const message = assistant.getByRole('textbox', { name: 'Mensagem para o assistente', exact: true });
      await message.waitFor();
      await page.screenshot({ path: join(SHOTS, `assistant-${look}.png`) });
      for (const part of ['.assistant-header', '.assistant-composer'])
        for (const fault of await brokenTexts(assistant.locator(part))) faults.push(`assistente: ${fault}`);
      for (const fault of await layoutFaults(assistant, { panel: true })) faults.push(`assistente: ${fault}`);
      await message.press('Escape');
      await assistant.waitFor({ state: 'detached' });

      await page.getByTitle('Git do workspace').click();
      const git = page.getByRole('dialog', { name: 'Git', exact: true });
      await git.locator('.git-repo').waitFor();
      await page.screenshot({ path: join(SHOTS, `git-${look}.png`) });
      for (const fault of await undefinedClasses(git)) faults.push(`git: classe sem estilo ${fault}`);
      for (const fault of await layoutFaults(git, { panel: true })) faults.push(`git: ${fault}`);
      await git.getByRole('button', { name: 'Fechar Git', exact: true }).click();

      // A notice of the catalogue lies over none of its texts and controls.
      await page.getByRole('button', { name: 'Plugins e integrações', exact: true }).click();
      const catalogue = page.getByRole('dialog', { name: 'Plugins e integrações', exact: true });
      await catalogue.getByRole('button', { name: 'Desativar Git neste workspace', exact: true }).click();
      await catalogue.getByRole('button', { name: 'Ativar Git neste workspace', exact: true }).click();
      await page.locator('.toast', { hasText: 'Git ativado em Loja.' }).waitFor();
      await page.screenshot({ path: join(SHOTS, `catalogue-${look}.png`) });
      const footer = catalogue.locator('.catalogue-footer');
      await footer.scrollIntoViewIfNeeded();
      const footerCovered = await footer.evaluate((element) => {
        const box = element.getBoundingClientRect();
        const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
        return top !== null && !element.contains(top);
      });
      if (footerCovered) faults.push('catálogo: o aviso cobre o rodapé');
      for (const fault of await layoutFaults(catalogue, { panel: false })) faults.push(`catálogo: ${fault}`);
      await catalogue.getByRole('button', { name: 'Fechar plugins', exact: true }).click();

      // The board's default five columns side by side, none cut off.
      await page.getByRole('button', { name: 'Quadro', exact: true }).click();
      const board = page.getByRole('region', { name: 'Quadro', exact: true });
      await board.locator('.board-column').nth(4).waitFor();
      await page.screenshot({ path: join(SHOTS, `board-${look}.png`) });
      for (const fault of await undefinedClasses(board)) faults.push(`quadro: classe sem estilo ${fault}`);
      if (await board.locator('.board-columns').evaluate((row) => row.scrollWidth > row.clientWidth)) faults.push('quadro: colunas cortadas');
      await page.getByRole('button', { name: 'Quadro', exact: true }).click();
      expect(faults).toEqual([]);
    });
  }
});
