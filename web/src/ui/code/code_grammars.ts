// The grammar of each extension group.
import { css } from '@codemirror/lang-css';
import { html } from '@codemirror/lang-html';
import { javascript } from '@codemirror/lang-javascript';
import { json } from '@codemirror/lang-json';
import { markdown } from '@codemirror/lang-markdown';
import { python } from '@codemirror/lang-python';
import { rust } from '@codemirror/lang-rust';
import type { Extension } from '@codemirror/state';
import type { Grammar } from '../../core/code/code_file';

const GRAMMARS: Record<Grammar, () => Extension> = {
  ts: () => javascript({ typescript: true }),
  tsx: () => javascript({ typescript: true, jsx: true }),
  jsx: () => javascript({ jsx: true }),
  js: () => javascript(),
  rust: () => rust(),
  python: () => python(),
  css: () => css(),
  html: () => html(),
  json: () => json(),
  markdown: () => markdown(),
  plain: () => [],
};

export const grammarExtension = (grammar: Grammar): Extension => GRAMMARS[grammar]();
