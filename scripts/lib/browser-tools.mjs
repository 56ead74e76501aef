// The tools of a browser card's tool server, as the agent sees them.
import { NOT_BLANK } from './tool-arguments.mjs';

const none = { type: 'object', properties: {} };
const ref = { type: 'string', maxLength: 32, description: 'O ref do elemento, como browser_snapshot o mostra (ex.: e12).' };
const url = { type: 'string', format: 'endereco', maxLength: 8192, description: 'Endereço http:// ou https://.' };

export const browserTools = [
  {
    name: 'browser_navigate',
    description: 'Abre um endereço na aba atual.',
    inputSchema: { type: 'object', properties: { url }, required: ['url'] },
  },
  {
    name: 'browser_snapshot',
    description: 'A árvore de acessibilidade da aba atual, com um ref por elemento. Prefira a capturas de tela.',
    inputSchema: none,
  },
  {
    name: 'browser_click',
    description: 'Clica no elemento do ref.',
    inputSchema: { type: 'object', properties: { ref }, required: ['ref'] },
  },
  {
    name: 'browser_type',
    description: 'Preenche o campo do ref com o texto; submit pressiona Enter depois.',
    inputSchema: {
      type: 'object',
      properties: { ref, text: { type: 'string', maxLength: 100_000 }, submit: { type: 'boolean' } },
      required: ['ref', 'text'],
    },
  },
  {
    name: 'browser_press_key',
    description: 'Pressiona uma tecla (ex.: Enter, Tab, ArrowDown, Control+A).',
    inputSchema: { type: 'object', properties: { key: { type: 'string', minLength: 1, maxLength: 64 } }, required: ['key'] },
  },
  {
    name: 'browser_take_screenshot',
    description: 'Salva uma captura da aba atual e diz onde.',
    inputSchema: none,
  },
  {
    name: 'browser_tabs',
    description: 'Lista as abas; action new abre uma (com url opcional), select e close usam index.',
    inputSchema: {
      type: 'object',
      properties: {
        action: { type: 'string', enum: ['list', 'new', 'select', 'close'] },
        index: { type: 'integer' },
        url,
      },
    },
  },
  {
    name: 'browser_wait_for',
    description:
      'Espera um texto aparecer na aba (até 30 s, ou até "seconds"; com 0, olha uma vez) ou, só com "seconds", espera esse tempo (0 não espera).',
    inputSchema: {
      type: 'object',
      // Every page holds blanks: a blank text would be found at once.
      properties: { text: { type: 'string', maxLength: 1000, pattern: NOT_BLANK }, seconds: { type: 'number', minimum: 0, maximum: 30 } },
    },
  },
  { name: 'browser_close', description: 'Fecha o navegador do card.', inputSchema: none },
  { name: 'browser_install', description: 'Não instala nada: o navegador é o do card.', inputSchema: none },
];
